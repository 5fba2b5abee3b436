// Next photo, cached: the time from the Right key to the new photo set on the
// viewer's label, over photos whose previews are cached and not yet decoded,
// against a plain TurboJPEG decode at the reduced scale and a fit of the
// same cache files. Then moving back among the last 24 photos, with the
// program's JPEG decodes counted.
//
//   build/bench/viewer_next_uibench [photos=200] [rounds=3]

#include "app/viewer/culling_viewer.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"

#include <QElapsedTimer>
#include <QLabel>
#include <algorithm>
#include <cstdlib>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

// The peer: read the file, decode it with TurboJPEG at the strongest
// reduction that still covers the box, and let Qt fit it smoothly.
QImage plain_decode_and_fit(const fs::path& file, QSize box) {
  std::ifstream in(file, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  tjhandle tj = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  QImage image;
  if (tjDecompressHeader3(tj, bytes, data.size(), &width, &height, &subsampling, &colourspace) == 0) {
    int s = 8;
    while (s > 1 && (width < box.width() * s || height < box.height() * s)) s /= 2;
    image = QImage((width + s - 1) / s, (height + s - 1) / s, QImage::Format_RGB32);
    if (tjDecompress2(tj, bytes, data.size(), image.bits(), image.width(), static_cast<int>(image.bytesPerLine()),
                      image.height(), TJPF_BGRX, 0) != 0)
      image = QImage();
  }
  tjDestroy(tj);
  if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  auto window = bench::scratch_window(scratch.path());
  Session& session = window->session();

  // The viewer opens on the first photo; the steps go to the next `photos`.
  const Jornada jornada = bench::bench_jornada(photos + 1, scratch.path() / "card");
  bench::fill_cache(session.loader(), jornada, bench::cached_previews(scratch.path() / "previews", 8));
  std::vector<fs::path> stepped;
  for (int i = 1; i <= photos; ++i) stepped.push_back(*session.loader().cached(jornada.photos[i].path));
  std::printf("next photo: %d cached 2048 x 1365 previews, fitted into %d x %d\n", photos,
              CullingViewer::IMG_MAX.width(), CullingViewer::IMG_MAX.height());

  double ours = 1e9, peer = 1e9;
  long back_decodes = -1, one_more_decodes = -1;
  for (int round = 0; round < rounds; ++round) {
    // A new viewer each round, so every photo is decoded afresh. Each of its
    // steps follows the peer's decode of the same file, so both meet the
    // same load on a shared machine. The window handles the events a step
    // leaves (layout, paint) between steps, untimed, as it would between
    // two key presses.
    auto* viewer = new CullingViewer(
        window.get(), session, jornada, [] { return QString(); }, scratch.path(), 0);
    viewer->show();
    QCoreApplication::processEvents();
    double seconds = 0, peer_seconds = 0;
    QElapsedTimer clock;
    for (int i = 0; i < photos; ++i) {
      clock.start();
      plain_decode_and_fit(stepped[static_cast<std::size_t>(i)], CullingViewer::IMG_MAX);
      peer_seconds += clock.nsecsElapsed() / 1e9;
      clock.start();
      bench::press(viewer, Qt::Key_Right);
      seconds += clock.nsecsElapsed() / 1e9;
      QCoreApplication::processEvents();
    }
    peer = std::min(peer, peer_seconds);
    ours = std::min(ours, seconds);
    if (viewer->idx() != static_cast<std::size_t>(photos) || viewer->base_img().isNull())
      std::printf("the viewer did not reach its last photo\n");

    // Back over the last 23: all among the 24 decoded photos kept.
    const long before = bench::jpeg_decodes;
    for (int i = 0; i < 23; ++i) bench::press(viewer, Qt::Key_Left);
    back_decodes = bench::jpeg_decodes - before;
    bench::press(viewer, Qt::Key_Left);
    one_more_decodes = bench::jpeg_decodes - before - back_decodes;
    viewer->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  bench::report("Right key to photo on the label vs plain decode and fit, " + std::to_string(photos) + " photos", ours,
                peer, 1.3);
  std::printf("per photo: ours %.2f ms, peer %.2f ms\n", ours * 1e3 / photos, peer * 1e3 / photos);
  std::printf("back over the last 23 photos: %ld JPEG decodes (goal 0); one step further back: %ld\n", back_decodes,
              one_more_decodes);
  return 0;
}
