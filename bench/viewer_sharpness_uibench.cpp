// Measuring a jornada of bursts: raw files with 6000 × 4000 previews in
// bursts of eight frames (0.2 s apart, 5 s between bursts), a viewer open on
// the first and left there, timed until every frame has its sharpness. Then
// what one frame's measure costs in CPU: its padded focus area, or the
// central ninth, decoded from the full-size preview and measured, against
// a whole decode of the same preview.
//
//   build/bench/viewer_sharpness_uibench [files=500]

#include "app/services/session.h"
#include "app/viewer/culling_viewer.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"
#include "core/preview/region_decode.h"
#include "core/preview/sharpness.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <ctime>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

constexpr int BURST = 8;

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// CPU seconds per call of `body`, over `runs` calls.
template <typename Body>
double cpu_per_call(int runs, Body body) {
  const double before = process_cpu_seconds();
  for (int i = 0; i < runs; ++i) body();
  return (process_cpu_seconds() - before) / runs;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 500;
  if (!bench::can_make_raw_cards()) {
    std::puts("viewer_sharpness_uibench: needs exiftool and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  const auto raws = bench::make_raw_card(scratch.path(), scratch.path() / "card", files).raws;
  if (raws.empty()) {
    std::puts("viewer_sharpness_uibench: exiftool could not write a preview into a template");
    return 1;
  }
  Jornada jornada = bench::bench_jornada(files, {});
  for (int i = 0; i < files; ++i) {
    jornada.photos[static_cast<std::size_t>(i)].path = raws[static_cast<std::size_t>(i)];
    jornada.photos[static_cast<std::size_t>(i)].dt =
        jornada.photos[0].dt + std::chrono::milliseconds(5000 * (i / BURST) + 200 * (i % BURST));
  }
  auto window = bench::scratch_window(scratch.path());
  Session& session = window->session();
  std::printf("sharpness: %d raw files with 6000 x 4000 previews in bursts of %d; %u cores, load %.1f\n", files, BURST,
              std::thread::hardware_concurrency(), bench::load_average());

  const double children_before = bench::children_cpu_seconds();
  const double cpu_before = process_cpu_seconds();
  QElapsedTimer clock;
  clock.start();
  auto* viewer = new CullingViewer(window.get(), session, jornada, [] { return QString(); }, scratch.path(), 0);
  viewer->show();
  const auto measured = [&] {
    return std::count_if(jornada.photos.begin(), jornada.photos.end(),
                         [&](const PhotoFile& p) { return session.sharpness().find(p.path) != nullptr; });
  };
  bench::run_events_until([&] { return measured() == files; });
  const double seconds = clock.nsecsElapsed() / 1e9;
  const double viewer_cpu = process_cpu_seconds() - cpu_before;
  viewer->close();
  window.reset();  // the exiftool processes end, and their CPU counts among the children's
  const double exiftool_cpu = bench::children_cpu_seconds() - children_before;
  std::printf("every frame measured in %.1f s (goal 30 s while nothing else runs); load %.1f\n", seconds,
              bench::load_average());
  std::printf("CPU per frame: this process %.0f ms (viewer, loader, decodes, measures), exiftool %.0f ms\n",
              viewer_cpu * 1e3 / files, exiftool_cpu * 1e3 / files);

  // One frame's measure alone.
  const std::string jpeg = bench::photo_like_jpeg(6000, 4000, 5);
  const auto measure_at = [&](QRect area) {
    sharpness_of(decode_jpeg_region(bytes_of(jpeg), area, 1, Pixels::grey));
  };
  const QRect focus_middle = sharpness_area({6000, 4000}, QRectF(2950, 1950, 100, 100));
  const QRect focus_low = sharpness_area({6000, 4000}, QRectF(2950, 3500, 100, 100));
  const QRect ninth = sharpness_area({6000, 4000}, std::nullopt);
  const double whole = cpu_per_call(5, [&] { decode_jpeg(bytes_of(jpeg), 1); });
  for (const auto& [what, area] : {std::pair{"focus area in the middle", focus_middle},
                                   {"focus area low in the frame", focus_low}, {"central ninth", ninth}}) {
    const double ours = cpu_per_call(10, [&] { measure_at(area); });
    std::printf("CPU to measure the %s (%d x %d): %.1f ms (goal 40), a whole decode alone %.1f ms, ratio %.2f\n",
                what, area.width(), area.height(), ours * 1e3, whole * 1e3, ours / whole);
  }
  return 0;
}
