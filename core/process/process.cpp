#include "core/process/process.h"

#include "core/process/spawn.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <memory>
#include <poll.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quenlix {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// How much one read of a persistent child's output takes at most.
constexpr std::size_t READ_CHUNK = 1 << 16;

// Writing to a child that has died must give EPIPE, not kill this process.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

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

// How long a caller waits, at most, for a child it has killed to die: a
// child that is running or waiting on a pipe dies well within it, one stuck
// in I/O can take many seconds.
constexpr milliseconds KILL_GRACE{200};

// How long normal exit waits, at most, for killed children that are still
// dying; one stuck in I/O that takes longer is left to the system, killed.
constexpr milliseconds REAP_AT_EXIT{5000};

// Reaps the children that have been sent SIGKILL, on a thread of its own, so
// that no caller waits while a child finishes dying: one stuck in
// uninterruptible I/O (a card reader in error recovery) dies only once that
// I/O returns, and the caller may be the UI thread closing a viewer.
//
// Made before the first child starts and never destroyed, like the daemons'
// exit registry: threads still running at exit may hand it a child. Its exit
// handling is registered first, so it runs after that of whatever starts
// children later and may kill them at exit (the exit registry). At normal
// exit it reaps what it holds, waiting at most REAP_AT_EXIT, and joins its
// thread; a child handed over after that is reaped on the caller's thread,
// within the same bound. Waiting works from any thread: on Linux the threads
// of a process share their children, and on macOS children belong to the
// process.
class ChildReaper {
 public:
  static ChildReaper& instance() {
    static auto* reaper = new ChildReaper;
    return *reaper;
  }

  // Takes over `pid`, which has been sent SIGKILL; returns at once.
  void adopt(pid_t pid) {
    {
      std::lock_guard hold(_mutex);
      if (!_closing) {
        _children.push_back(pid);
        _start_thread();
        _wake.notify_one();
        return;
      }
    }
    int status = 0;
    poll_until([&] { return reaped(pid, &status); }, Clock::now() + REAP_AT_EXIT);
  }

 private:
  ChildReaper() {
    static ChildReaper* self = this;  // for the handlers below, which run outside instance()
    std::atexit([] { self->_close(); });
    // A forked copy of this process (a death test) must not inherit the
    // lock held: the reaping thread it was held by does not run there.
    ::pthread_atfork([] { self->_mutex.lock(); }, [] { self->_mutex.unlock(); }, [] { self->_mutex.unlock(); });
  }

  // The thread starts with the first child, and again in a forked copy of
  // this process (a death test), where the original's thread does not run.
  void _start_thread() {
    if (_thread && _thread_process == ::getpid()) return;
    _thread_process = ::getpid();
    _thread = new std::thread([this] { _run(); });  // a forked copy's stale one is dropped, never joined
  }

  // Polls its children, 1 ms after a new one at first, then less and less
  // often up to every 50 ms, and sleeps while it has none.
  void _run() {
    std::unique_lock hold(_mutex);
    auto pause = milliseconds(1);
    for (;;) {
      std::erase_if(_children, [](pid_t pid) {
        int status = 0;
        return reaped(pid, &status);
      });
      if (_children.empty()) {
        if (_closing) return;
        _wake.wait(hold, [this] { return !_children.empty() || _closing; });
        pause = milliseconds(1);
        continue;
      }
      if (_closing && Clock::now() >= _close_deadline) return;
      _wake.wait_for(hold, pause);
      pause = std::min(pause * 2, milliseconds(50));
    }
  }

  void _close() {
    std::thread* thread = nullptr;
    {
      std::lock_guard hold(_mutex);
      _closing = true;
      _close_deadline = Clock::now() + REAP_AT_EXIT;
      if (_thread_process == ::getpid()) thread = _thread;
    }
    _wake.notify_all();
    if (thread) thread->join();
  }

  std::mutex _mutex;
  std::condition_variable _wake;
  std::vector<pid_t> _children;  // killed, not reaped yet
  bool _closing = false;
  Clock::time_point _close_deadline;
  std::thread* _thread = nullptr;  // the reaping thread, once started
  pid_t _thread_process = -1;      // the process it runs in
};

// Kills `pid` and its process group. The usual child is gone a moment
// later and is reaped here, so the caller finds it ended; one that takes
// longer (stuck in I/O) goes to the reaper, and the caller waits no more.
void kill_and_reap(pid_t pid) {
  kill_group(pid);
  int status = 0;
  if (!poll_until([&] { return reaped(pid, &status); }, Clock::now() + KILL_GRACE))
    ChildReaper::instance().adopt(pid);
}

// Waits until `stop` is requested.
void wait_until_stopped(const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock hold(mutex);
  woken.wait(hold, stop, [] { return false; });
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

// Whether the outputs so far break `limit`.
bool breaks(const OutputLimit& limit, const RunResult& result) {
  const std::size_t compared = std::min(result.out.size(), limit.start.size());
  return result.out.size() > limit.max_size || result.err.size() > limit.max_size ||
         std::string_view(result.out).substr(0, compared) != limit.start.substr(0, compared);
}

}  // namespace

