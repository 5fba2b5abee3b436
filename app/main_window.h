#pragma once
// The main window: source, destination and threshold, the two mode cards,
// the progress bar with "Cancelar", and the log. It owns the session that
// every other window shares, and the two mode runs it starts.

#include "app/ingest/analysis_run.h"
#include "app/ingest/fast_ingest.h"
#include "app/services/session.h"
#include "core/base/mount_table.h"
#include "core/card/scanner.h"
#include "core/card/jornadas.h"

#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace quenlix {

class AnalysisWindow;
class Dialogs;
class ProgressLine;

struct MainWindowOptions {
  std::filesystem::path config_file;                // config.json (main passes default_config_path())
  std::vector<std::filesystem::path> volume_roots = default_volume_roots();  // where card volumes are mounted
  std::filesystem::path mount_table = MOUNT_TABLE;  // what is mounted there (core/base/mount_table.h)
  std::filesystem::path resource_dir;               // empty: resource_dir() (assets/, vendor/)
  ExiftoolLocator locate_exiftool;                  // empty: exiftool_path() from the resource folder
  std::filesystem::path temp_root = std::filesystem::temp_directory_path();  // the preview cache's parent
  std::shared_ptr<Dialogs> dialogs;                 // empty: the real dialogs
  LightroomSetup lightroom;                         // where selections are handed to Lightroom
  bool schedule_help = true;                        // open the usage guide 400 ms after start
  bool warm_previews = true;                        // start the preview loader 1 s after start
  std::shared_ptr<FolderReader> folder_reader;      // how scans list the card; empty: the system's
  std::filesystem::path os_release = "/etc/os-release";  // names the Linux system, for installing exiftool
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  // Builds the window, detects the cards (first log line), schedules the
  // first queue poll and, unless hidden, the usage guide; logs a warning
  // when exiftool cannot be found.
  explicit MainWindow(MainWindowOptions options);
  // Stops what still runs (a copy in the middle of its file, an EXIF pass
  // between its batches) and waits for every thread.
  ~MainWindow() override;

  Session& session() { return _session; }

  // What the fields hold: the source text, the destination text, the
  // backup text (empty: no second copy), the threshold in hours.
  QString card_var() const;
  QString dest_var() const;
  QString backup_var() const;
  double gap_var() const;

  // The actions of the window's controls.
  void mode_fast_ingest();
  void mode_analizar();
  void refresh_cards();
  void browse_card();
  void browse_dest();
  void browse_backup();
  // "Historial de copias": historial.log in the desktop's program for it,
  // or a log line when no run has written it yet or it cannot be opened.
  void open_history();
  // The inputs checked before a mode starts: (source, destination) with the
  // destination and any backup folder made (the backup apart from the
  // destination) and the settings saved, or nothing (busy: silently;
  // otherwise after an error box). A destination or backup on a volume
  // whose disk is not mounted is refused, and nothing is made there.
  std::optional<std::pair<std::filesystem::path, std::filesystem::path>> check_ready();
  // Opens (and returns, shown) an analysis window for the chronological
  // jornadas; `card` is what the scan found of the card besides its photos.
  AnalysisWindow* show_analisis(std::vector<Jornada> grupos, std::filesystem::path dst, CardScan card = {});

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // The builder, one section of the window at a time, top to bottom.
  void _build_ui();
  QLayout* _build_header();
  QWidget* _build_settings_panel();
  void _build_source_row(QGridLayout& grid, int row);
  // A folder row: label, entry (named `name`) and its "…" chooser.
  QLineEdit* _build_folder_row(QGridLayout& grid, int row, const QString& label, const QString& text,
                               const char* name, const QString& placeholder, std::function<void()> browse);
  void _build_gap_row(QGridLayout& grid, int row);
  void _build_verify_row(QGridLayout& grid, int row);
  QLayout* _build_mode_cards(QWidget* root);
  QLayout* _build_progress_row();
  QWidget* _build_log();
  void _keep_fields_in_settings();
  // The start's warning when exiftool cannot be found, naming the command
  // that installs it here.
  void _warn_no_exiftool();
  void _on_gap();
  void _log(const QString& msg);
  void _show_busy(bool busy);
  void _show_progress(int done, int total);

  MainWindowOptions _options;
  std::filesystem::path _resource_dir;
  std::shared_ptr<Dialogs> _dialogs;
  Session _session;

  QComboBox* _card_combo = nullptr;  // its text is card_var
  QLineEdit* _dest_entry = nullptr;  // its text is dest_var
  QLineEdit* _backup_entry = nullptr;  // its text is backup_var
  QSlider* _gap_slider = nullptr;    // half-hour steps
  QLabel* _gap_label = nullptr;
  QCheckBox* _verify_check = nullptr;  // verificar_copias
  QProgressBar* _progress = nullptr;
  QPushButton* _btn_cancel = nullptr;
  ProgressLine* _progress_line = nullptr;
  QPlainTextEdit* _log_text = nullptr;

  // After the session: their threads end while it lives.
  FastIngest _fast_ingest;
  AnalysisRun _analysis_run;
};

}  // namespace quenlix
