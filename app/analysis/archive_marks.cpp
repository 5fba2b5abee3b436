/*
 * Counts on a background thread how many of a row's photos are archived, and words the count for
 * display. Requests enter a mutex-guarded queue on the caller's thread; the loop takes one, looks
 * it up unlocked and passes the count to the callback.
 */
#include "app/analysis/archive_marks.h"

#include "core/copy/archive_check.h"

#include <algorithm>

namespace quenlix {

QString archive_mark(std::size_t present, std::size_t count) {
  if (present == 0) return {};
  if (present == count) return QStringLiteral("✓ en el archivo");
  return QStringLiteral("◐ %1 de %2 en el archivo").arg(present).arg(count);
}

ArchiveChecker::ArchiveChecker(Answer answer)
    : _answer(std::move(answer)), _thread([this](std::stop_token stop) { _run(std::move(stop)); }) {}

// The jthread asks its loop to stop, which also cuts a lookup short, and joins.
ArchiveChecker::~ArchiveChecker() = default;

void ArchiveChecker::check(std::size_t row, std::uint64_t ticket, const std::vector<PhotoFile>& photos,
                           std::vector<std::filesystem::path> folders) {
  {
    std::lock_guard hold(_mutex);
    Request request{row, ticket, &photos, std::move(folders)};
    // Finds only requests still waiting. One already taken by the loop finishes, and its older
    // ticket tells the receiver to ignore it.
    const auto queued = std::find_if(_queue.begin(), _queue.end(), [row](const Request& r) { return r.row == row; });
    if (queued != _queue.end())
      *queued = std::move(request);
    else
      _queue.push_back(std::move(request));
  }
  _wake.notify_one();
}

void ArchiveChecker::_run(std::stop_token stop) {
  for (;;) {
    Request request;
    {
      std::unique_lock lock(_mutex);
      if (!_wake.wait(lock, stop, [&] { return !_queue.empty(); })) return;
      request = std::move(_queue.front());
      _queue.pop_front();
    }
    const std::vector<bool> present = in_archive(*request.photos, request.folders, stop);
    // A wait that ends by a stop can still yield a queued request, so a count cut short is
    // discarded here.
    if (stop.stop_requested()) return;
    _answer(request.row, request.ticket, static_cast<std::size_t>(std::count(present.begin(), present.end(), true)));
  }
}

}  // namespace quenlix
