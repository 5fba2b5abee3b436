// Long grid. First, redraws of a 5,000-photo jornada against a 50-photo one
// at the same window size, their thumbnails in memory. Then the 5,000-photo
// grid scrolled from top to bottom, a row at a time, while its thumbnails
// arrive: the JPEG decodes made on the UI thread, and the longest single
// redraw.
//
//   build/bench/viewer_grid_uibench [photos=5000] [pace_ms=16]

#include "app/viewer/culling_viewer.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"

#include <QElapsedTimer>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

// Counts the paints a widget receives, so a timed repaint is known to have
// painted.
class PaintCounter : public QObject {
 public:
  long paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

CullingViewer* grid_viewer(MainWindow& window, const Jornada& jornada, const fs::path& dst) {
  auto* viewer = new CullingViewer(
      &window, window.session(), jornada, [] { return QString(); }, dst, 0);
  viewer->show();
  bench::press(viewer, Qt::Key_G);
  bench::run_events_for(100);  // the grid takes its size and asks for its first screen
  return viewer;
}

// Seconds of one synchronous redraw of the grid's canvas.
double redraw_seconds(GridView* grid) {
  QElapsedTimer clock;
  clock.start();
  grid->viewport()->repaint();
  return clock.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 5000;
  const int pace_ms = argc > 2 ? std::atoi(argv[2]) : 16;
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  auto window = bench::scratch_window(scratch.path());
  PreviewLoader& loader = window->session().loader();
  const auto previews = bench::cached_previews(scratch.path() / "previews", 8);
  const Jornada long_one = bench::bench_jornada(photos, scratch.path() / "long");
  const Jornada short_one = bench::bench_jornada(50, scratch.path() / "short");
  const Jornada scrolled = bench::bench_jornada(photos, scratch.path() / "scrolled");
  for (const Jornada* jornada : {&long_one, &short_one, &scrolled}) bench::fill_cache(loader, *jornada, previews);

  // Redraws with every thumbnail in view decoded, the two windows side by side.
  CullingViewer* long_viewer = grid_viewer(*window, long_one, scratch.path());
  CullingViewer* short_viewer = grid_viewer(*window, short_one, scratch.path());
  bench::run_events_for(1500);  // the thumbnails in view arrive
  PaintCounter counter;
  long_viewer->grid()->viewport()->installEventFilter(&counter);
  short_viewer->grid()->viewport()->installEventFilter(&counter);
  const int redraws = 300;
  double long_seconds = 1e9, short_seconds = 1e9;
  for (int round = 0; round < 5; ++round) {
    double l = 0, s = 0;
    for (int i = 0; i < redraws; ++i) {
      l += redraw_seconds(long_viewer->grid());
      s += redraw_seconds(short_viewer->grid());
    }
    long_seconds = std::min(long_seconds, l);
    short_seconds = std::min(short_seconds, s);
  }
  std::printf("grid: %d photos against 50, %d x %d canvas, %d columns; %ld paints for %d timed redraws\n", photos,
              long_viewer->grid()->viewport()->width(), long_viewer->grid()->viewport()->height(),
              long_viewer->grid()->columns(), counter.paints, 5 * 2 * redraws);
  bench::report("redraw of " + std::to_string(photos) + " photos vs 50 photos (x" + std::to_string(redraws) + ")",
                long_seconds, short_seconds, 1.1);
  long_viewer->close();
  short_viewer->close();

  // From top to bottom a row at a time, the window handling what arrives
  // between two rows.
  CullingViewer* viewer = grid_viewer(*window, scrolled, scratch.path());
  GridView* grid = viewer->grid();
  grid->viewport()->installEventFilter(&counter);
  const long ui_before = bench::ui_jpeg_decodes, all_before = bench::jpeg_decodes;
  std::vector<double> redraws_while_scrolling;
  for (int top = 0; top <= grid->verticalScrollBar()->maximum(); top += CELL_H) {
    grid->verticalScrollBar()->setValue(top);
    bench::run_events_for(pace_ms);
    redraws_while_scrolling.push_back(redraw_seconds(grid));
  }
  std::sort(redraws_while_scrolling.begin(), redraws_while_scrolling.end());
  const auto steps = static_cast<int>(redraws_while_scrolling.size());
  const double longest = redraws_while_scrolling.back();
  const double p99 = redraws_while_scrolling[redraws_while_scrolling.size() * 99 / 100];
  double total = 0;
  for (double seconds : redraws_while_scrolling) total += seconds;
  std::printf(
      "scroll top to bottom, a row every %d ms: %d rows, JPEG decodes on the UI thread: %ld (goal 0), "
      "on the decoder: %ld\n",
      pace_ms, steps, bench::ui_jpeg_decodes - ui_before, bench::jpeg_decodes - all_before);
  std::printf(
      "UI-thread redraw while scrolling: longest %.2f ms, 99th percentile %.2f ms, mean %.2f ms "
      "(load %.1f on %u cores)\n",
      longest * 1e3, p99 * 1e3, total * 1e3 / steps, bench::load_average(), std::thread::hardware_concurrency());
  return 0;
}
