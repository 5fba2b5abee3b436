/*
 * Times code and shell commands, prints the result against a peer's, and supplies the scratch
 * folder, photo files and machine figures that benchmarks need. Shell commands go through the same
 * timer as in-process code, so both sides of a ratio are measured alike. CPU time and peak memory
 * come from getrusage.
 */
#include "bench/bench_util.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <sys/resource.h>
#include <system_error>

namespace quenlix::bench {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards.
  if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  _path = pattern;
}

ScratchDir::~ScratchDir() {
  // A failed removal is reported in ec instead of being thrown out of the destructor.
  std::error_code ec;
  fs::remove_all(_path, ec);
}

double best_seconds(int runs, const std::function<void()>& body, const std::function<void()>& before) {
  // With runs at 0 the loop is skipped and this largest double is returned.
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
  std::printf("%s: ours %.3f s, peer %.3f s, ratio %.2f", name.c_str(), ours, peer, peer > 0 ? ours / peer : 0.0);
  if (goal > 0) std::printf(" (goal <= %.2f)", goal);
  std::printf("\n");
  std::fflush(stdout);
}

std::vector<fs::path> make_photo_card(const fs::path& folder, int files) {
  fs::create_directories(folder);
  std::vector<fs::path> paths;
  std::string content(CARD_FILE_BYTES, '\0');
  // The fixed seed gives the same bytes on each run; the buffer is filled once, then only its
  // first two bytes change per file.
  std::mt19937_64 random(42);
  for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
    const auto word = random();
    std::copy_n(reinterpret_cast<const char*>(&word), 8, content.data() + i);
  }
  const char second = content[1];
  for (int f = 0; f < files; ++f) {
    content[0] = static_cast<char>(f);
    // File 256 has first byte 0 again, like file 0, but 256 >> 8 is 1, which flips the lowest bit
    // of the second byte.
    content[1] = static_cast<char>(second ^ (f >> 8));  // files past the 256th differ too
    paths.push_back(folder / ("IMG_" + std::to_string(1000 + f) + ".CR3"));
    std::ofstream out(paths.back(), std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  return paths;
}

double load_average() {
  double load = 0;
  // If the file cannot be opened, the extraction fails and load stays 0.
  std::ifstream("/proc/loadavg") >> load;
  return load;
}

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peak_resident_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return static_cast<double>(usage.ru_maxrss) / (1 << 20);  // bytes there
#else
  // Linux counts in kilobytes, so one division gives megabytes.
  return static_cast<double>(usage.ru_maxrss) / 1024;
#endif
}

void drop_caches() { (void)std::system("sync; (echo 3 > /proc/sys/vm/drop_caches) 2>/dev/null"); }

}  // namespace quenlix::bench
