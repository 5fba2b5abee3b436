#pragma once
// A fake "exiftool" shell script put first on the PATH for the life of the
// object, for the faults a real one does not produce (hangs, garbage, death).

#include "core/exiftool.h"
#include "tests/support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quenlix::testing {

// The real exiftool, found as the program finds it; nothing when it is not
// installed.
std::optional<std::filesystem::path> installed_exiftool();

class FakeExiftool {
 public:
  // `script_body` is the shell script after "#!/bin/sh".
  explicit FakeExiftool(std::string_view script_body);
  ~FakeExiftool();  // restores the PATH

  std::filesystem::path program() const { return _dir / "exiftool"; }
  const std::filesystem::path& dir() const { return _dir.path(); }
  // A locator that always gives program().
  ExiftoolLocator locator() const;

 private:
  TempDir _dir;
  std::string _old_path;
};

// Hides every exiftool: the PATH holds an empty folder only, for the life of
// the object.
class NoExiftool {
 public:
  NoExiftool();
  ~NoExiftool();
  // A locator that never finds a program.
  ExiftoolLocator locator() const;

 private:
  TempDir _dir;
  std::string _old_path;
};

}  // namespace quenlix::testing
