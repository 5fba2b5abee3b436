/*
 * Runs photo copies on a background thread, from the checks that may refuse a run to the message
 * that ends it. Both entry points take the same path on the calling thread: refuse when busy or
 * when a disk is unplugged, enter the busy state, log the first line, then move the inputs into a
 * jthread. There the copier reports each photo through a callback that feeds the meter, the
 * session's queue and the mark of the unfinished run. Both kinds of run finish in _end, whose
 * closure goes through the queue to clear the running flag, emit the signal and call the
 * follow-up.
 */
#include "app/services/copy_runner.h"

#include "app/services/copy_report.h"
#include "app/services/run_history.h"
#include "app/services/unfinished_copy.h"
#include "app/ui/path_text.h"
#include "app/services/session.h"
#include "core/base/format.h"
#include "core/card/volume_check.h"
#include "core/copy/archive_check.h"
#include "core/copy/folder_identity.h"

#include <numeric>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

using Clock = CopyMeter::Clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A run of jornadas reports the sum of its jornadas' stats.
void add_to(CopyStats& run, const CopyStats& part) {
  // dest_dir is not merged: the caller sets it once for the whole run.
  run.total += part.total;
  run.copiados += part.copiados;
  run.saltados += part.saltados;
  run.errores.insert(run.errores.end(), part.errores.begin(), part.errores.end());
  run.bytes_copiados += part.bytes_copiados;
  // One cancelled part marks the sum for good, whatever the other parts say.
  run.cancelado = run.cancelado || part.cancelado;
  run.copied_paths.insert(run.copied_paths.end(), part.copied_paths.begin(), part.copied_paths.end());
  run.verificados += part.verificados;
}

}  // namespace

QString disk_not_connected(const fs::path& folder) {
  return QStringLiteral("El disco de %1 no está conectado.").arg(to_qstring(folder));
}

CopyRunner::CopyRunner(Session& session) : _session(session) {}

// The jthread asks its run to stop, which abandons the file in hand, and joins.
CopyRunner::~CopyRunner() = default;

bool CopyRunner::busy() const { return _session.busy(); }

bool CopyRunner::refuse_while_busy() {
  if (!busy()) return false;
  _session.log(QStringLiteral("Ya hay una copia en curso, esperá a que termine."));
  return true;
}

// This only leaves a request with the session and waits for nothing: the run stays under way until
// its "done" is handled.
void CopyRunner::cancel() {
  _session.request_cancel();
  _session.log(QStringLiteral("⏹ Cancelando…"));
}

bool CopyRunner::start_jornadas(std::vector<Jornada> grupos, std::vector<QString> nombres, fs::path dst,
                                CardScan card) {
  if (refuse_while_busy()) return false;
  // The order of the roots carries meaning to the end of the run: the destination is first and the
  // backup second, and the stats are read back in that order, front() for the destination and [1]
  // for the backup.
  std::vector<fs::path> roots{dst};
  if (auto backup = backup_root_for(dst)) roots.push_back(std::move(*backup));
  if (_refuse_unplugged(roots)) return false;
  _session.set_busy(true);
  _running = true;
  // Every name is resolved and remembered (and the settings saved) before a
  // single file moves, so a cancelled or crashed run still knows them.
  std::vector<std::string> names;
  names.reserve(grupos.size());
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    // nombres may be shorter than grupos. A jornada without an entry counts as left blank, which
    // lets resolve_event_name fall back on a remembered name.
    const QString typed = i < nombres.size() ? nombres[i] : QString();
    names.push_back(_session.event_names().resolve_event_name(grupos[i], typed, dst).toStdString());
  }
  // Each photo counts once, however many destinations it goes to: jornadas of 120 and 80 photos
  // give 200 with or without a backup.
  const int total = std::accumulate(grupos.begin(), grupos.end(), 0,
                                    [](int sum, const Jornada& j) { return sum + static_cast<int>(j.count()); });
  RunLog log = _start_log(QStringLiteral("Copiando %1 a %2…")
                               .arg(QString::fromStdString(count_text(total, "foto", "fotos")), to_qstring(dst)));
  // The closure owns its inputs, since this function returns while the copy is still going. The
  // verify setting is read here, on the calling thread, so a change made during the run does not
  // affect it. Assigning over the previous run's jthread joins that thread first; its "done" has
  // already been handled, or the session would still be busy, so there is little left to wait for.
  _thread = std::jthread([this, grupos = std::move(grupos), names = std::move(names), roots = std::move(roots), total,
                          verify = _session.settings().verificar_copias(), card,
                          log = std::move(log)](std::stop_token stop) mutable {
    _copy_jornadas(stop, grupos, names, roots, total, verify, card, log);
  });
  return true;
}

