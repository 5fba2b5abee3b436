// Makes a process slow to die, as one stuck in uninterruptible I/O on a
// failing card reader is: it attaches to the process and, when the process
// starts to exit (even from SIGKILL), holds it there for a while before
// letting it finish. Until then the process is no zombie, and waitpid on it
// blocks. It leaves the process group it was started in, so a kill of that
// group does not end the hold early. Linux only (ptrace exit stops).
// Usage: slow_exit_tracer <pid> <hold seconds> <file made once attached>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const pid_t pid = static_cast<pid_t>(std::atoi(argv[1]));
  const unsigned hold = static_cast<unsigned>(std::atoi(argv[2]));
  ::setsid();
  ::alarm(120);  // never lingers, whatever the test does
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT)) != 0) return 1;
  if (FILE* attached = std::fopen(argv[3], "w")) std::fclose(attached);
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, __WALL) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (!WIFSTOPPED(status)) return 0;
    const int event = status >> 16;
    if (event == PTRACE_EVENT_EXIT) {
      ::sleep(hold);
      ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      return 0;
    }
    // Any other stop: let the process go on, with the signal it was getting.
    const long signal = event == 0 ? WSTOPSIG(status) : 0;
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(signal));
  }
}
