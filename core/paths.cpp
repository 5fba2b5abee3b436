/*
 * Finds the program's own files by asking the system for the running executable's path and
 * checking whether the folders above it form an application bundle. An unknown path counts as not
 * packaged, which leads to the source tree.
 */
#include "core/paths.h"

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
  if (_NSGetExecutablePath(buf, &size) != 0) return {};
  std::error_code ec;
  // Links are resolved first, so an executable started through a link outside the bundle still
  // shows the bundle's folders.
  auto p = fs::canonical(buf, ec);
  return ec ? fs::path(buf) : p;
#else
  std::error_code ec;
  auto p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path{} : p;
#endif
}

// …/X.app/Contents/MacOS/exe → …/X.app/Contents, or empty.
fs::path bundle_contents() {
  const fs::path exe = executable_path();
  const fs::path macos = exe.parent_path();
  const fs::path contents = macos.parent_path();
  if (macos.filename() == "MacOS" && contents.filename() == "Contents" &&
      contents.parent_path().extension() == ".app")
    return contents;
  return {};
}

}  // namespace

bool is_packaged() { return !bundle_contents().empty(); }

fs::path resource_dir() {
  const fs::path contents = bundle_contents();
  if (!contents.empty()) return contents / "Resources";
  return fs::path(QUENLIX_SOURCE_DIR);
}

}  // namespace quenlix
