// From the press of "Analizar la tarjeta" to the analysis window shown, for
// 20,000 JPEG files in 300 jornadas, against find_photo_files + scan_fast +
// group_jornadas alone on the same folder; then on to every row's archive
// mark painted, against an archive on the same disk that holds a third of
// the jornadas whole and a third in half.
// Usage: analyze_uibench [--with-exiftool [--exiftool-only]] [files] [jornadas]
// Without --with-exiftool the window finds no exiftool, so neither the EXIF
// pass nor preview extraction competes with the window for the CPU. With it
// (and the quenlix-exif helper of this build), the run goes on to the EXIF
// grouping settled: the pass's verdict in the log. Each photo carries its
// file time as its EXIF capture time, so the verdict is the confirmation.
// --exiftool-only hides the helper, so exiftool dates every file, as before
// the helper: run it beside the plain --with-exiftool for old and new.

#include "app/analysis/analysis_window.h"
#include "app/ui/path_text.h"
#include "bench/bench_util.h"
#include "bench/uibench_util.h"
#include "core/copy/archive_check.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <QBuffer>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

using namespace quenlix;
namespace fs = std::filesystem;

namespace {

// Notes when the analysis window is first painted: the moment the user sees it.
class FirstPaint : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window()->windowTitle() == QStringLiteral("Análisis de tarjeta completa"))
      painted = true;
    return false;
  }
};

// The local wall-clock time of `t` as EXIF writes it.
std::string exif_time(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[20];
  std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &local);
  return text;
}

std::string small_jpeg() {
  QImage image(160, 107, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y * 2, 128));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 85);
  return bytes.toStdString();
}