bool CopyRunner::start(std::vector<PhotoFile> photos, fs::path dest_dir, std::function<void(const CopyStats&)> after,
                       std::optional<fs::path> backup_dir) {
  if (refuse_while_busy()) return false;
  std::vector<fs::path> dest_dirs{std::move(dest_dir)};
  if (backup_dir) dest_dirs.push_back(std::move(*backup_dir));
  if (_refuse_unplugged(dest_dirs)) return false;
  _session.set_busy(true);
  _running = true;
  // The line is built before the lambda's capture moves photos away, and it reads
  // dest_dirs.front() because dest_dir has already been moved from.
  RunLog log = _start_log(
      QStringLiteral("Copiando %1 a %2…")
          .arg(QString::fromStdString(count_text(static_cast<std::int64_t>(photos.size()), "foto", "fotos")),
               to_qstring(dest_dirs.front())));
  _thread = std::jthread([this, photos = std::move(photos), dest_dirs = std::move(dest_dirs), after = std::move(after),
                          verify = _session.settings().verificar_copias(),
                          log = std::move(log)](std::stop_token stop) mutable {
    _copy_photos(stop, photos, dest_dirs, verify, std::move(after), log);
  });
  return true;
}

RunLog CopyRunner::_start_log(const QString& first_line) {
  _session.log(first_line);
  return RunLog(_session.ui_queue(), history_file_for(_session.settings().file()), first_line);
}

bool CopyRunner::_refuse_unplugged(const std::vector<fs::path>& folders) {
  const VolumeSetup& volumes = _session.volumes();
  for (const fs::path& folder : folders) {
    // The first folder without its disk settles it, so a refusal logs one line even when both
    // disks are absent. A missing backup disk refuses the whole run, not just the backup.
    if (!unmounted_volume(folder, volumes.roots, volumes.mount_table)) continue;
    _session.log(QStringLiteral("⚠ ") + disk_not_connected(folder));
    return true;
  }
  return false;
}

std::optional<fs::path> CopyRunner::backup_root_for(const fs::path& dst) {
  const QString backup = _session.settings().destino_2().trimmed();
  if (backup.isEmpty()) return std::nullopt;
  if (!folders_overlap(dst, to_path(backup))) return to_path(backup);
  _session.log(QStringLiteral("⚠ La copia de seguridad tiene que estar en otra carpeta que el destino: "
                              "esta copia va solo al destino."));
  return std::nullopt;
}

void CopyRunner::_copy_jornadas(std::stop_token stop, const std::vector<Jornada>& grupos,
                                const std::vector<std::string>& names, const std::vector<fs::path>& roots, int total,
                                bool verify, const CardScan& card, RunLog& log) {
  CopyStats run;
  run.dest_dir = roots.front();
  // The int64_t{0} fixes the type of the sum: with a plain 0, accumulate would keep the bytes in
  // an int, too small for a few gigabytes.
  const std::int64_t bytes = std::accumulate(grupos.begin(), grupos.end(), std::int64_t{0},
                                             [](std::int64_t sum, const Jornada& j) { return sum + j.total_bytes(); });
  // One meter serves all the jornadas, so its speed and time left span the whole run. The photos
  // already in the archive are announced to it jornada by jornada, as each one starts.
  CopyMeter meter(bytes, Clock::now());
  CopyMark mark(unfinished_copy_file_for(_session.settings().file()), total);
  OutcomeTally tally(total);
  int base = 0;
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    // A cancel comes through the session and the end of the program through the stop token, so
    // both are asked before each jornada.
    if (_session.cancel_requested() || stop.stop_requested()) break;
    const Jornada& jornada = grupos[i];
    std::vector<fs::path> folders;
    for (const fs::path& root : roots) folders.push_back(archive_folder(jornada, root, names[i]));
    // Taken before _post_progress looks up what the folders already hold, so the time of that
    // lookup counts in the average speed.
    const auto started = Clock::now();
    const std::vector<CopyStats> stats = copy_jornada_to(
        jornada, roots, names[i], _post_progress(base, total, jornada.photos, folders, meter, mark, stop),
        &_session.cancel_event(), stop, verify);
    // Advances by the whole jornada, copied or not, so that the next one's positions follow on:
    // after 120 photos, position 1 is reported as 121.
    base += static_cast<int>(jornada.count());
    log.line(copy_report(stats.front(), seconds_since(started), stats.size() > 1 ? &stats[1] : nullptr));
    add_to(run, stats.front());
    tally.add(stats);
    // Asked after the block is logged and tallied, so the jornada in which the card stopped still
    // shows what was copied.
    if (const auto stopped_after = tally.card_stopped_after()) {
      log.line(card_stopped_line(*stopped_after));
      break;
    }
  }
  if (card.videos.count > 0) log.line(videos_line(card.videos));
  const CopyOutcome outcome = tally.outcome(_session.cancel_requested() || stop.stop_requested(), card);
  for (const QString& line : closing_lines(outcome)) log.line(line);
  _end(mark, stop, std::move(run), outcome, {}, log);
}

