#pragma once
// One copy run at a time, on a thread of its own: whole jornadas into their
// day folders, or a list of photos into one folder.

#include "app/services/copy_meter.h"
#include "core/copy/copier.h"
#include "core/card/jornadas.h"

#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace quenlix {

class Session;

// The last line of a run of jornadas whose card could not be read whole.
inline const QString LISTO_CARD_READ_ERRORS =
    QStringLiteral("⚠ Listo, pero la tarjeta tuvo errores de lectura: no la formatees sin revisarla.");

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
// `finished` and the follow-ups (Lightroom, the resume mark).
class CopyRunner : public QObject {
  Q_OBJECT
 public:
  explicit CopyRunner(Session& session);
  // Stops a run in the middle of the file it is writing (that file's hidden
  // temporary file is removed) and waits for its thread.
  ~CopyRunner() override;

  bool busy() const;

  // While the session is busy: logs "Ya hay una copia en curso, esperá a que
  // termine." and returns true. Callers that must not start anything (not
  // even remember a name) ask this first.
  bool refuse_while_busy();

  // Copies each jornada into its day folder under dst, the i-th named by
  // nombres[i] as typed (possibly empty). Every name is resolved and
  // remembered before a file moves. Ends with "✅ Listo." or "⏹ Cancelado.";
  // when the scan that found the jornadas could not read part of the card
  // (`card_read_errors`), with LISTO_CARD_READ_ERRORS instead of "✅ Listo.",
  // so nobody formats that card trusting the run. False when refused.
  bool start_jornadas(std::vector<Jornada> grupos, std::vector<QString> nombres, std::filesystem::path dst,
                      bool card_read_errors = false);

  // Copies the photos into dest_dir. When the run ends without a cancel,
  // `after` gets its stats on the UI thread, once the busy state has ended.
  // False when refused.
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
  // A run has ended, the busy state with it: the run's stats (a run of
  // jornadas adds up its jornadas'). Emitted on the UI thread.
  void finished(const CopyStats& stats);

 private:
  void _copy_jornadas(std::stop_token stop, const std::vector<Jornada>& grupos, const std::vector<std::string>& names,
                      const std::vector<std::filesystem::path>& roots, int total, bool verify,
                      bool card_read_errors);
  void _copy_photos(std::stop_token stop, const std::vector<PhotoFile>& photos,
                    const std::vector<std::filesystem::path>& dest_dirs, bool verify,
                    std::function<void(const CopyStats&)> after);
  CopyProgress _post_progress(int base, int total, const std::vector<PhotoFile>& photos,
                              const std::vector<std::filesystem::path>& folders, CopyMeter& meter,
                              std::stop_token stop);
  void _post_done(CopyStats stats, std::function<void(const CopyStats&)> after);

  Session& _session;
  std::jthread _thread;
};

}  // namespace quenlix
