/*
 * Drives a real main window from a test, with its files in a temporary folder and its dialogs
 * answered from queues. A test adjusts the options first, then make_window() builds the window;
 * the session and the control getters need it to exist. From there pump_until() moves things
 * along, alternating Qt events and the session's queue until a condition holds, and wait_idle()
 * builds on it. Log and settings are read back as text, the way a user would find them.
 */
#include "tests/app/main_window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QThread>

namespace quenlix::test {

namespace fs = std::filesystem;

namespace {

// A function that returns a value cannot use ASSERT, so a missing control is recorded as a failure
// and null is still returned.
template <typename Widget>
Widget* control(const std::unique_ptr<MainWindow>& window, const char* name) {
  auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << "the main window has no control " << name;
  return widget;
}

}  // namespace

// The question is recorded before an answer is looked for, so a cancelled one counts too. An empty
// queue and a queued std::nullopt both mean "cancelled", but the latter is used up.
std::optional<QString> RecordingDialogs::ask_text(QWidget*, const QString& title, const QString& label,
                                                  const QStringList& offered) {
  questions.push_back({title, label});
  suggestions.push_back(offered);
  if (text_answers.empty()) return std::nullopt;
  if (!text_answers.front()) {
    text_answers.pop_front();
    return std::nullopt;
  }
  QString answer = *text_answers.front();
  text_answers.pop_front();
  return answer;
}

bool RecordingDialogs::confirm(QWidget*, const QString& title, const QString& text) {
  confirms.push_back({title, text});
  if (confirm_answers.empty()) return false;
  const bool answer = confirm_answers.front();
  confirm_answers.pop_front();
  return answer;
}

MainWindowTest::MainWindowTest() {
  options.schedule_help = false;
  options.warm_previews = false;
  options.temp_root = dir.path();
  options.volume_roots = {volumes_root()};
}

// Members go in reverse order, so the window is destroyed before the temporary folder it works in.
MainWindowTest::~MainWindowTest() = default;

fs::path MainWindowTest::add_card(const std::string& name) const {
  const fs::path card = volumes_root() / name;
  fs::create_directories(card / "DCIM");
  return card;
}

// After window.reset() the next call builds a new window on the same folder, as a restart would;
// cfg_text, if set, is written again.
MainWindow& MainWindowTest::make_window() {
  if (window) return *window;
  if (cfg_text) write_file(config_file(), *cfg_text);
  options.config_file = config_file();
  options.dialogs = dialogs;
  window = std::make_unique<MainWindow>(options);
  return *window;
}

bool MainWindowTest::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (true) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (window) session().poll_queue();
    if (done()) return true;
    // Checked after the condition, so `done` is tried at least once even with a limit of zero.
    if (clock.elapsed() > limit.count()) return false;
    QThread::msleep(5);
  }
}

bool MainWindowTest::wait_idle(std::chrono::milliseconds limit) {
  return pump_until([this] { return !session().busy(); }, limit);
}

QStringList MainWindowTest::log_lines() const {
  QString text = log_pane()->toPlainText();
  // Without this the final line break would split into an extra empty line.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

std::string MainWindowTest::config_text() const {
  std::error_code ec;
  return fs::exists(config_file(), ec) ? read_file(config_file()) : std::string{};
}

QComboBox* MainWindowTest::card_combo() const { return control<QComboBox>(window, "tarjeta"); }
QLineEdit* MainWindowTest::dest_entry() const { return control<QLineEdit>(window, "destino"); }
QSlider* MainWindowTest::gap_slider() const { return control<QSlider>(window, "umbral"); }
QLabel* MainWindowTest::gap_label() const { return control<QLabel>(window, "umbral_texto"); }
QCheckBox* MainWindowTest::verify_check() const { return control<QCheckBox>(window, "verificar_copias"); }
QProgressBar* MainWindowTest::progress() const { return control<QProgressBar>(window, "progreso"); }
QPushButton* MainWindowTest::cancel_button() const { return control<QPushButton>(window, "cancelar"); }
QPlainTextEdit* MainWindowTest::log_pane() const { return control<QPlainTextEdit>(window, "log"); }

}  // namespace quenlix::test
