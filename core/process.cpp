#include "core/process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace quenlix {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Writing to a child that has died must give EPIPE, not kill this process.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Both ends of a close-on-exec pipe; whichever end is still open when the
// object goes is closed then, so an early return leaks nothing.
struct Pipe {
  int read = -1, write = -1;

  Pipe() = default;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }

  bool open() {
    int fds[2];
#ifdef __APPLE__
    if (::pipe(fds) != 0) return false;
    for (int fd : fds) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#else
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
#endif
    read = fds[0];
    write = fds[1];
    return true;
  }
};

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Spawns argv with the given descriptors as its standard input, output and
// error (-1: the null device). The child runs in a process group of its own
// so a kill reaches what it started too. Returns -1 when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, int in, int out, int err) {
  if (argv.empty()) return -1;
  ignore_sigpipe_once();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  const int targets[3] = {0, 1, 2};
  const int sources[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (sources[i] >= 0)
      posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    else
      posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null", i == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
#ifdef __APPLE__
  flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;  // only the three descriptors above reach the child
#else
  // Descriptors that other threads opened without close-on-exec stay behind too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_setflags(&attr, flags);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Polls `done` until it holds, `deadline` passes or `stop` is requested,
// pausing 1 ms at first and twice as long each time up to 20 ms: a child that
// ends at once is seen at once, a slow one costs few wake-ups. The last value
// of `done`.
template <typename Done>
bool poll_until(Done done, Clock::time_point deadline, const std::stop_token& stop = {}) {
  auto pause = milliseconds(1);
  for (;;) {
    if (done()) return true;
    if (Clock::now() >= deadline || stop.stop_requested()) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(20));
  }
}

// Whether `pid` has ended, reaping it then (and setting *status).
bool reaped(pid_t pid, int* status) {
  pid_t r;
  do r = ::waitpid(pid, status, WNOHANG);
  while (r < 0 && errno == EINTR);
  return r == pid || r < 0;  // r < 0 (ECHILD): someone reaped it already
}

void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// A pipe that becomes readable when a stop is requested, so a poll() that
// waits on a child's output wakes for the stop too. Inert for a token that
// can never be stopped.
class StopWake {
 public:
  explicit StopWake(const std::stop_token& stop) {
    if (!stop.stop_possible() || !_pipe.open()) return;
    set_nonblocking(_pipe.write);
    _callback = std::make_unique<std::stop_callback<Signal>>(stop, Signal{_pipe.write});
  }
  StopWake(const StopWake&) = delete;
  StopWake& operator=(const StopWake&) = delete;

