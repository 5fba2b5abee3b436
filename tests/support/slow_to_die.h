#pragma once
// A fake exiftool slow to die, for the tests that close its owner (Linux:
// the build defines QUENLIX_SLOW_EXIT_TRACER there alone).

#include "tests/support/fake_exiftool.h"
#include "tests/support/fake_stay_open.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/types.h>

#ifdef QUENLIX_SLOW_EXIT_TRACER

namespace quenlix::test {

// Seconds a killed fake takes to die.
inline constexpr int SLOW_DEATH_SECONDS = 8;

// The body of a fake exiftool (FakeExiftool) that reads nothing (no request,
// no quit, not the end of its input), ignores SIGTERM and, once killed,
// takes SLOW_DEATH_SECONDS to die: slow_exit_tracer holds it in its exit, as
// the kernel holds a process stuck in I/O on a failing card reader. Once it
// is held it adds its pid to "pid" in its folder, a line each, so an owner
// that starts several finds them all held.
inline std::string slow_to_die_script() {
  return "here=$(dirname \"$0\")\ntrap '' TERM\n'" QUENLIX_SLOW_EXIT_TRACER "' $$ " +
         std::to_string(SLOW_DEATH_SECONDS) +
         " \"$here/held.$$\" </dev/null >/dev/null 2>&1 &\n"
         "while [ ! -e \"$here/held.$$\" ]; do sleep 0.05; done\n"
         "echo $$ >> \"$here/pid\"\n"
         "exec sleep 600\n";
}

// The pid of the first fake in `fake_dir` once it runs and is held; -1 when
// that does not happen within 20 s.
inline pid_t held_fake_pid(const std::filesystem::path& fake_dir) {
  if (!eventually([&] { return !lines_of(fake_dir / "pid").empty(); })) return -1;
  return static_cast<pid_t>(std::stol(lines_of(fake_dir / "pid")[0]));
}

// Whether `pid` names no process at all, not even a zombie: it was reaped.
inline bool reaped_already(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace quenlix::test

#endif
