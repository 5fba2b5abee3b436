#pragma once
// App: the main window and the owner of all state that outlives a dialog or a
// viewer. Its operations live in several files, one per concern:
//   app_window.cpp  construction, widgets, busy state, log, queue poll
//   settings.cpp    config.json, remembered event names
//   ingest.cpp      Fast Ingest, copy runs, the copy-result block
//   analysis.cpp    Analyze mode, the analysis window, thumbnail strips
//   menus.cpp       menu bar, About, Donate, usage guide

#include "app/dialogs.h"
#include "app/ui_queue.h"
#include "core/copier.h"
#include "core/exif.h"
#include "core/exiftool.h"
#include "core/jornadas.h"
#include "core/preview_loader.h"

#include <QMainWindow>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace quenlix {

class ModeCard;

// EXIF-dated photo lists by source folder, shared by Analyze threads; each
// lookup and store is atomic.
class ExifCache {
 public:
  using List = std::shared_ptr<const std::vector<PhotoFile>>;
  List lookup(const std::string& source) const {
    std::lock_guard lock(_mutex);
    auto it = _lists.find(source);
    return it == _lists.end() ? nullptr : it->second;
  }
  void store(const std::string& source, List list) {
    std::lock_guard lock(_mutex);
    _lists[source] = std::move(list);
  }

 private:
  mutable std::mutex _mutex;
  std::map<std::string, List> _lists;
};

// Paths and texts cross between Qt and std::filesystem as UTF-8.
inline std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdString()); }
inline QString to_qstring(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// What a test (or another platform) may set differently from the defaults.
struct AppOptions {
  std::filesystem::path config_file;                    // empty: CONFIG_FILE
  std::filesystem::path volumes_root = "/Volumes";      // where card volumes are mounted
  std::filesystem::path resource_dir;                   // empty: resource_dir() (assets/, vendor/)
  ExiftoolLocator locate_exiftool;                      // empty: exiftool_path of the resource folder
  std::shared_ptr<Dialogs> dialogs;                     // empty: real dialogs
  bool schedule_help = true;                            // open the usage guide 400 ms after start
};

class App : public QMainWindow {
  Q_OBJECT
 public:
  static inline const QString APP_VERSION = "1.0";
  static const QString DONATE_ALIAS;
  static const QString HELP_TEXT;
  static constexpr int THUMB_N = 6;
  static constexpr int THUMB_W = 108, THUMB_H = 72;  // THUMB_SIZE

  explicit App(AppOptions options = {});
  ~App() override;

  // --- shared state (UI thread unless stated) ---
  nlohmann::ordered_json cfg;
  UiQueue ui_queue;                       // any thread puts
  std::atomic<bool> cancel_event{false};  // UI sets/clears, copy workers test
  bool _busy = false;
  std::set<std::string> tagged;           // photo paths, exact text
  PreviewLoader* preview_loader = nullptr;  // made on first need, never destroyed
  ExifCache _exif_cache;                  // Analyze threads
  std::map<std::string, PhotoInfo> exif_info;

  // --- widgets other operations read ---
  QComboBox* card_combo = nullptr;  // its text is card_var
  QLineEdit* dest_entry = nullptr;  // its text is dest_var
  QSlider* gap_slider = nullptr;    // half-hour steps; gap_var() reads it in hours
  QLabel* gap_label = nullptr;
  QProgressBar* progress = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPlainTextEdit* log_text = nullptr;
  ModeCard* card_fast = nullptr;
  ModeCard* card_full = nullptr;

  QString card_var() const;
  QString dest_var() const;
  double gap_var() const;
  void set_gap_var(double hours);
  Dialogs& dialogs() { return *_dialogs; }
  const AppOptions& options() const { return _options; }
  PreviewLoader& loader();  // preview_loader, created on first call

  // --- theme helpers ---
  QPushButton* _icon_btn(QWidget* parent, const QString& text, std::function<void()> cmd);
  // A child window ("420x360" gives its size) that stays in front of the
  // main window and blocks nothing; deleted when closed. Returned hidden:
  // the caller fills it and shows it.
  QWidget* _modal(const QString& title, const QString& geom);

  // --- main window, log and queue ---
  void _build_ui();
  void _on_gap();
  void _log(const QString& msg);
  void _refresh_cards();
  void _browse_card();
  void _browse_dest();
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> _check_ready();
  void _set_busy(bool busy);
  void _cancel();
  void _poll_queue();

  // --- settings and remembered names ---
  QString _jornada_key(const Jornada& jornada) const;
  QString _recall_name(const Jornada& jornada, const std::filesystem::path& dst) const;
  QString _resolve_event_name(const Jornada& jornada, const QString& typed, const std::filesystem::path& dst);
  nlohmann::ordered_json _load_config() const;
  void _save_config();

  // --- Fast Ingest and copy runs ---
  QString _ask_event_name(const Jornada& jornada);
  void mode_fast_ingest();
  void _copy_photos_async(std::vector<PhotoFile> photos, std::filesystem::path dest_dir,
                          std::function<void(const CopyStats&)> after = {});
  void _start_copy(std::vector<Jornada> grupos, std::vector<QString> nombres, std::filesystem::path dst);

  // --- Analyze ---
  void mode_analizar();
  QWidget* _show_analisis(std::vector<Jornada> grupos, std::filesystem::path dst);
  void _copy_from_modal(QWidget* win, std::vector<Jornada> grupos, std::vector<QString> nombres,
                        std::filesystem::path dst);
  void _thumb_strip(QWidget* row, const Jornada& jornada, QLineEdit* entry, const std::filesystem::path& dst);

  // --- menus and small windows (each opens a new window, shown, and returns it) ---
  void _build_menubar();
  QWidget* _show_about();
  QWidget* _show_donar();
  QWidget* _show_help();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _handle_message(UiMessage& message);
  void _run_action(const Action& action);
  std::filesystem::path _resource_dir() const;
  std::filesystem::path _config_file() const;

  AppOptions _options;
  std::shared_ptr<Dialogs> _dialogs;
  QTimer* _poll_timer = nullptr;
  bool _polling = false;  // an action that waits for the user runs a nested event loop
};

}  // namespace quenlix
