#pragma once
// Side-by-side timing: our code and a peer tool over the same data, in one
// run, reported as a ratio; and the scratch folder each benchmark works in.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quenlix::bench {

// A new private folder under the system's temporary directory, named
// `prefix` followed by six random characters, removed with everything in it
// on destruction. Throws std::system_error when it cannot be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

// Best wall-clock seconds of `runs` calls (each preceded by `before`, untimed).
double best_seconds(int runs, const std::function<void()>& body, const std::function<void()>& before = {});

// Best wall-clock seconds of `runs` runs of a shell command (output discarded).
double best_command_seconds(int runs, const std::string& shell_command, const std::function<void()>& before = {});

// Prints "name: ours X s, peer Y s, ratio R (goal ≤ G)"; without the goal
// when `goal` is 0, for figures that are only informative.
void report(const std::string& name, double ours, double peer, double goal);

// The photo card of the copy benchmarks: 40 raw-sized files of 25 MB, 1 GB.
inline constexpr int CARD_FILES = 40;
inline constexpr std::size_t CARD_FILE_BYTES = 25'000'000;

// Fills `folder` with `files` of the card's files IMG_1000.CR3, … of
// incompressible bytes, every one different, and gives their paths in order.
std::vector<std::filesystem::path> make_photo_card(const std::filesystem::path& folder, int files = CARD_FILES);

// The machine's load average over the last minute, for reading figures in
// absolute time; 0 where the system does not say.
double load_average();

// User and system CPU seconds of every child process that has ended and
// been waited for so far: the work done by the programs we ran, whatever
// else the machine was busy with.
double children_cpu_seconds();

// The most memory this process has had resident so far, in MB.
double peak_resident_mb();

// Drops the page cache when allowed (root on Linux), so cold runs are cold.
void drop_caches();

}  // namespace quenlix::bench
