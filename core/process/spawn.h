#pragma once
// Starting a child process so that it never outlives this program: the
// close-on-exec pipes it talks through, and the start itself, which on Linux
// gives the child the parent-death signal and on macOS puts a watchdog
// between this program and a long-lived child.

#include <string>
#include <sys/types.h>
#include <vector>

namespace quenlix {

// Closes fd when it is open and marks it closed.
void close_fd(int& fd);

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

  bool open();  // false when no pipe can be made
};

// The descriptors a child gets as its standard input, output and error;
// -1 gives it the null device instead.
struct ChildStdio {
  int in = -1, out = -1, err = -1;
};

// How long the child is meant to live: a run that its starter waits for, or
// a process that stays while requests come.
enum class ChildLife { waited_for, long_lived };

// Starts argv[0] (looked up on the PATH when it has no slash) with the given
// arguments and standard descriptors, no other descriptor of ours, default
// signal handling and no blocked signal, in a process group of its own so
// that a kill of the group reaches what it starts too. The process id, or -1
// when it cannot be started.
//
// The child ends when this program ends, however it ends:
// - On Linux it gets SIGKILL when the thread that called this ends (the
//   kernel ties the parent-death signal to the thread, not the process), so
//   that thread must outlive the child: a run waited for on the same thread,
//   or a thread kept for the child alone (PersistentProcess). A child that
//   has been sent SIGKILL may outlive it while it dies: the signal only
//   repeats the kill. Whichever thread of this process waits for it reaps it.
// - On macOS a long-lived child runs under a watchdog, a copy of this
//   process that runs no code of ours but waits for this program or the
//   child to end; it kills the child's group when this program ends first,
//   and otherwise ends with the child, passing its exit code on. The id
//   given is the watchdog's, which shares the child's group. A run waited
//   for has none: it ends once its one task is done.
pid_t start_child(const std::vector<std::string>& argv, ChildStdio stdio, ChildLife life);

#ifndef __APPLE__
// Starts argv[0] (looked up on the PATH when it has no slash) as an
// application of the user's own, the way a desktop launches one: in a
// session of its own, its standard descriptors on the null device, neither
// waited for nor killed by this program, which it may outlive (an editor
// the user goes on working in). Returns once the program has been started:
// true, or false when it could not be.
bool start_detached(const std::vector<std::string>& argv);
#endif

}  // namespace quenlix
