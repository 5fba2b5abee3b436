// Memory: the application's peak resident memory after culling a jornada of
// 5,000 photos end to end in both views: every photo large, one after the
// other, tagging one in ten; then the whole grid from top to bottom, its
// thumbnails arriving; then back to the large photo and closed.
//
//   build/bench/viewer_memory_uibench [photos=5000]

#include "app/viewer/culling_viewer.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdlib>

using namespace quenlix;
int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 5000;
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  auto window = bench::scratch_window(scratch.path());
  window->show();
  Session& session = window->session();
  const Jornada jornada = bench::bench_jornada(photos, scratch.path() / "card");
  bench::fill_cache(session.loader(), jornada, bench::cached_previews(scratch.path() / "previews", 8));
  bench::run_events_for(200);
  const double at_start = bench::peak_memory_mb();

  auto* viewer = new CullingViewer(
      window.get(), session, jornada, [] { return QString(); }, scratch.path(), 0);
  viewer->show();
  QElapsedTimer clock;
  clock.start();
  for (int i = 1; i < photos; ++i) {
    if (i % 10 == 0) bench::press(viewer, Qt::Key_Space);
    bench::press(viewer, Qt::Key_Right);
    QCoreApplication::processEvents();
  }
  const double large_seconds = clock.nsecsElapsed() / 1e9;
  const double after_large = bench::peak_memory_mb();

  bench::press(viewer, Qt::Key_Home);
  bench::press(viewer, Qt::Key_G);
  bench::run_events_for(100);
  GridView* grid = viewer->grid();
  for (int top = 0; top <= grid->verticalScrollBar()->maximum(); top += CELL_H) {
    grid->verticalScrollBar()->setValue(top);
    bench::run_events_for(16);
  }
  bench::run_events_for(500);
  bench::press(viewer, Qt::Key_Return);
  viewer->close();
  bench::run_events_for(200);

  std::printf("memory: %d photos, large view in %.1f s (%.1f ms a photo), then the grid top to bottom\n", photos,
              large_seconds, large_seconds * 1e3 / photos);
  std::printf(
      "peak resident memory: %.0f MB at start, %.0f MB after the large view, %.0f MB at the end "
      "(goal < 400 MB)\n",
      at_start, after_large, bench::peak_memory_mb());
  return 0;
}
