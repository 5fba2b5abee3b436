/*
 * Counts a card's photos, finds the latest file time and words the result as a log line. A wrapper
 * around the caller's folder reader carries the stop request into the scanner's walk, and the loop
 * over the files found checks the same token.
 */
#include "app/services/card_summary.h"

#include "app/ui/path_text.h"
#include "core/base/format.h"
#include "core/card/scanner.h"

#include <algorithm>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// Lists folders through `inner` until a stop is requested, then as if each
// were at its end.
class StoppableReader : public FolderReader {
 public:
  StoppableReader(FolderReader& inner, std::stop_token stop) : _inner(inner), _stop(std::move(stop)) {}
  DIR* open(const char* folder) override { return _inner.open(folder); }
  // A null entry reads as the end of the folder, so the walk winds down by its normal path.
  const dirent* next(DIR* dir) override { return _stop.stop_requested() ? nullptr : _inner.next(dir); }
  void close(DIR* dir) override { _inner.close(dir); }

 private:
  FolderReader& _inner;
  std::stop_token _stop;
};

QString day_month(DateTime dt) {
  const DateParts d = parts_of(dt);
  return QString::fromStdString(two_digits(d.day) + "/" + two_digits(d.month));
}

}  // namespace

CardSummary summarize_card(const fs::path& card, std::stop_token stop, FolderReader& inner) {
  StoppableReader reader(inner, stop);
  std::vector<ReadError> unreadable;
  CardSummary summary;
  const std::vector<fs::path> files = find_photo_files(card, &unreadable, reader);
  summary.read_whole = unreadable.empty();
  for (const fs::path& file : files) {
    if (stop.stop_requested()) break;
    const auto stamp = stat_photo(file);
    // A file whose details cannot be read, perhaps gone since the listing, is left out of the
    // count.
    if (!stamp) continue;
    ++summary.photos;
    summary.last = summary.last ? std::max(*summary.last, stamp->mtime) : stamp->mtime;
  }
  return summary;
}

QString card_connected_line(const fs::path& card) {
  return QStringLiteral("💾 Tarjeta conectada: ") + to_qstring(card.filename());
}

QString card_connected_line(const fs::path& card, const CardSummary& summary) {
  const QString name = card_connected_line(card);
  // Tested first, so a card whose folders could not be listed is not reported as having no photos.
  if (!summary.read_whole) return name + QStringLiteral(" · no pude leerla entera.");
  // `last` is set with the first counted photo, so it is safe to read below this line.
  if (!summary.last) return name + QStringLiteral(" · sin fotos.");
  if (summary.photos == 1) return name + QStringLiteral(" · 1 foto, del %1.").arg(day_month(*summary.last));
  return name + QStringLiteral(" · %1 fotos, la última del %2.").arg(summary.photos).arg(day_month(*summary.last));
}

}  // namespace quenlix