// Hard links into `archive` of every photo of a third of the jornadas and
// of half the photos of another third, where a copy without a name would put
// them; the number of photos linked.
std::size_t fill_archive(const fs::path& archive, const std::vector<Jornada>& jornadas) {
  std::size_t linked = 0;
  for (std::size_t j = 0; j < jornadas.size(); ++j) {
    const auto& photos = jornadas[j].photos;
    const std::size_t count = j % 3 == 0 ? photos.size() : j % 3 == 1 ? photos.size() / 2 : 0;
    const fs::path day = archive_folder(jornadas[j], archive, "");
    if (count > 0) fs::create_directories(day);
    for (std::size_t i = 0; i < count; ++i) fs::create_hard_link(photos[i].path, day / photos[i].path.filename());
    linked += count;
  }
  return linked;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool with_exiftool = argc > arg && std::strcmp(argv[arg], "--with-exiftool") == 0;
  if (with_exiftool) ++arg;
  const bool exiftool_only = with_exiftool && argc > arg && std::strcmp(argv[arg], "--exiftool-only") == 0;
  if (exiftool_only) ++arg;
  const int files = argc > arg ? std::atoi(argv[arg]) : 20000;
  const int jornadas = argc > arg + 1 ? std::atoi(argv[arg + 1]) : 300;

  auto application = bench::offscreen_application(argc, argv);
  const bench::ScratchDir scratch("quenlix_bench_");

  const fs::path card = scratch.path() / "card";
  const std::string jpeg = small_jpeg();
  const auto first = std::chrono::system_clock::now() - std::chrono::days(jornadas + 1);
  for (int i = 0; i < files; ++i) {
    const int jornada = static_cast<int>(static_cast<long long>(i) * jornadas / files);
    const auto taken = first + std::chrono::days(jornada) + std::chrono::seconds(30 * i);
    bench::write_photo(card, i, bench::with_capture_time(jpeg, exif_time(taken)), taken);
  }
  std::size_t groups = 0;
  const auto list_date_group = [&] { groups = group_jornadas(scan_fast(find_photo_files(card))).size(); };
  list_date_group();
  std::printf("analyze: %d JPEG files in %zu jornadas, exiftool %s, quenlix-exif %s\n", files, groups,
              with_exiftool ? "on the PATH" : "hidden", with_exiftool && !exiftool_only ? "of this build" : "hidden");
  const fs::path archive = scratch.path() / "archive";
  const std::size_t archived = fill_archive(archive, group_jornadas(scan_fast(find_photo_files(card))));
  std::printf("archive: %zu of the photos, on the same disk\n", archived);

  ExiftoolLocator no_exiftool = [] { return std::optional<fs::path>(); };
  const ExiftoolLocator exif_helper = [] { return std::optional<fs::path>(QUENLIX_EXIF_HELPER); };
  auto window = bench::scratch_window(scratch.path(), with_exiftool ? ExiftoolLocator{} : no_exiftool,
                                      with_exiftool && !exiftool_only ? exif_helper : no_exiftool);
  window->findChild<QComboBox*>(QStringLiteral("tarjeta"))->setEditText(to_qstring(card));
  window->findChild<QLineEdit*>(QStringLiteral("destino"))->setText(to_qstring(archive));
  const auto open_window = [&]() -> QWidget* {
    auto* analysis = window->findChild<AnalysisWindow*>();
    return analysis && analysis->isVisible() ? analysis : nullptr;
  };
  const auto close_window = [&] {
    if (QWidget* window = open_window()) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  FirstPaint first_paint;
  application->installEventFilter(&first_paint);
  // The EXIF pass's verdict is timed as its line reaches the log, which may
  // be while the rounds below still wait for the marks.
  QElapsedTimer since_press;
  double settled = -1;
  QString verdict;
  auto* log = window->findChild<QPlainTextEdit*>(QStringLiteral("log"));
  QObject::connect(log, &QPlainTextEdit::textChanged, log, [&] {
    // Each line ends in a line break: the last block is empty.
    const QString last = log->document()->lastBlock().previous().text();
    if (settled >= 0 || !(last.contains(QStringLiteral("agrupación")) || last.contains(QStringLiteral("fechas EXIF"))))
      return;
    settled = since_press.elapsed() / 1000.0;
    verdict = last;
  });
  // Alternating rounds, so both sides meet the same load on a shared machine.
  // With exiftool, one round: its EXIF pass would overlap the next rounds.
  // The application lists on a new thread; on Linux a new thread's first
  // allocations fault in fresh memory, so the peer is timed both ways.
  double peer = 1e9, peer_thread = 1e9, ours = 1e9, marks = 1e9, marks_after_shown = 1e9;
  for (int round = 0; round < (with_exiftool ? 1 : 5); ++round) {
    peer = std::min(peer, bench::best_seconds(1, list_date_group));
    peer_thread = std::min(peer_thread, bench::best_seconds(1, [&] { std::thread(list_date_group).join(); }));
    const double shown = bench::best_seconds(1, [&] {
      since_press.start();
      window->mode_analizar();
      bench::run_events_until([&] { return first_paint.painted; });
    }, [&] {
      close_window();
      first_paint.painted = false;
      // The closed window's preview requests are still served: let them
      // finish, so each round starts from a quiet loader as the first does.
      std::this_thread::sleep_for(std::chrono::seconds(1));
    });
    ours = std::min(ours, shown);
    // Then on, in the same round: every mark answered, and the window painted with them.
    bench::run_events_until([&] {
      const auto* analysis = static_cast<AnalysisWindow*>(open_window());
      return analysis && analysis->marks_current();
    });
    static_cast<QWidget*>(open_window())->repaint();
    marks = std::min(marks, since_press.elapsed() / 1000.0);
    marks_after_shown = std::min(marks_after_shown, since_press.elapsed() / 1000.0 - shown);
  }
  application->removeEventFilter(&first_paint);
  close_window();
  bench::report("press of Analizar to window shown vs listing + dating + grouping", ours, peer, 1.3);
  bench::report("the same, the peer on a new thread", ours, peer_thread, 1.3);
  std::printf("all marks painted: %.2f s after the press, %.2f s after the window was shown (goal ≤ 2 s)\n", marks,
              marks_after_shown);
  if (with_exiftool) {  // the end of the EXIF pass: its verification line
    bench::run_events_until([&] { return settled >= 0; });
    std::printf("EXIF grouping settled: %.2f s after the press (%s); load %.2f\n", settled,
                verdict.toStdString().c_str(), bench::load_average());
  }
  return 0;
}