  int fd() const { return _pipe.read; }  // -1 when inert

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept { [[maybe_unused]] const auto n = ::write(fd, "s", 1); }
  };
  Pipe _pipe;
  // Declared after the pipe, so it goes first: its destructor waits for a
  // callback running on another thread, and only then does the pipe close.
  std::unique_ptr<std::stop_callback<Signal>> _callback;
};

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, std::string_view input, milliseconds timeout,
                      StderrMode err_mode, std::stop_token stop) {
  RunResult result;
  if (stop.stop_requested()) {
    result.stopped = true;
    return result;
  }
  Pipe in, out, err;
  if (!in.open() || !out.open() || (err_mode == StderrMode::capture && !err.open())) return result;
  const pid_t pid = spawn(argv, in.read, out.write, err.write);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (pid < 0) return result;
  result.started = true;
  const StopWake stop_wake(stop);

  // Feed input and drain both outputs together, so a child that writes more
  // than a pipe holds before reading its input never deadlocks with us.
  set_nonblocking(in.write);
  if (input.empty()) close_fd(in.write);
  std::size_t written = 0;
  const auto deadline = Clock::now() + timeout;
  char buf[65536];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[4];
    int n = 0;
    int idx_out = -1, idx_err = -1, idx_in = -1;
    if (out.read >= 0) idx_out = n, fds[n++] = {out.read, POLLIN, 0};
    if (err.read >= 0) idx_err = n, fds[n++] = {err.read, POLLIN, 0};
    if (in.write >= 0) idx_in = n, fds[n++] = {in.write, POLLOUT, 0};
    if (stop_wake.fd() >= 0) fds[n++] = {stop_wake.fd(), POLLIN, 0};
    if (stop.stop_requested()) {
      result.stopped = true;
      break;
    }
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      result.timed_out = true;
      break;
    }
    const int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;  // the checks above end the loop
    auto drain = [&](int idx, int& fd, std::string& sink) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0)
        sink.append(buf, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN))
        close_fd(fd);
    };
    drain(idx_out, out.read, result.out);
    drain(idx_err, err.read, result.err);
    if (idx_in >= 0 && (fds[idx_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(in.write, input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) close_fd(in.write);
    }
  }
  close_fd(in.write);
  close_fd(out.read);
  close_fd(err.read);

  // The outputs are closed; the child may still take a moment to end.
  int status = 0;
  if (!result.timed_out && !result.stopped && !poll_until([&] { return reaped(pid, &status); }, deadline, stop)) {
    (stop.stop_requested() ? result.stopped : result.timed_out) = true;
  }
  if (result.timed_out || result.stopped) {
    kill_group(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = -1;
  } else {
    result.exit_code = exit_code_of(status);
  }
  return result;
}

// ---------------------------------------------------------------------------

std::unique_ptr<PersistentProcess> PersistentProcess::start(const std::vector<std::string>& argv) {
  Pipe in, out;
  if (!in.open() || !out.open()) return nullptr;
  const pid_t pid = spawn(argv, in.read, out.write, -1);
  if (pid < 0) return nullptr;
  return std::unique_ptr<PersistentProcess>(
      new PersistentProcess(pid, std::exchange(in.write, -1), std::exchange(out.read, -1)));
}

PersistentProcess::PersistentProcess(pid_t pid, int in_fd, int out_fd) : _pid(pid), _in_fd(in_fd), _out_fd(out_fd) {
  set_nonblocking(_in_fd);  // writes wait in poll, so they can time out
}

PersistentProcess::~PersistentProcess() {
  kill();
  close_fd(_in_fd);
  close_fd(_out_fd);
}

bool PersistentProcess::write(std::string_view data, std::optional<milliseconds> timeout) {
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  std::lock_guard lock(_input);
  while (!data.empty()) {
    if (_in_fd < 0) return false;
    pollfd pfd{_in_fd, POLLOUT, 0};
    const int wait_ms = timeout ? remaining_ms(deadline) : -1;
    if (timeout && wait_ms == 0) return false;
    const int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t put = ::write(_in_fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

std::optional<std::string> PersistentProcess::read_line(std::optional<milliseconds> timeout) {
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  char buf[65536];
  for (;;) {
    const auto nl = _buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = _buffer.substr(0, nl + 1);
      _buffer.erase(0, nl + 1);
      return line;
    }
    if (_out_fd < 0) {
      if (_buffer.empty()) return std::nullopt;
      return std::exchange(_buffer, {});
    }
    pollfd pfd{_out_fd, POLLIN, 0};
    const int wait_ms = timeout ? remaining_ms(deadline) : -1;
    if (timeout && wait_ms == 0) return std::nullopt;
    const int ready = ::poll(&pfd, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    const ssize_t got = ::read(_out_fd, buf, sizeof buf);
    if (got > 0) {
      _buffer.append(buf, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      // End of output: keep the descriptor until destruction so no other
      // file can take its number while a reader may still poll it.
      if (_buffer.empty()) return std::nullopt;
      return std::exchange(_buffer, {});
    }
  }
}

void PersistentProcess::close_input() {
  std::lock_guard lock(_input);
  close_fd(_in_fd);
}

bool PersistentProcess::_try_reap() {
  int status = 0;
  if (!_reaped) _reaped = reaped(_pid, &status);
  return _reaped;
}

bool PersistentProcess::wait_for_exit(milliseconds timeout) {
  return poll_until(
      [this] {
        std::lock_guard lock(_reap);
        return _try_reap();
      },
      Clock::now() + timeout);
}

void PersistentProcess::kill() {
  std::lock_guard lock(_reap);
  if (_try_reap()) return;
  kill_group(_pid);
  int status = 0;
  while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
  }
  _reaped = true;
}

}  // namespace quenlix
