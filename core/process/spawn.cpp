#include "core/process/spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __APPLE__
#include <spawn.h>
#include <sys/event.h>
#else
#include <sys/prctl.h>
#endif

extern char** environ;

namespace quenlix {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool Pipe::open() {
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

namespace {

// The paths exec tries for `name`, in order: itself when it has a slash,
// else one per folder of the PATH (an empty entry meaning the current one).
std::vector<std::string> program_paths(const std::string& name) {
  if (name.find('/') != std::string::npos) return {name};
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/bin:/usr/bin";
  std::vector<std::string> paths;
  for (;;) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    paths.push_back(dir.empty() ? name : std::string(dir) + "/" + name);
    if (colon == std::string_view::npos) return paths;
    rest.remove_prefix(colon + 1);
  }
}

#ifdef __APPLE__
// posix_spawn's settings for one child: the given standard descriptors and no
// other (POSIX_SPAWN_CLOEXEC_DEFAULT), SIGPIPE back to its default, no signal
// blocked, and a process group of its own or the caller's.
class SpawnSettings {
 public:
  SpawnSettings(ChildStdio stdio, bool own_group) {
    posix_spawn_file_actions_init(&_actions);
    posix_spawnattr_init(&_attr);
    const int sources[3] = {stdio.in, stdio.out, stdio.err};
    for (int target = 0; target < 3; ++target) {
      if (sources[target] >= 0)
        posix_spawn_file_actions_adddup2(&_actions, sources[target], target);
      else
        posix_spawn_file_actions_addopen(&_actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    short flags = POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&_attr, 0);
    }
    posix_spawnattr_setflags(&_attr, flags);
    sigset_t defaults, none;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&_attr, &defaults);
    posix_spawnattr_setsigmask(&_attr, &none);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&_actions);
    posix_spawnattr_destroy(&_attr);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  // Tries each program in turn (no allocation, so a forked copy may call
  // it); the child's id, or -1 with errno set.
  pid_t spawn(const std::vector<std::string>& programs, char* const* args) const {
    int error = ENOENT;
    for (const auto& program : programs) {
      pid_t pid = -1;
      error = posix_spawn(&pid, program.c_str(), &_actions, &_attr, args, environ);
      if (error == 0) return pid;
    }
    errno = error;
    return -1;
  }

