// Z to the loupe painted: raw files with 6000 × 4000 previews, each shown
// large and its full-size preview held (as it is once the photo has been on
// screen a moment), then Z and the loupe's view painted at 100 % on the
// camera's focus point; beside it, the Right key to the large photo painted
// from the cache. Median and 95th percentile of each.
//
//   build/bench/viewer_loupe_uibench [files=40]

#include "app/viewer/culling_viewer.h"
#include "app/viewer/loupe.h"
#include "app/viewer/loupe_view.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"

#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>
#include <ctime>
#include <cstdlib>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

// CPU milliseconds of the calling (UI) thread so far: what a step costs
// whatever else the machine runs.
double thread_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 40;
  if (!bench::can_make_raw_cards()) {
    std::puts("viewer_loupe_uibench: needs exiftool and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  const auto raws = bench::make_raw_card(scratch.path(), scratch.path() / "card", files).raws;
  if (raws.empty()) {
    std::puts("viewer_loupe_uibench: exiftool could not write a preview into a template");
    return 1;
  }
  Jornada card = bench::bench_jornada(files, {});
  for (std::size_t i = 0; i < raws.size(); ++i) card.photos[i].path = raws[i];
  auto window = bench::scratch_window(scratch.path());
  Session& session = window->session();
  // Every preview cached first, so the large view's time is the decode and
  // paint alone, as in the loupe's.
  std::vector<fs::path> all;
  for (const auto& photo : card.photos) all.push_back(photo.path);
  session.loader().prefetch(all);
  bench::run_events_until([&] {
    return std::all_of(all.begin(), all.end(), [&](const fs::path& p) { return session.loader().cached(p); });
  });
  std::printf("loupe: %d raw files with 6000 x 4000 previews; %u cores, load %.1f\n", files,
              std::thread::hardware_concurrency(), bench::load_average());

  auto* viewer = new CullingViewer(
      window.get(), session, card, [] { return QString(); }, scratch.path(), 0);
  viewer->show();
  auto* label = viewer->findChild<QLabel*>(QStringLiteral("img_label"));
  auto* loupe = viewer->findChild<LoupeView*>(QStringLiteral("loupe"));
  bench::run_events_for(300);
  std::vector<double> large_ms, loupe_ms, large_cpu, loupe_cpu;
  int not_shown = 0;
  QElapsedTimer clock;
  for (int i = 0; i < files; ++i) {
    if (i > 0) {
      const double cpu = thread_cpu_ms();
      clock.start();
      bench::press(viewer, Qt::Key_Right);
      label->repaint();
      large_ms.push_back(clock.nsecsElapsed() / 1e6);
      large_cpu.push_back(thread_cpu_ms() - cpu);
    }
    const fs::path& photo = card.photos[static_cast<std::size_t>(i)].path;
    bench::run_events_until([&] { return viewer->loupe().held(photo).has_value(); });
    bench::run_events_for(50);  // the info line and the reads ahead settle, as while the photographer looks
    const double cpu = thread_cpu_ms();
    clock.start();
    bench::press(viewer, Qt::Key_Z);
    loupe->repaint();
    loupe_ms.push_back(clock.nsecsElapsed() / 1e6);
    loupe_cpu.push_back(thread_cpu_ms() - cpu);
    if (!loupe->isVisible() || !loupe->has_picture()) ++not_shown;
    bench::press(viewer, Qt::Key_Z);
  }
  std::printf(
      "Z to the loupe painted: median %.1f ms, p95 %.1f ms (goal 80 and 150); UI thread CPU median %.1f ms; %d of %d "
      "not shown\n",
      percentile(loupe_ms, 0.5), percentile(loupe_ms, 0.95), percentile(loupe_cpu, 0.5), not_shown, files);
  std::printf("Right to the large photo painted: median %.1f ms, p95 %.1f ms; UI thread CPU median %.1f ms\n",
              percentile(large_ms, 0.5), percentile(large_ms, 0.95), percentile(large_cpu, 0.5));
  std::printf("peak resident size %.0f MB; load %.1f\n", bench::peak_memory_mb(), bench::load_average());
  viewer->close();
  return 0;
}
