#pragma once
// One copy run at a time, on a thread of its own: whole jornadas into their
// day folders, or a list of photos into one folder.

#include "app/services/copy_meter.h"
#include "app/services/copy_report.h"
#include "app/services/run_history.h"
#include "core/base/mount_table.h"
#include "core/copy/copier.h"
#include "core/copy/copy_outcome.h"
#include "core/card/jornadas.h"
#include "core/card/scanner.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace quenlix {

class CopyMark;
class Session;

// Where removable disks are mounted: the volume roots and the mount table
// (core/card/volume_check.h).
struct VolumeSetup {
  std::vector<std::filesystem::path> roots = default_volume_roots();
  std::filesystem::path mount_table = MOUNT_TABLE;
};

// "El disco de {path} no está conectado.": the box or log line for a
// destination whose disk is not mounted.
QString disk_not_connected(const std::filesystem::path& folder);

// The busy rule: a run enters the session's busy state when it starts, and
// its last message, a "done", ends it; a start while the session is busy is
// refused. The run reports through the session's queue: a "progress" after
// every photo (with the run's bytes, speed and time left), one "log" per copy-result block, then the "done". Every run
// reads verificar_copias as it starts and has each copy verified, or not,
// accordingly: Fast Ingest, the analysis window and the viewers' selection
// all copy through here. A run of jornadas also reads destino_2 as it
// starts and, when set, copies each photo into the same day folder under
// that root too, from one read of the card; its result blocks then hold one
// counts line per destination. Only the first destination's stats reach
// `finished` and the follow-ups (Lightroom, the resume mark); the outcome
// that `finished` carries covers every destination.
//
// When the card stops answering, the run stops there: the log says after
// how many photos, and no further jornada starts. While a run is under way
// it keeps a mark beside config.json (app/services/unfinished_copy.h).
// Its log lines, from the first to the last, are appended to
// historial.log beside config.json as it ends (app/services/run_history.h).
//
// A run whose destination, or backup, lies on a volume whose disk is not
// mounted is refused with "⚠ " and disk_not_connected() in the log: nothing
// is made there. The main window's start check says so in a box first; this
// guards the runs that come without one (a viewer's copy).
class CopyRunner : public QObject {
  Q_OBJECT
 public:
  explicit CopyRunner(Session& session);
  // Stops a run in the middle of the file it is writing (that file's hidden
  // temporary file is removed) and waits for its thread.
  ~CopyRunner() override;

  bool busy() const;
  // A copy run is under way: started, and its "done" not yet handled.
  bool running() const { return _running; }

  // While the session is busy: logs "Ya hay una copia en curso, esperá a que
  // termine." and returns true. Callers that must not start anything (not
  // even remember a name) ask this first.
  bool refuse_while_busy();

  // Copies each jornada into its day folder under dst, the i-th named by
  // nombres[i] as typed (possibly empty). Every name is resolved and
  // remembered before a file moves. `card` is what the scan that found the
  // jornadas learned of the card: its videos are named after the result
  // blocks, and the run ends with closing_lines() (copy_report.h), so
  // nobody formats a card trusting a run that left photos behind. False
  // when refused.
  bool start_jornadas(std::vector<Jornada> grupos, std::vector<QString> nombres, std::filesystem::path dst,
                      CardScan card = {});

  // Copies the photos into dest_dir. When the run ends without a cancel,
  // `after` gets its stats on the UI thread, once the busy state has ended.
  // It writes no "✅ Listo." or "⏹ Cancelado.", but a run that is neither
  // clean nor cancelled ends with the warnings of closing_lines(). False
  // when refused.
  // With `backup_dir`, each photo is copied there too; `after` gets the
  // stats of dest_dir.
  bool start(std::vector<PhotoFile> photos, std::filesystem::path dest_dir,
             std::function<void(const CopyStats&)> after = {}, std::optional<std::filesystem::path> backup_dir = {});

  // The backup root for a run into `dst`: destino_2, or nothing when it is
  // empty, or when it is `dst` or inside it or holds it (then with a
  // warning in the log, and the run copies to `dst` alone).
  std::optional<std::filesystem::path> backup_root_for(const std::filesystem::path& dst);

  // The "Cancelar" button: the run finishes the photo in hand and stops
  // before the next one.
  void cancel();

 signals:
  // A run has ended, the busy state with it: the run's stats in its first
  // destination (a run of jornadas adds up its jornadas') and its outcome.
  // Emitted on the UI thread.
  void finished(const CopyStats& stats, const CopyOutcome& outcome);

 private:
  // Logs a run's first line and starts the record of its lines for historial.log.
  RunLog _start_log(const QString& first_line);
  void _copy_jornadas(std::stop_token stop, const std::vector<Jornada>& grupos, const std::vector<std::string>& names,
                      const std::vector<std::filesystem::path>& roots, int total, bool verify, const CardScan& card,
                      RunLog& log);
  void _copy_photos(std::stop_token stop, const std::vector<PhotoFile>& photos,
                    const std::vector<std::filesystem::path>& dest_dirs, bool verify,
                    std::function<void(const CopyStats&)> after, RunLog& log);
  CopyProgress _post_progress(int base, int total, const std::vector<PhotoFile>& photos,
                              const std::vector<std::filesystem::path>& folders, CopyMeter& meter, CopyMark& mark,
                              std::stop_token stop);
  bool _refuse_unplugged(const std::vector<std::filesystem::path>& folders);
  void _end(CopyMark& mark, const std::stop_token& stop, CopyStats stats, const CopyOutcome& outcome,
            std::function<void(const CopyStats&)> after, const RunLog& log);

  Session& _session;
  bool _running = false;  // UI thread
  std::jthread _thread;
};

}  // namespace quenlix
