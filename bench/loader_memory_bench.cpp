// The memory a broken exiftool can take through the preview loader: a fake
// that answers every request, stay-open or one-shot, with one line of 64 MB
// (a JSON array whose one value is a text of 64 MB),
// while the loader's workers ask it for a dozen previews. Each measurement
// runs in a process of its own, so its peak resident size is the loader's
// alone (the program's own libraries included).
//
// Usage: loader_memory_bench [other]          prints the figure, and that of
//                                             `other`, the same benchmark of
//                                             another build, beside it
//        loader_memory_bench --measure <dir>  one measurement (prints MB)

#include "bench/bench_util.h"
#include "core/preview/preview_loader.h"
#include "core/process/process.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

constexpr int PHOTOS = 12;
constexpr std::size_t LINE_BYTES = std::size_t{64} << 20;
constexpr double GOAL_MB = 200;

// The fake exiftool in `dir`: one line of 64 MB for every request.
void make_fake(const fs::path& dir) {
  const std::string line = "printf '[{\"JpgFromRaw\":\"'; head -c " + std::to_string(LINE_BYTES) +
                           " /dev/zero | tr '\\0' A; printf '\"}]\\n'";
  std::ofstream(dir / "exiftool") << "#!/bin/sh\n"
                                     "if [ \"$1\" != -stay_open ]; then " << line << "; exit 0; fi\n"
                                     "while IFS= read -r l; do case \"$l\" in\n"
                                     "  -execute) " << line << "; printf '{ready}\\n' ;;\n"
                                     "  False) exit 0 ;;\nesac; done\n";
  fs::permissions(dir / "exiftool", fs::perms::owner_all);
}

// Asks a loader for the previews of PHOTOS raws through the fake in `dir`;
// prints the peak in MB.
int measure(const fs::path& dir) {
  const fs::path program = dir / "exiftool";
  int completed = 0;
  std::mutex mutex;
  std::condition_variable all_done;
  {
    PreviewLoader loader([program] { return std::optional(program); }, dir);
    for (int i = 0; i < PHOTOS; ++i)
      loader.request(dir / ("IMG_" + std::to_string(i) + ".CR2"), [&](std::optional<fs::path>) {
        std::lock_guard hold(mutex);
        ++completed;
        all_done.notify_all();
      });
    std::unique_lock lock(mutex);
    all_done.wait_for(lock, std::chrono::minutes(10), [&] { return completed == PHOTOS; });
  }
  if (completed != PHOTOS) return 1;
  std::printf("%.1f\n", bench::peak_resident_mb());
  return 0;
}

// The peak of one measurement by the benchmark program `self`; nothing when it failed.
std::optional<double> measured_by(const std::string& self, const fs::path& dir) {
  const auto run = run_process({self, "--measure", dir.string()}, {}, std::chrono::minutes(15));
  if (!run.finished() || run.exit_code != 0) return std::nullopt;
  return std::stod(run.out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) return measure(argv[2]);

  bench::ScratchDir dir("quenlix_loader_memory_");
  make_fake(dir.path());
  std::printf("load %.2f at the start\n", bench::load_average());
  const auto ours = measured_by(argv[0], dir.path());
  const double other = argc == 2 ? measured_by(argv[1], dir.path()).value_or(0) : 0;
  if (!ours) {
    std::puts("loader_memory_bench: the loader did not complete every request");
    return 1;
  }
  std::printf("preview loader, %d workers, %d photos, every answer one line of %zu MB: peak resident %.0f MB "
              "(goal < %.0f MB)\n",
              WORKERS, PHOTOS, LINE_BYTES >> 20, *ours, GOAL_MB);
  if (other > 0) std::printf("the other build: peak resident %.0f MB, %.2f times ours\n", other, other / *ours);
  std::printf("load %.2f at the end\n", bench::load_average());
  return 0;
}
