#include "tests/support/fake_exiftool.h"

#include "core/exiftool.h"
#include "core/paths.h"

#include <cstdlib>

namespace quenlix::testing {

namespace fs = std::filesystem;

namespace {
std::string current_path_env() {
  const char* p = std::getenv("PATH");
  return p ? p : "";
}
}  // namespace

std::optional<fs::path> installed_exiftool() { return exiftool_path(resource_dir()); }

FakeExiftool::FakeExiftool(std::string_view script_body) : _old_path(current_path_env()) {
  const fs::path script = _dir / "exiftool";
  write_file(script, "#!/bin/sh\n" + std::string(script_body) + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ::setenv("PATH", (_dir.path().string() + ":" + _old_path).c_str(), 1);
}

FakeExiftool::~FakeExiftool() { ::setenv("PATH", _old_path.c_str(), 1); }

ExiftoolLocator FakeExiftool::locator() const {
  return [program = program()] { return std::optional(program); };
}

NoExiftool::NoExiftool() : _old_path(current_path_env()) { ::setenv("PATH", _dir.path().c_str(), 1); }

NoExiftool::~NoExiftool() { ::setenv("PATH", _old_path.c_str(), 1); }

ExiftoolLocator NoExiftool::locator() const {
  return [] { return std::optional<fs::path>(); };
}

}  // namespace quenlix::testing
