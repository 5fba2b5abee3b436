// The focus-point overlay: the time from the F key to the photo with its 45
// autofocus areas on the viewer's label, and back without them, against a
// plain Qt routine that outlines the same rectangles on a copy of the image
// and makes the pixmap. The photo is decoded once: toggling decodes nothing.
//
//   build/bench/viewer_focus_uibench [presses=200] [rounds=3]

#include "app/viewer/culling_viewer.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"
#include "core/info/af_points.h"

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <sstream>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

// 45 areas in 9 columns and 5 rows over a 3888 × 2592 frame, as a
// professional Canon body records them.
PhotoInfo canon_like_info() {
  std::ostringstream xs, ys, ws, hs;
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 9; ++column) {
      xs << (column - 4) * 220 << ' ';
      ys << (2 - row) * 260 << ' ';
      ws << 112 << ' ';
      hs << 168 << ' ';
    }
  PhotoInfo info = PhotoInfo::object();
  info["Model"] = "Canon EOS-1D Mark III";
  info["Orientation"] = 1;
  info["ValidAFPoints"] = 45;
  info["AFAreaXPositions"] = xs.str();
  info["AFAreaYPositions"] = ys.str();
  info["AFAreaWidths"] = ws.str();
  info["AFAreaHeights"] = hs.str();
  info["AFImageWidth"] = 3888;
  info["AFImageHeight"] = 2592;
  return info;
}

// The peer: outline the rectangles on a copy and make the pixmap.
QPixmap plain_overlay(const QImage& image, const std::vector<AfRect>& areas) {
  QImage copy = image.copy();
  QPainter painter(&copy);
  painter.setPen(QPen(Qt::red, 3));
  for (const AfRect& area : areas)
    painter.drawRect(QRectF(area.left, area.top, area.right - area.left, area.bottom - area.top));
  painter.end();
  return QPixmap::fromImage(copy);
}

}  // namespace

int main(int argc, char** argv) {
  const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  // No exiftool: the photo's info is known already, as after its first visit.
  auto window = bench::scratch_window(scratch.path(), [] { return std::optional<fs::path>(); });
  Session& session = window->session();
  const Jornada jornada = bench::bench_jornada(1, scratch.path() / "card");
  bench::fill_cache(session.loader(), jornada, bench::cached_previews(scratch.path() / "previews", 1));
  const PhotoInfo info = canon_like_info();
  session.photo_info().store(jornada.photos[0].path, info);

  auto* viewer = new CullingViewer(
      window.get(), session, jornada, [] { return QString(); }, scratch.path(), 0);
  viewer->show();
  QCoreApplication::processEvents();
  const QImage base = viewer->base_img();
  const auto areas = af_rects(&info, QSizeF(base.size()));
  std::printf("focus overlay: %d presses of F on a %d x %d photo with %zu areas\n", presses, base.width(),
              base.height(), areas ? areas->size() : 0);

  const long decodes_before = bench::jpeg_decodes;
  double ours = 1e9, peer = 1e9;
  for (int round = 0; round < rounds; ++round) {
    ours = std::min(ours, bench::best_seconds(1, [&] {
                      for (int i = 0; i < presses; ++i) bench::press(viewer, Qt::Key_F);
                    }));
    // Half the presses turn the areas on, half turn them off.
    peer = std::min(peer, bench::best_seconds(1, [&] {
                      for (int i = 0; i < presses; ++i) {
                        const QPixmap shown = i % 2 == 0 ? plain_overlay(base, *areas) : QPixmap::fromImage(base);
                        if (shown.isNull()) std::puts("no pixmap");
                      }
                    }));
  }
  bench::report("F key to photo on the label vs outlining on a copy, " + std::to_string(presses) + " presses", ours,
                peer, 1.3);
  std::printf("per press: ours %.3f ms, peer %.3f ms; JPEG decodes while toggling: %ld (goal 0); load %.2f\n",
              ours * 1e3 / presses, peer * 1e3 / presses, bench::jpeg_decodes - decodes_before, bench::load_average());
  viewer->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return 0;
}
