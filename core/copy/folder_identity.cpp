#include "core/copy/folder_identity.h"

#include <algorithm>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// How far above a folder its chain is followed: deeper than any real path.
constexpr int MAX_DEPTH = 512;

struct Identity {
  dev_t dev;
  ino_t ino;
  friend bool operator==(const Identity&, const Identity&) = default;
};

std::optional<Identity> identity_of(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// A path as the disk has it: its deepest part that exists, and the names
// under that part that do not exist yet.
struct Located {
  std::string existing;
  std::optional<Identity> identity;  // none only when not even the root can be looked at
  std::vector<std::string> missing;
};

Located locate(const fs::path& path) {
  std::error_code ec;
  fs::path whole = fs::absolute(path, ec).lexically_normal();
  if (ec) whole = path.lexically_normal();
  if (!whole.has_filename() && whole.has_parent_path()) whole = whole.parent_path();  // a trailing slash
  std::vector<std::string> missing;
  for (fs::path part = whole;; part = part.parent_path()) {
    if (auto identity = identity_of(part.string())) {
      std::reverse(missing.begin(), missing.end());
      return {part.string(), identity, std::move(missing)};
    }
    if (!part.has_relative_path()) return {part.string(), std::nullopt, {}};
    missing.push_back(part.filename().string());
  }
}

// The identities of the folder and of every folder above it, deepest first.
std::vector<Identity> chain_of(const Located& place) {
  std::vector<Identity> chain{*place.identity};
  std::string up = place.existing;
  for (int depth = 0; depth < MAX_DEPTH; ++depth) {
    up += "/..";
    const auto above = identity_of(up);
    if (!above || *above == chain.back()) break;  // a file has nothing above; the root is its own parent
    chain.push_back(*above);
  }
  return chain;
}

bool holds(const Located& outer, const Located& inner) {
  if (!outer.missing.empty())
    return outer.identity == inner.identity && outer.missing.size() <= inner.missing.size() &&
           std::equal(outer.missing.begin(), outer.missing.end(), inner.missing.begin());
  const std::vector<Identity> chain = chain_of(inner);
  return std::find(chain.begin(), chain.end(), *outer.identity) != chain.end();
}

}  // namespace

bool folders_overlap(const fs::path& a, const fs::path& b) {
  const Located la = locate(a), lb = locate(b);
  if (!la.identity || !lb.identity) return true;  // nothing to tell them apart by: not apart
  return holds(la, lb) || holds(lb, la);
}

bool same_folder(const fs::path& a, const fs::path& b) {
  const auto ia = identity_of(a.string());
  return ia && ia == identity_of(b.string());
}

}  // namespace quenlix
