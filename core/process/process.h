#pragma once
// Child processes without a shell: one-shot runs with a time-out, and a
// persistent child with pipes both ways. The child gets no descriptor of ours
// beyond its three standard ones, and every child is reaped. A child we kill
// that does not die within a moment (one stuck in I/O on a failing card
// reader dies only when that I/O returns) is reaped by one thread of this
// layer, so nobody waits for it; normal exit waits a few seconds at most for
// those still dying.

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace quenlix {

enum class StderrMode { discard, capture };

// How a one-shot run ended.
enum class RunOutcome {
  not_started,  // the program could not be started
  finished,     // the child ran to its end by itself (not killed by us)
  timed_out,    // killed after the time-out; output is what came before
  stopped,      // a stop was requested: killed, or never started when asked before; output is what came before
  refused,      // killed once an output broke its OutputLimit; output is what came before
};

// What a one-shot run's outputs may be. A child whose standard output or
// captured error output passes `max_size` bytes, or whose standard output
// stops agreeing with `start` (as far as either goes), is killed at once:
// an answer the caller would throw away costs no more memory than that.
struct OutputLimit {
  std::size_t max_size = std::numeric_limits<std::size_t>::max();
  std::string_view start;  // what standard output must begin with
};

struct RunResult {
  RunOutcome outcome = RunOutcome::not_started;
  int exit_code = -1;  // the exit status, or -1 when killed by a signal or not finished
  std::string out;     // standard output, raw bytes
  std::string err;     // standard error, when captured

  bool finished() const { return outcome == RunOutcome::finished; }
};

// Runs argv[0] (looked up on the PATH when it has no slash) with the given
// arguments, feeding `input` on standard input and closing it. Waits at most
// `timeout`, and no longer than until `stop` is requested; then the child is
// killed and reaped, or left to the reaping thread when it is slow to die.
// Its outputs are held to `limit` (outcome `refused`). Never throws for a
// program that cannot be started: the outcome is `not_started` instead. On Linux the child is killed should this
// program end meanwhile, however it ends (core/process/spawn.h).
RunResult run_process(const std::vector<std::string>& argv, std::string_view input,
                      std::chrono::milliseconds timeout, StderrMode err = StderrMode::discard,
                      std::stop_token stop = {}, OutputLimit limit = {});

// A long-lived child with a pipe to its standard input and one from its
// standard output; its standard error goes to the null device. It ends when
// this program ends, however it ends (core/process/spawn.h), and not before, whichever
// thread started it.
class PersistentProcess {
 public:
  // How a read_until_line ended.
  enum class ReadEnd { found, ended, timed_out, too_long };

  // nullptr when the program cannot be started.
  static std::unique_ptr<PersistentProcess> start(const std::vector<std::string>& argv);

  PersistentProcess(const PersistentProcess&) = delete;
  PersistentProcess& operator=(const PersistentProcess&) = delete;
  ~PersistentProcess();  // kill() if the child still runs, then closes the pipes

  // Writes all of `data`; false when the pipe is broken or closed, when the
  // child has been killed, or when `timeout` passes first (part of the data
  // may have gone).
  bool write(std::string_view data, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Reads output into `text` up to the first line (line feed included; the
  // last line of the output may lack it) that `is_last` accepts: `found`,
  // with `text` holding what came before that line, and what came after it
  // kept for the next call. Otherwise `text` holds what came so far and the
  // output is out of step: `ended` at end of output or once the child has
  // been killed (a reader waiting then wakes at once), `timed_out` when
  // `timeout` passes first, `too_long` once `text` passes `max_size` bytes.
  // The output is read straight into `text` and each byte is searched for a
  // line feed once, so an answer of many megabytes costs little more than
  // its size. One reader at a time.
  ReadEnd read_until_line(std::string& text, const std::function<bool(std::string_view line)>& is_last,
                          std::size_t max_size, std::optional<std::chrono::milliseconds> timeout = std::nullopt);

  // Whether a thread is waiting in read_until_line now: the child owes it
  // an answer.
  bool reading() const { return _readers.load() > 0; }

  // Closes our end of the child's standard input (it sees end of file).
  void close_input();

  // Waits up to `timeout` for the child to end and reaps it; true when it
  // has ended or has been killed.
  bool wait_for_exit(std::chrono::milliseconds timeout);

  // Kills the child (and whatever it started in its process group) and
  // reaps it, or hands it to the reaping thread when it does not die within
  // a moment; from then on the child counts as ended here. Safe to call from
  // any thread, more than once.
  void kill();

  pid_t pid() const { return _pid; }

 private:
  PersistentProcess(pid_t pid, int in_fd, int out_fd, std::jthread starter);
  bool _try_reap();

  pid_t _pid;
  int _in_fd;
  int _out_fd;
  // A pipe kill() writes into, so that a read or write waiting on the
  // child's pipes wakes at once: a killed child slow to die keeps its ends
  // of them open until it is gone. -1 when it could not be made.
  int _killed_read = -1;
  int _killed_write = -1;
  std::string _pending;  // output after the last line found
  std::atomic<int> _readers{0};  // threads in read_until_line
  std::mutex _input;  // guards writes against closing _in_fd
  std::mutex _reap;   // guards _reaped, so a kill never hits a reused pid
  bool _reaped = false;  // reaped here, or killed and left to the reaping thread
  // The thread that started the child, idle until the destructor has reaped
  // or killed it: on Linux the child dies with this thread.
  std::jthread _starter;
};

}  // namespace quenlix
