/*
 * Asks the system for the running executable's path and derives the resource folder from the names
 * of its parent folders. When that path is unknown it is empty, so it matches neither installed
 * layout and the source tree is used. The path is looked up again on each request, as nothing is
 * cached.
 */
#include "core/base/paths.h"

#include <iterator>
#include <system_error>

#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif

namespace quenlix {

namespace fs = std::filesystem;

namespace {

fs::path executable_path() {
#ifdef __APPLE__
  char buf[4096];
  uint32_t size = sizeof buf;
  // A nonzero result means that the buffer was too small for the path.
  if (_NSGetExecutablePath(buf, &size) != 0) return {};
  std::error_code ec;
  auto p = fs::canonical(buf, ec);
  return ec ? fs::path(buf) : p;
#else
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : p;
#endif
}

}  // namespace

ProgramLayout program_layout(const fs::path& executable, const fs::path& source_dir) {
  const fs::path folder = executable.parent_path();
  const fs::path contents = folder.parent_path();
  if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
      contents.parent_path().extension() == ".app")
    return {Installation::mac_bundle, contents / "Resources"};
  if (folder.filename() == "bin") return {Installation::prefix, folder.parent_path() / "share" / "quenlix"};
  return {Installation::source_tree, source_dir};
}

ProgramLayout this_program() { return program_layout(executable_path(), fs::path(QUENLIX_SOURCE_DIR)); }

fs::path resource_dir() { return this_program().resources; }

bool is_within(const fs::path& path, const fs::path& folder) {
  auto name = folder.begin();
  auto end = folder.end();
  // "/media/card/" iterates with an empty last name, which would fail to match "photo.jpg" in
  // "/media/card/photo.jpg".
  if (name != end && std::prev(end)->empty()) --end;  // written with a final "/"
  auto at = path.begin();
  for (; name != end; ++name, ++at)
    if (at == path.end() || *at != *name) return false;
  return true;
}

fs::path program_folder() { return executable_path().parent_path(); }

}  // namespace quenlix
