#pragma once
// A main window for widget tests: its own config file, volumes root and
// preview cache in a temporary folder, no usage guide at start, and dialogs
// the test answers. Its exiftool is the real one unless a test sets
// options.locate_exiftool; its volume roots are volumes_root() unless a test
// sets options.volume_roots.

#include "app/ui/dialogs.h"
#include "app/main_window.h"
#include "app/services/session.h"
#include "tests/support/temp_dir.h"

#include <QStringList>
#include <chrono>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace quenlix::test {

// Records every message box and question; answers them from what the test set.
class RecordingDialogs : public Dialogs {
 public:
  struct Box {
    QString title, text;
  };
  std::vector<Box> errors, infos;
  std::vector<Box> questions;                      // ask_text: title and label
  std::vector<QStringList> suggestions;            // ask_text: the completions each offered
  std::deque<std::optional<QString>> text_answers;  // taken in order; none left means "cancelled"
  std::vector<Box> confirms;                        // confirm: title and text
  std::deque<bool> confirm_answers;                 // taken in order; none left means "No"
  std::vector<QString> folder_titles;               // choose_folder calls
  std::vector<QString> folder_starts;               // where each chooser opened
  QString folder_answer;                            // empty means "dismissed"

  void error(QWidget*, const QString& title, const QString& text) override { errors.push_back({title, text}); }
  void info(QWidget*, const QString& title, const QString& text) override { infos.push_back({title, text}); }
  bool confirm(QWidget*, const QString& title, const QString& text) override;
  std::optional<QString> ask_text(QWidget*, const QString& title, const QString& label,
                                  const QStringList& offered) override;
  QString choose_folder(QWidget*, const QString& title, const QString& start) override {
    folder_titles.push_back(title);
    folder_starts.push_back(start);
    return folder_answer;
  }
};

class MainWindowTest : public ::testing::Test {
 protected:
  MainWindowTest();
  ~MainWindowTest() override;

  std::filesystem::path config_file() const { return dir / "config.json"; }
  std::filesystem::path volumes_root() const { return dir / "Volumes"; }
  // A card volume under volumes_root(): name/DCIM.
  std::filesystem::path add_card(const std::string& name) const;

  // Makes the window (once) with `options` (no usage guide at start unless a
  // test sets schedule_help); tests may set `cfg_text` (written to
  // config_file() first) or adjust `options` before calling.
  MainWindow& make_window();
  Session& session() { return window->session(); }

  // Pumps Qt events and polls the queue until `done` holds or `limit`
  // passes; false on time-out.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Pumps until the session has left the busy state.
  bool wait_idle(std::chrono::milliseconds limit = std::chrono::seconds(20));

  // The log pane's lines (the final line break gives no empty last line).
  QStringList log_lines() const;
  // The config file's text, empty when it does not exist.
  std::string config_text() const;

  // The window's controls, found by name as the user sees them.
  QComboBox* card_combo() const;
  QLineEdit* dest_entry() const;
  QSlider* gap_slider() const;
  QLabel* gap_label() const;
  QCheckBox* verify_check() const;
  QProgressBar* progress() const;
  QPushButton* cancel_button() const;
  QPlainTextEdit* log_pane() const;

  TempDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  MainWindowOptions options;
  std::optional<std::string> cfg_text;
  std::unique_ptr<MainWindow> window;
};

}  // namespace quenlix::test
