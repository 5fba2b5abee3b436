// Culling a fresh card: raw files with 6000 × 4000 previews and nothing
// cached. The viewer opens on the first photo and steps forward every
// 250 ms, as a fast culler does; a step whose photo is not ready yet shows
// "Cargando preview…". Reports those steps, the photos per second the
// loader made during the run, and its rate with every photo queued at once.
// With "loupe", the loupe is on from the first photo: a late step is one
// that shows anything but the new photo at 100 % ("Cargando…", the large
// photo); the process's peak resident size is reported too. The photos are
// a second apart, one long burst whose frames the viewer measures as it
// goes; with "apart", three seconds apart: no burst, nothing measured.
//
//   build/bench/viewer_culling_uibench [files=200] [step_ms=250] [plain|loupe] [burst|apart]

#include "app/viewer/culling_viewer.h"
#include "app/viewer/loupe_view.h"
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

Jornada jornada_of(const std::vector<fs::path>& raws, int seconds_apart) {
  Jornada jornada = bench::bench_jornada(static_cast<int>(raws.size()), {});
  for (std::size_t i = 0; i < raws.size(); ++i) {
    jornada.photos[i].path = raws[i];
    jornada.photos[i].dt = jornada.photos[0].dt + std::chrono::seconds(seconds_apart * static_cast<int>(i));
  }
  return jornada;
}

// CPU seconds used so far by this process, or by its children that have ended.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::size_t cached_count(const PreviewLoader& loader, const Jornada& jornada) {
  return static_cast<std::size_t>(std::count_if(jornada.photos.begin(), jornada.photos.end(),
                                                [&](const PhotoFile& p) { return loader.cached(p.path); }));
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const int step_ms = argc > 2 ? std::atoi(argv[2]) : 250;
  const bool in_loupe = argc > 3 && std::string(argv[3]) == "loupe";
  const int seconds_apart = argc > 4 && std::string(argv[4]) == "apart" ? 3 : 1;
  if (!bench::can_make_raw_cards()) {
    std::puts("viewer_culling_uibench: needs exiftool and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  const Jornada card =
      jornada_of(bench::make_raw_card(scratch.path(), scratch.path() / "card", files).raws, seconds_apart);
  if (card.photos.empty()) {
    std::puts("viewer_culling_uibench: exiftool could not write a preview into a template");
    return 1;
  }
  // The same raws under other names, for the loader's rate on its own.
  fs::create_directories(scratch.path() / "card2");
  std::vector<fs::path> copies;
  for (const auto& photo : card.photos) {
    copies.push_back(scratch.path() / "card2" / photo.path.filename());
    fs::create_hard_link(photo.path, copies.back());
  }
  const Jornada second_card = jornada_of(copies, seconds_apart);

  const double cpu_before = cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN);
  auto window = bench::scratch_window(scratch.path());
  Session& session = window->session();
  std::printf(
      "culling%s: %d raw files with 6000 x 4000 previews %s, a step every %d ms; %u cores, load %.1f\n",
      in_loupe ? " in the loupe" : "", files,
      seconds_apart == 1 ? "a second apart (one burst, measured)" : "three seconds apart (no burst)", step_ms,
      std::thread::hardware_concurrency(), bench::load_average());

  // The loader starts with the first viewer, as in the application.
  QElapsedTimer clock;
  clock.start();
  auto* viewer = new CullingViewer(
      window.get(), session, card, [] { return QString(); }, scratch.path(), 0);
  viewer->show();
  auto* label = viewer->findChild<QLabel*>(QStringLiteral("img_label"));
  auto* loupe = viewer->findChild<LoupeView*>(QStringLiteral("loupe"));
  if (in_loupe) {
    bench::run_events_until([&] { return !viewer->base_img().isNull(); });
    bench::press(viewer, Qt::Key_Z);
    bench::run_events_until([&] { return loupe->has_picture(); });
  }
  std::vector<int> waited;  // the steps that found their photo not ready
  for (int step = 1; step < files; ++step) {
    bench::run_events_for(step_ms);
    bench::press(viewer, Qt::Key_Right);
    const bool ready = in_loupe ? loupe->isVisible() && loupe->has_picture()
                                : label->text() != QStringLiteral("Cargando preview…");
    if (!ready) waited.push_back(step);
  }
  const double peak_mb = bench::peak_memory_mb();
  bench::run_events_until([&] { return cached_count(session.loader(), card) == card.photos.size(); });
  const double run_seconds = clock.nsecsElapsed() / 1e9;
  viewer->close();

  // Every photo of another card queued at once, as fast as the loader goes.
  clock.start();
  session.loader().prefetch([&] {
    std::vector<fs::path> all;
    for (const auto& photo : second_card.photos) all.push_back(photo.path);
    return all;
  }());
  bench::run_events_until([&] { return cached_count(session.loader(), second_card) == second_card.photos.size(); });
  const double burst_seconds = clock.nsecsElapsed() / 1e9;

  // The window goes with its loader, whose exiftool processes end with it:
  // their CPU time then counts among the children's.
  window.reset();
  const double cpu_per_photo = (cpu_seconds(RUSAGE_SELF) + cpu_seconds(RUSAGE_CHILDREN) - cpu_before) / (2.0 * files);

  const long late = std::count_if(waited.begin(), waited.end(), [](int step) { return step > 2; });
  std::printf("steps that found %s: %zu of %d", in_loupe ? "no loupe picture" : "\"Cargando preview…\"", waited.size(),
              files - 1);
  for (std::size_t i = 0; i < waited.size() && i < 20; ++i) std::printf("%s%d", i ? ", " : " (steps ", waited[i]);
  std::printf("%s\n", waited.empty() ? "" : ")");
  std::printf("after the first two steps: %ld (goal 0)\n", late);
  if (in_loupe) std::printf("peak resident size while culling: %.0f MB (goal < 500)\n", peak_mb);
  std::printf("loader during the run: %.1f photos/s (%d photos in %.1f s, paced by the culler)\n", files / run_seconds,
              files, run_seconds);
  std::printf("loader with all %d queued at once: %.1f photos/s; load %.1f\n", files, files / burst_seconds,
              bench::load_average());
  std::printf(
      "CPU per photo, viewer and loader with its exiftool: %.0f ms, so at most %.1f photos/s on %u idle "
      "cores\n",
      cpu_per_photo * 1e3, std::thread::hardware_concurrency() / cpu_per_photo, std::thread::hardware_concurrency());
  return 0;
}
