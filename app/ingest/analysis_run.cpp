#include "app/ingest/analysis_run.h"

#include "app/ingest/card_read_warning.h"
#include "app/ui/path_text.h"
#include "app/services/session.h"
#include "core/base/format.h"
#include "core/base/paths.h"
#include "core/card/exif.h"

#include <algorithm>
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

// On two cores exiftool's runs of the EXIF pass and the window's first
// previews compete for the same CPU; the photographer is looking at the
// previews, so they go first, as long as that takes no more than these
// bounds. The EXIF helper's pass is cheap (some 50 ms of CPU per thousand
// photos) and quenlix-exif runs at a lower priority, taking only what the
// window leaves: it starts at once, so a card's true jornadas come within
// seconds while the window loads.
constexpr std::chrono::seconds WINDOW_WAIT{5};
constexpr std::chrono::seconds FIRST_PREVIEWS_WAIT{5};

}  // namespace

AnalysisRun::AnalysisRun(Session& session, ShowWindow show_window, ExifHelperLocator locate_exif_helper,
                         FolderReader& folder_reader)
    : _session(session),
      _show_window(std::move(show_window)),
      _locate_exif_helper(std::move(locate_exif_helper)),
      _folder_reader(folder_reader) {}

void AnalysisRun::start(const fs::path& src, const fs::path& dst, double gap_hours) {
  _session.set_busy(true);
  _session.log(QStringLiteral("Analizando %1…").arg(to_qstring(src)));
  // The window's previews need the loader's exiftool processes, which take
  // a while to start: they start now, beside the scan.
  PreviewLoader& previews = _session.loader();
  _reading.push_back(src);
  _runs.start([this, &previews, src, dst, gap_hours, self = std::weak_ptr(_self)](std::stop_token stop) {
    _run(stop, src, dst, gap_hours, previews);
    _session.ui_queue().call([self, src] {
      const auto run = self.lock();
      if (!run) return;
      AnalysisRun& analysis = **run;
      analysis._reading.erase(std::find(analysis._reading.begin(), analysis._reading.end(), src));
      if (analysis._on_ended) analysis._on_ended();
    });
  });
}

bool AnalysisRun::reads(const fs::path& folder) const {
  return std::any_of(_reading.begin(), _reading.end(), [&](const fs::path& src) { return is_within(src, folder); });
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
  // The stored EXIF dates serve only the very files they dated: each path,
  // size and modification time. Another card under the same volume name
  // with as many photos is another card.
  auto by_file_time = scan_fast(files, &unreadable);
  ExifCache::Files card_files = ExifCache::files_of(by_file_time);
  const std::string source_key = src.string();
  const ExifCache::List stored = _session.exif_cache().lookup(source_key, card_files);
  const bool from_cache = stored && !stored->empty();
  const auto exiftool = from_cache ? std::nullopt : _session.exiftool();
  const auto helper = from_cache ? std::nullopt : _locate_exif_helper();
  const bool exif_pass = exiftool || helper;
  auto grupos = from_cache ? group_jornadas(*stored, gap_hours) : group_jornadas(std::move(by_file_time), gap_hours);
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
  auto exif_dated = std::make_shared<const std::vector<PhotoFile>>(scan_exif(
      exiftool, files, [&](const std::string& text) { queue.log(QString::fromStdString(text)); }, EXIF_BATCH_FILES,
      EXIF_BATCH_TIMEOUT, stop, exif_workers(), helper,
      [&] { _wait_for_first_previews(previews, *shown_flag, stop); }));
  if (stop.stop_requested()) return;  // the program is exiting; the dates may be cut short
  // File times that stood in for every EXIF date would "match" the shown
  // grouping, and verify nothing.
  const auto exif_read = static_cast<std::size_t>(std::count_if(
      exif_dated->begin(), exif_dated->end(), [](const PhotoFile& p) { return p.dt_source == DateSource::exif; }));
  if (exif_read == 0) {
    queue.log(QStringLiteral("⚠ No pude leer las fechas EXIF: sigo con las fechas de archivo."));
    return;
  }
  if (exif_read < exif_dated->size())
    queue.log(QStringLiteral("⚠ Solo %1 de %2 fotos tienen fecha EXIF: las demás siguen con su fecha de archivo.")
                  .arg(exif_read)
                  .arg(exif_dated->size()));
  _session.exif_cache().store(source_key, std::move(card_files), exif_dated);
  if (firma(group_jornadas(*exif_dated, gap_hours)) == shown)
    queue.log(QStringLiteral("✓ Fechas EXIF verificadas: la agrupación coincide."));
  else
    queue.log(QStringLiteral(
        "⚠ El EXIF difiere de las fechas de archivo: cerrá y reabrí «Analizar» para ver la agrupación corregida "
        "(queda cacheada, abre al instante)."));
}

}  // namespace quenlix
