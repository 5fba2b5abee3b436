#pragma once
// Session: the services every window shares. The main window owns the one
// session and passes it by reference to each window that needs it; a window
// owns only its widgets and its own small caches.

#include "app/services/copy_runner.h"
#include "app/services/event_names.h"
#include "app/services/exif_cache.h"
#include "app/services/handoff.h"
#include "app/services/kept_by_path.h"
#include "app/services/selection_file.h"
#include "app/services/settings.h"
#include "app/services/tagged_photos.h"
#include "app/services/ui_queue.h"
#include "core/process/exiftool.h"
#include "core/preview/preview_loader.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>

class QTimer;

namespace quenlix {

// Everything here is for the UI thread, except where a member says "any
// thread". Worker threads reach the UI thread only through ui_queue().
class Session : public QObject {
  Q_OBJECT
 public:
  static constexpr int SELECTION_SAVE_MS = 1000;
  static constexpr int SETTINGS_SAVE_MS = 1000;

  // `config_file` is config.json; `locate_exiftool` is asked afresh each
  // time a run or daemon starts exiftool; the preview cache folder is made
  // under `temp_root`, where the folders of Quenlix runs that have ended are
  // removed first; `lightroom` says where the viewers' selections are
  // handed to Lightroom; `volumes` says where removable disks are mounted,
  // for the copy runs' check that their disks are there. The tags kept in seleccion.json beside config.json
  // are read back (a file that cannot be read is set aside, with a log line
  // at the first poll); a copy run that never ended, as its mark beside
  // config.json tells, gets a log line at the first poll too. The queue's
  // first poll comes 100 ms after.
  Session(std::filesystem::path config_file, ExiftoolLocator locate_exiftool,
          std::filesystem::path temp_root = std::filesystem::temp_directory_path(), LightroomSetup lightroom = {},
          VolumeSetup volumes = {});
  // Writes the tags and settings not yet written, then stops the copy run and the
  // preview loader, waiting for their threads.
  ~Session() override;

  SettingsFile& settings() { return _settings; }
  // Writes the settings within SETTINGS_SAVE_MS, one write for all the
  // changes of that time (a field typed into or a slider dragged), and at
  // the latest when the session ends.
  void save_settings_soon();
  EventNames& event_names() { return _event_names; }
  UiQueue& ui_queue() { return _ui_queue; }  // any thread puts
  ExifCache& exif_cache() { return _exif_cache; }  // any thread
  // Each change reaches seleccion.json within SELECTION_SAVE_MS, one write
  // for all the changes of that time, merged into the tags that another
  // copy of the program running at once may have written there.
  TaggedPhotos& tagged() { return _tagged; }
  PhotoInfoStore& photo_info() { return _photo_info; }
  SharpnessStore& sharpness() { return _sharpness; }
  CopyRunner& copy_runner() { return _copy_runner; }
  const VolumeSetup& volumes() const { return _volumes; }
  LightroomHandoff& lightroom() { return _lightroom; }

  // The one preview loader, made on the first call (its cache folder under
  // the temporary root, its workers asking the session's exiftool locator)
  // and kept to the end. Its exiftool processes start at once, so a run that
  // will show previews makes it as it starts. When its folder cannot be
  // made, the log says so once and it gives no previews.
  PreviewLoader& loader();

  // The preview loader when one has been made, else null: for what must not
  // start one (a card that lets go of its previews before it is ejected).
  PreviewLoader* loader_if_made() { return _loader.get(); }

  // The temporary folder the session's working folders go under.
  const std::filesystem::path& temp_root() const { return _temp_root; }

  // Where exiftool is now, looked for afresh at each call. Any thread.
  std::optional<std::filesystem::path> exiftool() const { return _locate_exiftool(); }

  // Writes one line (or several) to the main window's log.
  void log(const QString& msg);

  // The busy state refuses a second mode start or copy run while one is
  // under way. Entering or leaving it clears a cancel request.
  bool busy() const { return _busy; }
  void set_busy(bool busy);

  // The cancel flag: set by the Cancel button, tested by copy runs before
  // each photo (any thread) and by Fast Ingest once its scan ends.
  void request_cancel() { _cancel_event = true; }
  bool cancel_requested() const { return _cancel_event; }
  const std::atomic<bool>& cancel_event() const { return _cancel_event; }

  // Handles every queued message in posted order, then polls again 100 ms
  // later: "log" → log(); "progress" → progress_changed, and bytes_changed
  // when it carries bytes; "call" → its
  // action; "done" → set_busy(false), then its action if it has one. An
  // action that throws is logged as one "⚠ Error interno" line.
  void poll_queue();
  // Has the UI thread poll at once rather than at the next 100 ms: for a
  // worker that has just ended a stage the user is waiting for. Any thread.
  void poll_soon();

 signals:
  void log_line(const QString& msg);
  void progress_changed(int done, int total);
  void bytes_changed(const ByteProgress& bytes);
  void busy_changed(bool busy);

 private:
  void _handle(UiMessage& message);
  void _run_action(const Action& action);
  void _save_selection();

  SettingsFile _settings;
  EventNames _event_names;
  ExiftoolLocator _locate_exiftool;
  std::filesystem::path _temp_root;
  UiQueue _ui_queue;
  bool _busy = false;
  std::atomic<bool> _cancel_event{false};
  ExifCache _exif_cache;
  TaggedPhotos _tagged;
  SharedSelection _selection_file;
  QTimer* _selection_timer;
  QTimer* _settings_timer;
  bool _selection_unsaved = false;
  PhotoInfoStore _photo_info;
  SharpnessStore _sharpness;
  LightroomHandoff _lightroom;
  VolumeSetup _volumes;
  QTimer* _poll_timer;
  bool _polling = false;  // an action that waits for the user runs a nested event loop
  // Destroyed first, so their threads end while the queue they post to lives.
  std::unique_ptr<PreviewLoader> _loader;
  CopyRunner _copy_runner;
};

}  // namespace quenlix
