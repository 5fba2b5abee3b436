#pragma once
// A folder reader for the card walk (core/card/scanner.h) that fails on one
// folder the way a failing card does: at opening it, or part-way through
// its listing.

#include "core/card/scanner.h"

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace quenlix::test {

// How the system words EIO, the failing card's error, in the process's language.
inline std::string io_error_text() { return std::error_code(EIO, std::generic_category()).message(); }

class FailingFolderReader : public FolderReader {
 public:
  // Fails `folder` with `error` once it has listed `entries_first` entries
  // ("." and ".." not counted), or when it is opened if that is AT_OPEN.
  // Every other folder reads as usual.
  static constexpr int AT_OPEN = -1;
  FailingFolderReader(std::filesystem::path folder, int entries_first, int error = EIO)
      : _folder(std::move(folder)), _entries_first(entries_first), _error(error) {}

  DIR* open(const char* folder) override {
    const bool failing = std::filesystem::path(folder) == _folder;
    if (failing && _entries_first == AT_OPEN) {
      errno = _error;
      return nullptr;
    }
    DIR* dir = ::opendir(folder);
    std::lock_guard hold(_mutex);
    if (dir && failing) _listed[dir] = 0;
    return dir;
  }

  const dirent* next(DIR* dir) override {
    const dirent* entry = ::readdir(dir);
    std::lock_guard hold(_mutex);
    const auto counted = _listed.find(dir);
    if (!entry || counted == _listed.end()) return entry;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") return entry;
    if (counted->second++ == _entries_first) {
      errno = _error;
      return nullptr;
    }
    return entry;
  }

  void close(DIR* dir) override {
    {
      std::lock_guard hold(_mutex);
      _listed.erase(dir);
    }
    ::closedir(dir);
  }

 private:
  std::filesystem::path _folder;
  int _entries_first;
  int _error;
  std::mutex _mutex;  // Fast Ingest and Analyze may walk at once
  std::map<DIR*, int> _listed;  // the failing folder's open listings: entries given so far
};

}  // namespace quenlix::test
