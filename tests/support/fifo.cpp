#include "tests/support/fifo.h"

#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quenlix::test {

bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& read,
                              std::chrono::seconds patience) {
  std::filesystem::create_directories(fifo.parent_path());
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  std::future<void> done = std::async(std::launch::async, read);
  if (done.wait_for(patience) == std::future_status::ready) {
    done.get();
    return true;
  }
  // Opening for writing without waiting fails while no reader is in open();
  // once one is, it lets that reader go on to read an empty stream.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  done.get();
  return false;
}

}  // namespace quenlix::test
