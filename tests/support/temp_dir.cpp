/*
 * Gives tests a scratch folder that lasts as long as its object, and helpers to fill, read and
 * date files. The constructor makes the folder under the system's temporary path; the destructor
 * restores owner rights, then deletes the tree. The helpers work on any path and share no state
 * with the folder.
 */
#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>

namespace quenlix::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so the path is taken from the buffer only afterwards.
  std::string tmpl = (fs::temp_directory_path() / "quenlix_test_XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  _path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests take rights away to make folders unreadable; give them back first.
  for (auto it = fs::recursive_directory_iterator(_path, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Rights are added before the iterator advances, since advancing is what opens this folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(_path, fs::perms::owner_all, fs::perm_options::add, ec);
  // Up to three passes; if the last also fails, the folder stays behind silently, as ec keeps
  // errors from throwing.
  for (int pass = 0; pass < 3; ++pass) {
    for (auto it = fs::recursive_directory_iterator(_path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    ec.clear();
    fs::remove_all(_path, ec);
    if (!ec) break;
  }
}

void write_file(const fs::path& file, std::string_view bytes) {
  // A bare file name has an empty parent, which create_directories would reject.
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const fs::path& file) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void set_mtime(const fs::path& file, std::string_view local_time, int microseconds) {
  std::tm tm{};
  if (std::sscanf(std::string(local_time).c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                  &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
    throw std::invalid_argument("bad time");
  // tm counts years from 1900 and months from 0: "2024-03-05" becomes 124 and 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // A negative value lets mktime work out whether summer time applies.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  // Nanoseconds: 250000 microseconds become 250000000; 1000000 or more makes utimensat fail.
  const timespec times[2] = {{t, microseconds * 1000L}, {t, microseconds * 1000L}};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

}  // namespace quenlix::test