 private:
  posix_spawn_file_actions_t _actions;
  posix_spawnattr_t _attr;
};
#endif

// Everything a forked child needs, made before the fork: a copy of a process
// with many threads may make only async-signal-safe calls until it execs.
struct ChildPlan {
  std::vector<std::string> programs;  // program_paths(argv[0])
  std::vector<char*> args;            // argv as exec takes it
  ChildStdio stdio;
  pid_t parent = -1;  // this process
  int report = -1;    // the child writes an errno here when it cannot start
#ifdef __APPLE__
  const SpawnSettings* settings = nullptr;  // how the watchdog spawns the child
#endif
};

ChildPlan plan_for(const std::vector<std::string>& argv, ChildStdio stdio) {
  ChildPlan plan;
  plan.programs = program_paths(argv[0]);
  for (const auto& a : argv) plan.args.push_back(const_cast<char*>(a.c_str()));
  plan.args.push_back(nullptr);
  plan.stdio = stdio;
  return plan;
}

[[noreturn]] void report_and_exit(int fd, int error) {
  [[maybe_unused]] const auto n = ::write(fd, &error, sizeof error);
  ::_exit(127);
}

// In the child: default handling for every signal (SIGKILL and SIGSTOP
// refuse, harmlessly) and none blocked, so no handler of this program runs
// in what comes next.
void default_signals() {
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Forks a child that runs `child`, which never returns, and waits until it
// has started its program (the report pipe closes on exec) or reported why
// not. Every signal is blocked across the fork, so none reaches a handler of
// this program in the child before `child` resets them. The child's id, or
// -1 when it did not start.
pid_t fork_child(ChildPlan& plan, void (*child)(const ChildPlan&)) {
  Pipe report;
  if (!report.open()) return -1;
  plan.report = report.write;
  plan.parent = ::getpid();
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) child(plan);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  close_fd(report.write);
  if (pid < 0) return -1;
  int error = 0;
  ssize_t got;
  do got = ::read(report.read, &error, sizeof error);
  while (got < 0 && errno == EINTR);
  if (got == 0) return pid;
  ::kill(pid, SIGKILL);  // it is on its way out already
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

#ifdef __APPLE__

// The watchdog: a copy of this process in the child's process group that
// starts the child, closes every descriptor of this program, and then waits
// on a kqueue for either end. This program ending first kills the whole
// group, the watchdog with it; the child ending first ends the watchdog with
// the child's exit code, so the parent reaps it as it would the child.
[[noreturn]] void run_watchdog(const ChildPlan& plan) {
  ::setpgid(0, 0);
  default_signals();
  const int kq = ::kqueue();
  struct kevent watch;
  EV_SET(&watch, plan.parent, EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
  // A parent that is gone already, or whose id was taken since, is never watched.
  if (kq < 0 || ::kevent(kq, &watch, 1, nullptr, 0, nullptr) != 0 || ::getppid() != plan.parent) ::_exit(127);
  const pid_t child = plan.settings->spawn(plan.programs, plan.args.data());
  if (child < 0) report_and_exit(plan.report, errno);
  const int open_max = ::getdtablesize();
  for (int fd = 0; fd < open_max; ++fd)
    if (fd != kq) ::close(fd);  // the report pipe too: the parent learns the child runs
  EV_SET(&watch, child, EVFILT_PROC, EV_ADD, NOTE_EXIT, 0, nullptr);
  if (::kevent(kq, &watch, 1, nullptr, 0, nullptr) == 0) {  // fails only for a child already ended
    for (;;) {
      struct kevent fired;
      const int n = ::kevent(kq, nullptr, 0, &fired, 1, nullptr);
      if (n < 0 && errno == EINTR) continue;
      if (n == 1 && static_cast<pid_t>(fired.ident) == child) break;
      ::kill(0, SIGKILL);
    }
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

#else

// In the child: `stdio` as descriptors 0 to 2, the report pipe as 3 (it
// closes on exec), every other descriptor closed. Sources below 3 move up
// first, so no dup2 overwrites one still needed. False when one cannot be set.
bool child_descriptors(ChildStdio stdio, int report) {
  const auto above_stdio = [](int fd) { return fd >= 0 && fd < 3 ? ::fcntl(fd, F_DUPFD_CLOEXEC, 3) : fd; };
  report = above_stdio(report);
  const int sources[3] = {above_stdio(stdio.in), above_stdio(stdio.out), above_stdio(stdio.err)};
  for (int target = 0; target < 3; ++target) {
    int source = sources[target];
    if (source < 0) source = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
    if (source < 0 || ::dup2(source, target) < 0) return false;
    if (sources[target] < 0 && source != target) ::close(source);
  }
  if (::dup2(report, 3) < 0 || ::fcntl(3, F_SETFD, FD_CLOEXEC) != 0) return false;
  ::closefrom(4);  // descriptors that other threads opened without close-on-exec too
  return true;
}

// In the child: its descriptors, default signals, then the program.
[[noreturn]] void exec_program(const ChildPlan& plan) {
  if (!child_descriptors(plan.stdio, plan.report)) report_and_exit(plan.report, errno);
  default_signals();
  int error = ENOENT;
  for (const auto& program : plan.programs) {
    ::execve(program.c_str(), plan.args.data(), environ);
    if (errno != ENOENT && errno != ENOTDIR) error = errno;  // as execvp: a found program's error counts
  }
  report_and_exit(3, error);
}

// The child on Linux: its own process group, SIGKILL when the forking
// thread ends, then the program.
[[noreturn]] void run_child(const ChildPlan& plan) {
  ::setpgid(0, 0);
  // The parent may have ended before the signal was set; it would never come.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) ::_exit(127);
  exec_program(plan);
}

// The go-between of a detached start: a new session, then a grandchild that
// runs the program while the go-between ends at once, so the program is
// nobody's child here and gets no parent-death signal. The report pipe
// closes once both have let go of it: the go-between by ending, the
// grandchild by its exec.
[[noreturn]] void run_detached(const ChildPlan& plan) {
  if (::setsid() < 0) report_and_exit(plan.report, errno);
  const pid_t pid = ::fork();
  if (pid < 0) report_and_exit(plan.report, errno);
  if (pid > 0) ::_exit(0);
  exec_program(plan);
}

#endif

}  // namespace

#ifndef __APPLE__
bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  ChildPlan plan = plan_for(argv, {});
  const pid_t go_between = fork_child(plan, run_detached);
  if (go_between < 0) return false;
  int status = 0;
  while (::waitpid(go_between, &status, 0) < 0 && errno == EINTR) {
  }
  return true;
}
#endif

pid_t start_child(const std::vector<std::string>& argv, ChildStdio stdio, [[maybe_unused]] ChildLife life) {
  if (argv.empty()) return -1;
  ChildPlan plan = plan_for(argv, stdio);
#ifdef __APPLE__
  const SpawnSettings settings(stdio, /*own_group=*/life == ChildLife::waited_for);
  if (life == ChildLife::waited_for) return settings.spawn(plan.programs, plan.args.data());
  plan.settings = &settings;
  return fork_child(plan, run_watchdog);
#else
  return fork_child(plan, run_child);
#endif
}

}  // namespace quenlix
