#pragma once
// Stand-ins for the exiftool program that a test passes to the code under
// test, as a path or a locator: a fake shell script for the faults a real
// exiftool does not produce (hangs, garbage, death), and no program at all.
// Nothing in the environment changes, so worker threads may run meanwhile.

#include "core/process/exiftool.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace quenlix::test {

// The real exiftool, found as the program finds it; nothing when it is not
// installed.
std::optional<std::filesystem::path> installed_exiftool();

// An executable script "exiftool" in a folder of its own, removed with it.
class FakeExiftool {
 public:
  // `script_body` is the shell script after "#!/bin/sh".
  explicit FakeExiftool(std::string_view script_body);

  std::filesystem::path program() const { return _dir / "exiftool"; }
  const std::filesystem::path& dir() const { return _dir.path(); }
  // A locator that always gives program().
  ExiftoolLocator locator() const;

 private:
  TempDir _dir;
};

// No exiftool anywhere.
struct NoExiftool {
  std::optional<std::filesystem::path> program() const { return std::nullopt; }
  // A locator that never finds a program.
  ExiftoolLocator locator() const;
};

}  // namespace quenlix::test
