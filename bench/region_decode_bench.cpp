// The loupe's region decode: a viewport of a 6000 × 4000 photo-like preview
// at the top, the middle and the bottom, decoded alone, against a whole
// TurboJPEG decode of the same preview (what showing it without a region
// decode costs). Best of several runs, and the CPU each takes.
//
//   build/bench/region_decode_bench [width=1142] [height=650] [runs=7]

#include "bench/bench_util.h"
#include "bench/preview_bench_data.h"
#include "core/preview/region_decode.h"

#include <cstdio>
#include <cstdlib>

using namespace quenlix;

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 1142;
  const int height = argc > 2 ? std::atoi(argv[2]) : 650;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 7;
  const std::string jpeg = bench::photo_like_jpeg(6000, 4000, 3);
  std::printf("region decode: %d x %d of a 6000 x 4000 preview (%.1f MB); load %.1f\n", width, height,
              jpeg.size() / 1e6, bench::load_average());
  const double whole = bench::best_seconds(runs, [&] { decode_jpeg(bytes_of(jpeg), 1); });
  for (const auto& [where, top] : {std::pair{"top", 0}, {"middle", 2000 - height / 2}, {"bottom", 4000 - height}}) {
    const QRect region(3000 - width / 2, top, width, height);
    const double ours = bench::best_seconds(runs, [&] { decode_upright_region(bytes_of(jpeg), 1, region); });
    bench::report(std::string("region at the ") + where + " vs whole decode", ours, whole, 0);
  }
  return 0;
}