RunResult run_process(const std::vector<std::string>& argv, std::string_view input, milliseconds timeout,
                      StderrMode err_mode, std::stop_token stop, OutputLimit limit) {
  RunResult result;
  if (stop.stop_requested()) {
    result.outcome = RunOutcome::stopped;
    return result;
  }
  Pipe in, out, err;
  if (!in.open() || !out.open() || (err_mode == StderrMode::capture && !err.open())) return result;
  ignore_sigpipe_once();
  ChildReaper::instance();  // made before the first child (see ChildReaper)
  const pid_t pid = start_child(argv, {in.read, out.write, err.write}, ChildLife::waited_for);
  close_fd(in.read);
  close_fd(out.write);
  close_fd(err.write);
  if (pid < 0) return result;
  // Finished unless the loop below or the reaping wait ends it otherwise.
  result.outcome = RunOutcome::finished;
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
      result.outcome = RunOutcome::stopped;
      break;
    }
    const int wait_ms = remaining_ms(deadline);
    if (wait_ms == 0) {
      result.outcome = RunOutcome::timed_out;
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
    if (breaks(limit, result)) {
      result.outcome = RunOutcome::refused;
      break;
    }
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
  if (result.finished() && !poll_until([&] { return reaped(pid, &status); }, deadline, stop))
    result.outcome = stop.stop_requested() ? RunOutcome::stopped : RunOutcome::timed_out;
  if (!result.finished()) {
    kill_and_reap(pid);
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
  ignore_sigpipe_once();
  ChildReaper::instance();  // made before the first child (see ChildReaper)
  // Started from a thread kept for this child alone until it has been
  // reaped: on Linux the child is killed when the thread that started it
  // ends, and the thread asking for it (a loader's worker, say) may end
  // while the child is meant to live on.
  std::promise<pid_t> started;
  std::future<pid_t> pid = started.get_future();
  std::jthread starter([&argv, stdio = ChildStdio{in.read, out.write, -1},
                        started = std::move(started)](std::stop_token stop) mutable {
    started.set_value(start_child(argv, stdio, ChildLife::long_lived));
    wait_until_stopped(stop);
  });
  const pid_t child = pid.get();
  if (child < 0) return nullptr;
  return std::unique_ptr<PersistentProcess>(new PersistentProcess(child, std::exchange(in.write, -1),
                                                                  std::exchange(out.read, -1), std::move(starter)));
}

PersistentProcess::PersistentProcess(pid_t pid, int in_fd, int out_fd, std::jthread starter)
    : _pid(pid), _in_fd(in_fd), _out_fd(out_fd), _starter(std::move(starter)) {
  set_nonblocking(_in_fd);  // writes wait in poll, so they can time out
  Pipe killed;
  if (killed.open()) {
    _killed_read = std::exchange(killed.read, -1);
    _killed_write = std::exchange(killed.write, -1);
  }
}

PersistentProcess::~PersistentProcess() {
  kill();
  close_fd(_in_fd);
  close_fd(_out_fd);
  close_fd(_killed_read);
  close_fd(_killed_write);
  // _starter ends now, the child being reaped or killed.
}

bool PersistentProcess::write(std::string_view data, std::optional<milliseconds> timeout) {
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  std::lock_guard lock(_input);
  while (!data.empty()) {
    if (_in_fd < 0) return false;
    pollfd pfds[2] = {{_in_fd, POLLOUT, 0}, {_killed_read, POLLIN, 0}};
    const int wait_ms = timeout ? remaining_ms(deadline) : -1;
    if (timeout && wait_ms == 0) return false;
    const int ready = ::poll(pfds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    if (pfds[1].revents) return false;  // killed
    const ssize_t put = ::write(_in_fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

PersistentProcess::ReadEnd PersistentProcess::read_until_line(std::string& text,
                                                              const std::function<bool(std::string_view)>& is_last,
                                                              std::size_t max_size,
                                                              std::optional<milliseconds> timeout) {
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  ++_readers;
  const struct Leaving {
    std::atomic<int>& readers;
    ~Leaving() { --readers; }
  } leaving{_readers};
  text = std::exchange(_pending, {});
  std::size_t line_start = 0;  // where the line being read begins
  std::size_t searched = 0;    // the bytes before this hold no line feed but those already seen
  const auto last_line_ends_at = [&](std::size_t end) {
    _pending.assign(text, end);
    text.resize(line_start);
    return ReadEnd::found;
  };
  for (;;) {
    for (std::size_t nl; (nl = text.find('\n', searched)) != std::string::npos; searched = line_start = nl + 1)
      if (is_last(std::string_view(text).substr(line_start, nl + 1 - line_start))) return last_line_ends_at(nl + 1);
    searched = text.size();
    if (text.size() > max_size) return ReadEnd::too_long;
    pollfd pfds[2] = {{_out_fd, POLLIN, 0}, {_killed_read, POLLIN, 0}};
    const int wait_ms = timeout ? remaining_ms(deadline) : -1;
    if (timeout && wait_ms == 0) return ReadEnd::timed_out;
    const int ready = ::poll(pfds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return ReadEnd::ended;
    if (ready <= 0) continue;
    if (pfds[1].revents) return ReadEnd::ended;  // killed
    // Read straight into the text: a response of many megabytes passes
    // through no other buffer.
    const std::size_t had = text.size();
    text.resize(had + READ_CHUNK);
    const ssize_t got = ::read(_out_fd, text.data() + had, READ_CHUNK);
    text.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0 || (got < 0 && errno != EINTR)) {
      // End of output. The descriptor stays open until destruction, so no
      // other file takes its number while a reader may still poll it.
      if (line_start < text.size() && is_last(std::string_view(text).substr(line_start)))
        return last_line_ends_at(text.size());
      return ReadEnd::ended;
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
  kill_and_reap(_pid);
  _reaped = true;  // reaped, or the reaping thread's: never signalled or waited for here again
  if (_killed_write >= 0) {
    [[maybe_unused]] const auto n = ::write(_killed_write, "k", 1);  // wakes a waiting read or write
  }
}

}  // namespace quenlix
