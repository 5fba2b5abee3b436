// The photographer's first look at a fresh card: from the press of
// "Analizar la tarjeta" on a card of raw files with 6000 × 4000 previews,
// nothing cached, to every strip thumbnail of the analysis window's first
// screen painted. Each round is a new main window with its own preview
// cache, so no preview is cached, as when a card goes in. Two starts:
// "cold", the loader made at the press; and "as launched", the loader made
// as the application makes it a second after its window opens, with the
// press two seconds later.
//
//   build/bench/analyze_strips_uibench [files=60] [rounds=3]

#include "app/analysis/analysis_window.h"
#include "app/ui/path_text.h"
#include "app/analysis/thumb_strip.h"
#include "bench/bench_util.h"
#include "bench/preview_bench_data.h"
#include "bench/uibench_util.h"
#include "bench/viewer_bench.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

AnalysisWindow* shown_analysis(const MainWindow& window) {
  auto* analysis = window.findChild<AnalysisWindow*>();
  return analysis && analysis->isVisible() ? analysis : nullptr;
}

// The strips of the window's first screen: those some part of which shows.
std::vector<ThumbStrip*> first_screen_strips(const AnalysisWindow& analysis) {
  std::vector<ThumbStrip*> strips;
  for (auto* strip : analysis.findChildren<ThumbStrip*>())
    if (strip->isVisible() && !strip->visibleRegion().isEmpty()) strips.push_back(strip);
  return strips;
}

bool every_cell_has_its_preview(const std::vector<ThumbStrip*>& strips) {
  if (strips.empty()) return false;
  for (const auto* strip : strips)
    for (std::size_t cell = 0; cell < strip->cell_count(); ++cell)
      if (!strip->has_preview(cell)) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 60;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (!bench::can_make_raw_cards()) {
    std::puts("analyze_strips_uibench: needs exiftool and ../shared/fixtures/raw-templates; skipped");
    return 0;
  }
  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");
  const fs::path card = scratch.path() / "card";
  if (bench::make_raw_card(scratch.path(), card / "DCIM" / "100NIKON", files).raws.empty()) {
    std::puts("analyze_strips_uibench: exiftool could not write a preview into a template");
    return 1;
  }
  std::printf("first strips: %d raw files with 6000 x 4000 previews, nothing cached; %u cores\n", files,
              std::thread::hardware_concurrency());

  std::vector<double> seconds[2];
  for (int round = 0; round < 2 * rounds; ++round) {
    const bool launched = round % 2 == 1;
    const fs::path home = scratch.path() / ("round" + std::to_string(round));
    fs::create_directories(home);
    auto window = bench::scratch_window(home);
    window->findChild<QComboBox*>(QStringLiteral("tarjeta"))->setEditText(to_qstring(card));
    window->findChild<QLineEdit*>(QStringLiteral("destino"))->setText(to_qstring(home / "archive"));
    if (launched) {
      bench::run_events_for(1000);
      window->session().loader();
      bench::run_events_for(2000);
    }
    const double load = bench::load_average();

    QElapsedTimer since_press;
    since_press.start();
    window->mode_analizar();
    std::vector<ThumbStrip*> strips;
    std::size_t cells = 0;
    bench::run_events_until([&] {
      const AnalysisWindow* analysis = shown_analysis(*window);
      if (!analysis) return false;
      strips = first_screen_strips(*analysis);
      return every_cell_has_its_preview(strips);
    });
    for (auto* strip : strips) {
      strip->repaint();
      cells += strip->cell_count();
    }
    seconds[launched].push_back(since_press.nsecsElapsed() / 1e9);
    std::printf("round %d, %s: %zu strips, %zu thumbnails painted %.2f s after the press; load %.1f\n", round / 2 + 1,
                launched ? "as launched" : "cold", strips.size(), cells, seconds[launched].back(), load);
    // The EXIF pass ends (its verification line) before the window goes,
    // so the next round starts on a machine as quiet as this one did.
    const auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("log"));
    bench::run_events_until([&] { return log->toPlainText().contains(QStringLiteral("agrupación")); });
  }
  for (const bool launched : {false, true}) {
    auto& times = seconds[launched];
    std::sort(times.begin(), times.end());
    std::printf("press of Analizar to the first screen's thumbnails painted, %s: median %.2f s, best %.2f s (goal ≤ 1.0 s)\n",
                launched ? "as launched" : "cold loader", times[times.size() / 2], times.front());
  }
  return 0;
}
