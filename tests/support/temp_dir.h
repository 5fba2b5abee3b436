#pragma once
// A private temporary folder for one test, removed with everything in it.

#include <filesystem>
#include <string>
#include <string_view>

namespace quenlix::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return _path; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return _path / rel; }

 private:
  std::filesystem::path _path;
};

// Makes `folder` the process's current folder while it lives, for tests of
// relative paths; the one before comes back with its end.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : _before(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(_before); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path _before;
};

// Writes bytes to a file, creating its parent folders.
void write_file(const std::filesystem::path& file, std::string_view bytes);
std::string read_file(const std::filesystem::path& file);

// Sets a file's modification (and access) time to a local wall-clock time
// "YYYY-MM-DD HH:MM:SS" in the zone of the test (TZ), plus microseconds.
void set_mtime(const std::filesystem::path& file, std::string_view local_time, int microseconds = 0);

}  // namespace quenlix::test
