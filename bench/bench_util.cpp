#include "bench/bench_util.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace quenlix::bench {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  _path = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(_path, ec);
}

double best_seconds(int runs, const std::function<void()>& body, const std::function<void()>& before) {
  double best = std::numeric_limits<double>::max();
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const auto t0 = std::chrono::steady_clock::now();
    body();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

double best_command_seconds(int runs, const std::string& shell_command, const std::function<void()>& before) {
  const std::string cmd = shell_command + " >/dev/null 2>&1";
  return best_seconds(runs, [&] { (void)std::system(cmd.c_str()); }, before);
}

void report(const std::string& name, double ours, double peer, double goal) {
  std::printf("%s: ours %.3f s, peer %.3f s, ratio %.2f (goal <= %.2f)\n", name.c_str(), ours, peer,
              peer > 0 ? ours / peer : 0.0, goal);
  std::fflush(stdout);
}

void drop_caches() { (void)std::system("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null"); }

}  // namespace quenlix::bench
