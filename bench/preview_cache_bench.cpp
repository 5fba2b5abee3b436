// Filling the preview cache for 100 raw files with 6000 × 4000 previews
// (mixed orientations), side by side with the pipeline a user would script:
// `exiftool -b -JpgFromRaw -w` over the files, then `vipsthumbnail -s 2048`
// on the extracted previews. Each of our runs is a fresh process with a new
// loader and cache folder, which also reports its peak memory.
//
//   build/bench/preview_cache_bench [files=100] [runs=2]

#include "bench/bench_util.h"
#include "bench/preview_bench_data.h"
#include "core/preview/preview_loader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace quenlix;

namespace {

// Child mode: fill a new cache for every file under `raw_dir`, print
// "<seconds> <cached> <peak KB>".
int fill_cache(const fs::path& raw_dir, const fs::path& temp_root) {
  std::vector<fs::path> raws;
  for (const auto& f : fs::directory_iterator(raw_dir)) raws.push_back(f.path());
  const bench::CacheFill fill = bench::fill_new_cache(raws, temp_root);
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  const long peak_kb = usage.ru_maxrss / 1024;  // bytes there
#else
  const long peak_kb = usage.ru_maxrss;
#endif
  std::printf("%.3f %zu %ld\n", fill.seconds, fill.cached, peak_kb);
  return 0;
}

struct FillRun {
  double seconds = 0;
  std::size_t cached = 0;
  long peak_kb = 0;
};

FillRun run_fill_child(const fs::path& self, const fs::path& raw_dir, const fs::path& temp_root) {
  const auto run = run_process({self.string(), "--fill", raw_dir.string(), temp_root.string()}, {},
                               std::chrono::minutes(30));
  FillRun r;
  if (std::sscanf(run.out.c_str(), "%lf %zu %ld", &r.seconds, &r.cached, &r.peak_kb) != 3)
    std::fprintf(stderr, "fill run failed: %s\n", run.out.c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--fill") return fill_cache(argv[2], argv[3]);
  const int files = argc > 1 ? std::atoi(argv[1]) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 2;

  if (!bench::can_make_raw_cards() || std::system("command -v vipsthumbnail >/dev/null") != 0) {
    std::puts("preview_cache_bench: needs exiftool, vipsthumbnail and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  const bench::ScratchDir scratch("quenlix_bench_");
  const fs::path& root = scratch.path();
  const fs::path raws = root / "raws", extracted = root / "extracted", thumbs = root / "thumbs";

  const bench::RawCard card = bench::make_raw_card(root, raws, files);
  if (card.raws.empty()) {
    std::puts("preview_cache_bench: exiftool could not write a preview into a template");
    return 1;
  }
  std::printf("preview size: %.1f MB\n", card.preview_bytes / 1e6);

  const fs::path self = fs::absolute(argv[0]);
  const std::string peer = "exiftool -q -b -JpgFromRaw -w '" + extracted.string() + "/%f.jpg' '" + raws.string() +
                           "' && vipsthumbnail -s 2048 -o '" + thumbs.string() + "/%s.jpg[Q=85]' '" +
                           extracted.string() + "'/*.jpg";
  // Ours and the pipeline take turns, so a change in the machine's load
  // falls on both.
  FillRun best;
  double peer_seconds = 0;
  for (int r = 0; r < runs; ++r) {
    bench::drop_caches();
    const fs::path cache_root = root / ("cache" + std::to_string(r));
    fs::create_directories(cache_root);
    const FillRun run = run_fill_child(self, raws, cache_root);
    if (r == 0 || run.seconds < best.seconds) best.seconds = run.seconds, best.cached = run.cached;
    best.peak_kb = std::max(best.peak_kb, run.peak_kb);
    fs::remove_all(cache_root);

    const double peer_run = bench::best_command_seconds(1, peer, [&] {
      fs::remove_all(extracted);
      fs::remove_all(thumbs);
      fs::create_directories(extracted);
      fs::create_directories(thumbs);
      bench::drop_caches();
    });
    peer_seconds = r == 0 ? peer_run : std::min(peer_seconds, peer_run);
  }
  std::size_t peer_made = 0;
  for ([[maybe_unused]] const auto& f : fs::directory_iterator(thumbs)) ++peer_made;

  std::printf("files: %d, cached by us: %zu, made by the pipeline: %zu\n", files, best.cached, peer_made);
  bench::report("cache fill, " + std::to_string(files) + " raws with 6000x4000 previews", best.seconds, peer_seconds,
                0.8);
  std::printf("loader peak memory: %.0f MB (goal < 400 MB)\n", best.peak_kb / 1024.0);
  return 0;
}
