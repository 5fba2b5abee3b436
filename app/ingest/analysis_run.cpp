#include "app/ingest/analysis_run.h"

#include "app/ingest/card_read_warning.h"
#include "app/ui/path_text.h"
#include "app/services/session.h"
#include "core/base/format.h"
#include "core/card/exif.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Two groupings agree when they have the same jornadas, position by position,
// by photo count and first photo.
using Firma = std::vector<std::pair<std::size_t, fs::path>>;

Firma firma(const std::vector<Jornada>& grupos) {
  Firma signature;
  signature.reserve(grupos.size());
  for (const auto& jornada : grupos) signature.emplace_back(jornada.count(), jornada.photos.front().path);
  return signature;
}

// The photos dated for the first grouping: the cached EXIF dates, or the
// files' own. Returned by value, so the grouping takes them over instead of
// copying them. The EXIF pass reads `files` later; without it the paths move
// into the photos too. Each copy spared is fresh memory a new thread would
// fault in page by page while the user waits for the window.
std::vector<PhotoFile> first_dating(bool from_cache, const ExifCache::List& stored, std::vector<fs::path>& files,
                                    bool exif_pass, std::vector<ReadError>& unreadable) {
  if (from_cache) return *stored;
  if (exif_pass) return scan_fast(files, &unreadable);
  return scan_fast(std::move(files), &unreadable);
}

// On two cores the EXIF pass and the window's first previews compete for
// the same CPU; the photographer is looking at the previews, so they go
// first, as long as that takes no more than these bounds.
constexpr std::chrono::seconds WINDOW_WAIT{5};
constexpr std::chrono::seconds FIRST_PREVIEWS_WAIT{5};

}  // namespace

AnalysisRun::AnalysisRun(Session& session, ShowWindow show_window, FolderReader& folder_reader)
    : _session(session), _show_window(std::move(show_window)), _folder_reader(folder_reader) {}

void AnalysisRun::start(const fs::path& src, const fs::path& dst, double gap_hours) {
  _session.set_busy(true);
  _session.log(QStringLiteral("Analizando %1…").arg(to_qstring(src)));
  // The window's previews need the loader's exiftool processes, which take
  // a while to start: they start now, beside the scan.
  PreviewLoader& previews = _session.loader();
  _runs.start(
      [this, &previews, src, dst, gap_hours](std::stop_token stop) { _run(stop, src, dst, gap_hours, previews); });
}

void AnalysisRun::_wait_for_first_previews(PreviewLoader& previews, const std::atomic<bool>& shown,
                                           std::stop_token stop) {
  const auto deadline = std::chrono::steady_clock::now() + WINDOW_WAIT;
  while (!shown && !stop.stop_requested() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (shown) previews.wait_until_served(FIRST_PREVIEWS_WAIT, stop);
}

void AnalysisRun::_run(std::stop_token stop, const fs::path& src, const fs::path& dst, double gap_hours,
                       PreviewLoader& previews) {
  UiQueue& queue = _session.ui_queue();
  std::vector<ReadError> unreadable;
  CardScan card;
  auto files = find_photo_files(src, &unreadable, _folder_reader, &card.videos);
  if (files.empty()) {
    if (!unreadable.empty()) queue.log(card_read_warning(unreadable));
    queue.log(QStringLiteral("No se encontraron fotos en el origen."));
    queue.done();
    return;
  }
  // The same folder with the same number of photo files counts as unchanged.
  const std::string source_key = src.string();
  const ExifCache::List stored = _session.exif_cache().lookup(source_key);
  const bool from_cache = stored && !stored->empty() && stored->size() == files.size();
  const auto exiftool = from_cache ? std::nullopt : _session.exiftool();
  const bool exif_pass = exiftool.has_value();
  auto grupos = group_jornadas(first_dating(from_cache, stored, files, exif_pass, unreadable), gap_hours);
  card.read_errors = !unreadable.empty();
  if (card.read_errors) queue.log(card_read_warning(unreadable));

  std::size_t photo_count = 0;
  for (const auto& jornada : grupos) photo_count += jornada.count();
  queue.log(QStringLiteral("%1 → %2.").arg(
      QString::fromStdString(count_text(static_cast<std::int64_t>(photo_count), "foto", "fotos")),
      QString::fromStdString(count_text(static_cast<std::int64_t>(grupos.size()), "jornada", "jornadas"))));
  const Firma shown = firma(grupos);
  auto shown_flag = std::make_shared<std::atomic<bool>>(false);
  queue.done([this, grupos = std::move(grupos), dst, card, shown_flag]() mutable {
    _show_window(std::move(grupos), dst, card);
    *shown_flag = true;
  });
  _session.poll_soon();  // the user is waiting for this window

  if (!exif_pass || stop.stop_requested()) return;
  _wait_for_first_previews(previews, *shown_flag, stop);
  auto exif_dated = std::make_shared<const std::vector<PhotoFile>>(scan_exif(
      exiftool, files, [&](const std::string& text) { queue.log(QString::fromStdString(text)); }, EXIF_BATCH_FILES,
      EXIF_BATCH_TIMEOUT, stop));
  if (stop.stop_requested()) return;  // the program is exiting; the dates may be cut short
  _session.exif_cache().store(source_key, exif_dated);
  if (firma(group_jornadas(*exif_dated, gap_hours)) == shown)
    queue.log(QStringLiteral("✓ Fechas EXIF verificadas: la agrupación coincide."));
  else
    queue.log(QStringLiteral(
        "⚠ El EXIF difiere de las fechas de archivo: cerrá y reabrí «Analizar» para ver la agrupación corregida "
        "(queda cacheada, abre al instante)."));
}

}  // namespace quenlix
