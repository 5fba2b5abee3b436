#pragma once
// Child processes without a shell: one-shot runs with a time-out, and a
// persistent child with pipes both ways. The child gets no descriptor of ours
// beyond its three standard ones, and every child is reaped.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quenlix {

enum class StderrMode { discard, capture };

struct RunResult {
  bool started = false;    // false: the program could not be started
  bool timed_out = false;  // killed after the time-out; output is what came before
  bool stopped = false;    // a stop was requested: killed (or never started); output is what came before
  int exit_code = -1;      // the exit status, or -1 when killed by a signal
  std::string out;         // standard output, raw bytes
  std::string err;         // standard error, when captured

  // Whether the child ran to its end by itself (not killed by us).
  bool finished() const { return started && !timed_out && !stopped; }
};

// Runs argv[0] (looked up on the PATH when it has no slash) with the given
// arguments, feeding `input` on standard input and closing it. Waits at most
// `timeout`, and no longer than until `stop` is requested; then the child is
// killed and reaped. Never throws for a program that cannot be started:
// `started` is false instead.
RunResult run_process(const std::vector<std::string>& argv, std::string_view input,
                      std::chrono::milliseconds timeout, StderrMode err = StderrMode::discard,
                      std::stop_token stop = {});

// A long-lived child with a pipe to its standard input and one from its
// standard output; its standard error goes to the null device.
class PersistentProcess {
 public:
  // nullptr when the program cannot be started.
  static std::unique_ptr<PersistentProcess> start(const std::vector<std::string>& argv);

  PersistentProcess(const PersistentProcess&) = delete;
  PersistentProcess& operator=(const PersistentProcess&) = delete;
  ~PersistentProcess();  // kills the child if it still runs, reaps it, closes the pipes

  // Writes all of `data`; false when the pipe is broken or closed, or when
  // `timeout` passes first (part of the data may have gone).
  bool write(std::string_view data, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // One line of output including its line feed (the last line may lack it).
  // nullopt at end of output, and when `timeout` passes with no complete line
  // (the partial line stays buffered). One reader at a time.
  std::optional<std::string> read_line(
      std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Closes our end of the child's standard input (it sees end of file).
  void close_input();

  // Waits up to `timeout` for the child to end and reaps it; true when it has ended.
  bool wait_for_exit(std::chrono::milliseconds timeout);

  // Kills the child (and whatever it started in its process group) and reaps
  // it. Safe to call from any thread, more than once.
  void kill();

  pid_t pid() const { return _pid; }

 private:
  PersistentProcess(pid_t pid, int in_fd, int out_fd);
  bool _try_reap();

  pid_t _pid;
  int _in_fd;
  int _out_fd;
  std::string _buffer;
  std::mutex _input;  // guards writes against closing _in_fd
  std::mutex _reap;   // guards _reaped, so a kill never hits a reused pid
  bool _reaped = false;
};

}  // namespace quenlix
