/*
 * Locates the real exiftool, or writes a shell script in its place and makes it executable.
 */
#include "tests/support/fake_exiftool.h"

#include "core/base/paths.h"

namespace quenlix::test {

namespace fs = std::filesystem;

std::optional<fs::path> installed_exiftool() { return exiftool_path(resource_dir()); }

FakeExiftool::FakeExiftool(std::string_view script_body) {
  const fs::path script = program();
  write_file(script, "#!/bin/sh\n" + std::string(script_body) + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The lambda holds its own copy of the path, but the script lasts only as long as the fake's
// folder.
ExiftoolLocator FakeExiftool::locator() const {
  return [program = program()] { return std::optional(program); };
}

ExiftoolLocator NoExiftool::locator() const {
  return [] { return std::optional<fs::path>(); };
}

}  // namespace quenlix::test
