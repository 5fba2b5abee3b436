#pragma once
// A photo file whose copy the test holds: the copier stops after reading its
// first block until the test feeds it, so a test can act at a known point of
// a copy run.

#include "core/copy/copier.h"
#include "core/card/scanner.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tiny_jpeg.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stop_token>

namespace quenlix::test {

class HeldPhoto {
 public:
  HeldPhoto(const std::filesystem::path& path, DateTime dt) : _path(path) {
    write_file(path, tiny_jpeg());
    photo = PhotoFile{path, dt, static_cast<std::int64_t>(tiny_jpeg().size()), DateSource::mtime};
    _after_source_block = [this](const std::filesystem::path& src, std::size_t, std::stop_token stop) {
      if (src != _path) return;
      std::unique_lock lock(_mutex);
      _read = true;
      _changed.notify_all();
      _changed.wait(lock, stop, [this] { return _fed; });
    };
  }

  // Waits until the copier has read the photo's first block, i.e. the run
  // is copying this photo now.
  bool wait_until_read() {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, std::chrono::seconds(10), [this] { return _read; });
  }

  // Lets the copier go on and finish the photo.
  void feed() {
    std::lock_guard lock(_mutex);
    _fed = true;
    _changed.notify_all();
  }

  // Holds the copy for good: it ends only when its run is stopped (the
  // program exiting), which abandons the photo.
  void stream() {}

  ~HeldPhoto() {
    feed();
    _after_source_block = nullptr;
  }

  PhotoFile photo;

 private:
  std::filesystem::path _path;
  std::mutex _mutex;
  std::condition_variable_any _changed;
  bool _read = false;
  bool _fed = false;
};

}  // namespace quenlix::test
