#include "app/services/quit_on_signal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace quenlix {

namespace {

constexpr int SIGNALS[3] = {SIGTERM, SIGINT, SIGHUP};

// The pipe end the handler writes to; -1 while no QuitOnSignal exists.
// Lock-free, so a handler may read it.
std::atomic<int> wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs on whichever thread the signal lands on, so it only writes a byte.
// A full pipe holds a wake-up already, and the write end never blocks.
void on_quit_signal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(wake_fd.load(), &byte, 1);
  errno = saved;
}

// A pipe whose ends are close-on-exec and never block.
bool open_wake_pipe(int& read_fd, int& write_fd) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  read_fd = fds[0];
  write_fd = fds[1];
  return true;
}

}  // namespace

QuitOnSignal::QuitOnSignal(std::function<void()> quit, QObject* parent)
    : QObject(parent), _quit(quit ? std::move(quit) : [] { QCoreApplication::quit(); }) {
  if (!open_wake_pipe(_read_fd, _write_fd)) return;  // the signals keep their default action
  wake_fd = _write_fd;
  _notifier = new QSocketNotifier(static_cast<qintptr>(_read_fd), QSocketNotifier::Read, this);
  connect(_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::_on_signal);
  struct sigaction action{};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int i = 0; i < 3; ++i) ::sigaction(SIGNALS[i], &action, &_earlier[i]);
}

QuitOnSignal::~QuitOnSignal() {
  if (_write_fd < 0) return;
  for (int i = 0; i < 3; ++i) ::sigaction(SIGNALS[i], &_earlier[i], nullptr);
  wake_fd = -1;
  delete _notifier;
  ::close(_read_fd);
  ::close(_write_fd);
}

void QuitOnSignal::_on_signal() {
  char drained[64];
  while (::read(_read_fd, drained, sizeof drained) > 0) {
  }
  _quit();
}

}  // namespace quenlix
