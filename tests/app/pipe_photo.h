#pragma once
// A photo file that is a named pipe: the copier blocks reading it until the
// test feeds it, so a test can act at a known point of a copy run.

#include "core/scanner.h"
#include "tests/support/tiny_jpeg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quenlix::testing {

class PipePhoto {
 public:
  PipePhoto(const std::filesystem::path& path, DateTime dt) : _path(path) {
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    photo = PhotoFile{path, dt, static_cast<std::int64_t>(tiny_jpeg().size()), DateSource::mtime};
  }

  // Waits until the copier has opened the pipe, i.e. the run is copying
  // this photo now.
  bool wait_until_read() {
    for (int i = 0; i < 2000 && _fd < 0; ++i) {
      _fd = ::open(_path.c_str(), O_WRONLY | O_NONBLOCK);
      if (_fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return _fd >= 0;
  }

  // Lets the copier read the photo's bytes and finish it.
  void feed() {
    const std::string& bytes = tiny_jpeg();
    EXPECT_EQ(::write(_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(_fd);
    _fd = -1;
  }

  // Feeds bytes without end from a thread of its own, so the copy of this
  // photo never finishes by itself; the feeding stops when the copier
  // closes the pipe.
  void stream() {
    _streamer = std::jthread([fd = _fd](std::stop_token stop) {
      // A write after the reader has gone raises SIGPIPE at this thread;
      // blocked, it leaves the write to fail with EPIPE.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      const std::string block(64 * 1024, 'x');
      while (!stop.stop_requested()) {
        if (::write(fd, block.data(), block.size()) >= 0) continue;
        if (errno != EAGAIN && errno != EINTR) return;  // EPIPE: the copier has let go
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }

  ~PipePhoto() {
    _streamer = {};  // stops and joins before the pipe closes
    if (_fd >= 0) ::close(_fd);
  }

  PhotoFile photo;

 private:
  std::filesystem::path _path;
  int _fd = -1;
  std::jthread _streamer;
};

}  // namespace quenlix::testing
