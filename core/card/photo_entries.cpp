#include "core/card/photo_entries.h"

#include <QString>
#include <algorithm>
#include <unordered_map>

namespace quenlix {

namespace {

enum class Kind { raw, jpeg, other };

Kind kind_of(const std::string& extension) {
  if (extension == ".jpg" || extension == ".jpeg") return Kind::jpeg;
  if (std::find(RAW_EXTS.begin(), RAW_EXTS.end(), extension) != RAW_EXTS.end()) return Kind::raw;
  return Kind::other;
}

// What two files of a pair share: the folder and the name without its
// extension, case-folded (Unicode, so a renamed "Ñandú" pairs as well).
std::string pair_key(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string stem = name.substr(0, name.rfind('.'));
  return path.parent_path().string() + '/' + QString::fromStdString(stem).toCaseFolded().toStdString();
}

// The raws and JPEGs that share one key, by their index in the photo list.
struct Candidates {
  std::vector<std::size_t> raws, jpegs;
};

}  // namespace

std::vector<PhotoEntry> photo_entries(const std::vector<PhotoFile>& photos) {
  std::unordered_map<std::string, Candidates> by_key;
  std::vector<Kind> kinds;
  kinds.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const Kind kind = kind_of(photo_extension(photos[i].path.filename().string()));
    kinds.push_back(kind);
    if (kind == Kind::other) continue;
    Candidates& found = by_key[pair_key(photos[i].path)];
    (kind == Kind::raw ? found.raws : found.jpegs).push_back(i);
  }

  // partner[i]: the other file of i's pair, or i itself for a lone file.
  std::vector<std::size_t> partner(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) partner[i] = i;
  for (const auto& [key, found] : by_key) {
    if (found.raws.size() != 1 || found.jpegs.size() != 1) continue;
    partner[found.raws[0]] = found.jpegs[0];
    partner[found.jpegs[0]] = found.raws[0];
  }

  std::vector<PhotoEntry> entries;
  entries.reserve(photos.size());
  for (std::size_t i = 0; i < photos.size(); ++i) {
    const std::size_t other = partner[i];
    if (other == i) {
      entries.push_back({photos[i], std::nullopt});
    } else if (other > i) {  // the pair's first file places the entry
      const bool raw_first = kinds[i] == Kind::raw;
      entries.push_back({photos[raw_first ? i : other], photos[raw_first ? other : i]});
    }
  }
  return entries;
}

std::string entry_name(const PhotoEntry& entry) {
  std::string name = entry.file.path.filename().string();
  if (!entry.jpeg) return name;
  std::string extension = photo_extension(entry.jpeg->path.filename().string()).substr(1);
  for (char& c : extension) c = static_cast<char>(c - 'a' + 'A');  // ".jpg" or ".jpeg": letters only
  return name + " + " + extension;
}

std::vector<PhotoFile> entry_files(const std::vector<PhotoEntry>& entries) {
  std::vector<PhotoFile> files;
  files.reserve(entries.size() * 2);
  for (const PhotoEntry& entry : entries) {
    files.push_back(entry.file);
    if (entry.jpeg) files.push_back(*entry.jpeg);
  }
  return files;
}

}  // namespace quenlix
