// normalize of one 8192 × 5464 preview (decoded at 1/2) and one 6000 × 4000
// preview (decoded at full size, as the scale rule says) against
// `vipsthumbnail -s 2048` of the same files. vipsthumbnail's time includes
// its process start; ours is the call alone, best of `runs`.
//
//   build/bench/preview_normalize_bench [runs=5]

#include "bench/bench_util.h"
#include "bench/preview_bench_data.h"
#include "core/preview/preview_loader.h"

#include <cstdio>
#include <cstdlib>

namespace fs = std::filesystem;
using namespace quenlix;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  if (std::system("command -v vipsthumbnail >/dev/null") != 0) {
    std::puts("preview_normalize_bench: needs vipsthumbnail (libvips-tools); skipped");
    return 0;
  }
  const bench::ScratchDir scratch("quenlix_bench_");
  const fs::path& root = scratch.path();

  struct Case {
    int width, height;
    double goal;
  };
  for (const Case c : {Case{8192, 5464, 1.0}, Case{6000, 4000, 0.0}}) {
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    const fs::path file = root / ("preview_" + size + ".jpg");
    const std::string jpeg = bench::photo_like_jpeg(c.width, c.height, 7);
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(jpeg.data(), 1, jpeg.size(), f);
    std::fclose(f);

    std::size_t out_size = 0;
    const std::string peer_command =
        "vipsthumbnail -s 2048 -o '" + (root / "vips_%s.jpg[Q=85]").string() + "' '" + file.string() + "'";
    double ours = 0, peer = 0;
    for (int r = 0; r < runs; ++r) {  // taking turns, so a change in load falls on both
      const double our_run = bench::best_seconds(1, [&] {
        // Orientation given, so no exiftool run is part of the timing.
        out_size = PreviewLoader::normalize([] { return std::optional<fs::path>(); }, file, jpeg, 1).size();
      });
      const double peer_run = bench::best_command_seconds(1, peer_command);
      ours = r == 0 ? our_run : std::min(ours, our_run);
      peer = r == 0 ? peer_run : std::min(peer, peer_run);
    }
    std::printf("%s preview: %.1f MB in, %.0f KB out\n", size.c_str(), jpeg.size() / 1e6, out_size / 1e3);
    if (c.goal > 0)
      bench::report("normalize " + size, ours, peer, c.goal);
    else
      std::printf("normalize %s: ours %.3f s, peer %.3f s, ratio %.2f (reported, no goal)\n", size.c_str(), ours,
                  peer, ours / peer);
  }
  return 0;
}
