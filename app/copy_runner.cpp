/*
 * Runs one copy at a time on a worker thread and reports back through the session. Both start
 * methods refuse while the session is busy, mark it busy, and move their input into a new thread.
 * The worker copies, puts progress and report texts in the UI queue, and ends with a done message
 * whose action emits finished and runs the caller's callback. Two signals can end a run early: the
 * session's cancel flag, requested by cancel(), and the thread's stop token, raised when the
 * runner is destroyed.
 */
#include "app/copy_runner.h"

#include "app/copy_report.h"
#include "app/path_text.h"
#include "app/session.h"

#include <numeric>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// A run of jornadas reports the sum of its jornadas' stats.
void add_to(CopyStats& run, const CopyStats& part) {
  run.total += part.total;
  run.copiados += part.copiados;
  run.saltados += part.saltados;
  run.errores.insert(run.errores.end(), part.errores.begin(), part.errores.end());
  run.bytes_copiados += part.bytes_copiados;
  run.cancelado = run.cancelado || part.cancelado;
  run.copied_paths.insert(run.copied_paths.end(), part.copied_paths.begin(), part.copied_paths.end());
  run.verificados += part.verificados;
}

}  // namespace

CopyRunner::CopyRunner(Session& session) : _session(session) {}

// The jthread asks its run to stop, which abandons the file in hand, and joins.
CopyRunner::~CopyRunner() = default;

bool CopyRunner::busy() const { return _session.busy(); }

bool CopyRunner::refuse_while_busy() {
  if (!busy()) return false;
  _session.log(QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  return true;
}

void CopyRunner::cancel() {
  _session.request_cancel();
  _session.log(QStringLiteral("⏹ Cancelando…"));
}

bool CopyRunner::start_jornadas(std::vector<Jornada> grupos, std::vector<QString> nombres, fs::path dst,
                                bool card_read_errors) {
  if (refuse_while_busy()) return false;
  _session.set_busy(true);
  // Every name is resolved and remembered (and the settings saved) before a
  // single file moves, so a cancelled or crashed run still knows them.
  std::vector<std::string> names;
  names.reserve(grupos.size());
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    // A missing name counts as an empty one, so `nombres` may be shorter than `grupos`.
    const QString typed = i < nombres.size() ? nombres[i] : QString();
    names.push_back(_session.event_names().resolve_event_name(grupos[i], typed, dst).toStdString());
  }
  const int total = std::accumulate(grupos.begin(), grupos.end(), 0,
                                    [](int sum, const Jornada& j) { return sum + static_cast<int>(j.count()); });
  // Logged before the lambda below moves `dst` away.
  _session.log(QStringLiteral("Copiando %1 fotos a %2…").arg(total).arg(to_qstring(dst)));
  // Assigning to _thread first stops and joins the thread of the previous run. The verify setting
  // is read here, on the calling thread, so a change made during the run has no effect on it.
  _thread = std::jthread([this, grupos = std::move(grupos), names = std::move(names), dst = std::move(dst), total,
                          verify = _session.settings().verificar_copias(), card_read_errors](std::stop_token stop) {
    _copy_jornadas(stop, grupos, names, dst, total, verify, card_read_errors);
  });
  return true;
}

bool CopyRunner::start(std::vector<PhotoFile> photos, fs::path dest_dir, std::function<void(const CopyStats&)> after) {
  if (refuse_while_busy()) return false;
  _session.set_busy(true);
  _session.log(QStringLiteral("Copiando %1 fotos a %2…").arg(photos.size()).arg(to_qstring(dest_dir)));
  _thread = std::jthread([this, photos = std::move(photos), dest_dir = std::move(dest_dir), after = std::move(after),
                          verify = _session.settings().verificar_copias()](std::stop_token stop) mutable {
    _copy_photos(stop, photos, dest_dir, verify, std::move(after));
  });
  return true;
}

void CopyRunner::_copy_jornadas(std::stop_token stop, const std::vector<Jornada>& grupos,
                                const std::vector<std::string>& names, const fs::path& dst, int total,
                                bool verify, bool card_read_errors) {
  CopyStats run;
  run.dest_dir = dst;
  int base = 0;
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    if (_session.cancel_requested() || stop.stop_requested()) break;
    const CopyStats stats =
        copy_jornada(grupos[i], dst, names[i], _post_progress(base, total), &_session.cancel_event(), stop, verify);
    // Counts the whole jornada, skipped and failed photos included, so the bar keeps its place.
    // With jornadas of 40 and 60 photos, position 10 in the second is posted as 50 of 100.
    base += static_cast<int>(grupos[i].count());
    _session.ui_queue().log(copy_report(stats));
    add_to(run, stats);
  }
  const QString listo = card_read_errors ? LISTO_CARD_READ_ERRORS : QStringLiteral("✅ Listo.");
  // A cancelled run says so even when the card had read errors.
  _session.ui_queue().log(_session.cancel_requested() ? QStringLiteral("⏹ Cancelado.") : listo);
  _post_done(std::move(run), {});
}

void CopyRunner::_copy_photos(std::stop_token stop, const std::vector<PhotoFile>& photos, const fs::path& dest_dir,
                              bool verify, std::function<void(const CopyStats&)> after) {
  const int total = static_cast<int>(photos.size());
  CopyStats stats = copy_photos(photos, dest_dir, _post_progress(0, total), &_session.cancel_event(), stop, verify);
  _session.ui_queue().log(copy_report(stats));
  _post_done(std::move(stats), std::move(after));
}

// The copier's per-file report as a "progress" message, offset by the photos
// of the jornadas already handled in this run.
CopyProgress CopyRunner::_post_progress(int base, int total) {
  // The queue is captured by reference, so the session must outlive the run. The copier's own
  // total and file name are ignored in favour of the run's total.
  return [&queue = _session.ui_queue(), base, total](int position, int, const std::string&) {
    queue.progress(base + position, total);
  };
}

void CopyRunner::_post_done(CopyStats stats, std::function<void(const CopyStats&)> after) {
  // The action runs when the queue is drained, not on this thread. `after` follows finished and is
  // skipped for a cancelled run, but a run that had errors still gets it.
  _session.ui_queue().done([this, stats = std::move(stats), after = std::move(after)] {
    emit finished(stats);
    if (after && !stats.cancelado) after(stats);
  });
  _session.poll_soon();  // the user is waiting for the end of the run
}

}  // namespace quenlix