void CopyRunner::_copy_photos(std::stop_token stop, const std::vector<PhotoFile>& photos,
                              const std::vector<fs::path>& dest_dirs, bool verify,
                              std::function<void(const CopyStats&)> after, RunLog& log) {
  const int total = static_cast<int>(photos.size());
  const std::int64_t bytes = std::accumulate(photos.begin(), photos.end(), std::int64_t{0},
                                             [](std::int64_t sum, const PhotoFile& p) { return sum + p.size; });
  // The meter and the report share this start, which also precedes the lookup in _post_progress.
  const auto started = Clock::now();
  CopyMeter meter(bytes, started);
  CopyMark mark(unfinished_copy_file_for(_session.settings().file()), total);
  std::vector<CopyStats> stats =
      copy_photos_to(photos, dest_dirs, _post_progress(0, total, photos, dest_dirs, meter, mark, stop),
                     &_session.cancel_event(), stop, verify);
  log.line(copy_report(stats.front(), seconds_since(started), stats.size() > 1 ? &stats[1] : nullptr));
  OutcomeTally tally(total);
  tally.add(stats);
  if (const auto stopped_after = tally.card_stopped_after()) log.line(card_stopped_line(*stopped_after));
  // A list of photos comes without a card scan, so the outcome gets a default one.
  const CopyOutcome outcome = tally.outcome(_session.cancel_requested() || stop.stop_requested(), {});
  if (!outcome.cancelado && !outcome.clean())
    for (const QString& line : closing_lines(outcome)) log.line(line);
  // The stats are moved out last, once the report and the tally have read them.
  _end(mark, stop, std::move(stats.front()), outcome, std::move(after), log);
}

// The copier's per-file report as a "progress" message, offset by the photos
// of the jornadas already handled in this run, with the run's bytes. The
// photos every one of `folders` already holds are looked up first, by the copier's own
// skip rule (whose stats the copier then finds cached), so that the meter counts
// them as done but not as moved.
CopyProgress CopyRunner::_post_progress(int base, int total, const std::vector<PhotoFile>& photos,
                                        const std::vector<fs::path>& folders, CopyMeter& meter,
                                        CopyMark& mark, std::stop_token stop) {
  std::vector<bool> present = in_archive(photos, folders, stop);
  std::int64_t present_bytes = 0;
  for (std::size_t i = 0; i < photos.size(); ++i)
    if (present[i]) present_bytes += photos[i].size;
  meter.expect_present(present_bytes);
  // The callback holds references to photos, meter and mark, which belong to the calling copy
  // function, so it must not outlive the copier call it is passed to. Only present, base and total
  // are its own.
  return [&queue = _session.ui_queue(), &photos, &meter, &mark, present = std::move(present), base, total](
             int position, int, const std::string&) {
    // Positions count from 1 within the jornada, and the vectors from 0.
    const auto index = static_cast<std::size_t>(position - 1);
    const ByteProgress bytes = meter.handled(photos[index].size, !present[index], Clock::now());
    queue.progress(base + position, total, bytes);
    mark.handled(base + position);
  };
}

// The run's mark goes unless the program is exiting in its middle; then the
// "done" ends the busy state and hands the run over.
void CopyRunner::_end(CopyMark& mark, const std::stop_token& stop, CopyStats stats, const CopyOutcome& outcome,
                      std::function<void(const CopyStats&)> after, const RunLog& log) {
  log.keep();
  // The runner's destructor sets this token, while cancel() goes through the session. A cancelled
  // run therefore ends its mark just as a completed one does.
  if (stop.stop_requested())
    mark.left_unfinished();
  else
    mark.ended();
  // The closure owns the stats and the outcome because the copy function will have returned when
  // it runs. It runs on the UI thread, so _running needs no lock, and the flag is cleared first so
  // that a slot of finished() already sees running() as false. The follow-up comes after the
  // signal.
  _session.ui_queue().done([this, stats = std::move(stats), outcome, after = std::move(after)] {
    _running = false;
    emit finished(stats, outcome);
    if (after && !stats.cancelado) after(stats);
  });
  _session.poll_soon();  // the user is waiting for the end of the run
}

}  // namespace quenlix
