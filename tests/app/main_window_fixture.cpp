#include "tests/app/app_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QThread>

namespace quenlix::testing {

namespace fs = std::filesystem;

std::optional<QString> RecordingDialogs::ask_text(QWidget*, const QString& title, const QString& label) {
  questions.push_back({title, label});
  if (text_answers.empty()) return std::nullopt;
  if (!text_answers.front()) {
    text_answers.pop_front();
    return std::nullopt;
  }
  QString answer = *text_answers.front();
  text_answers.pop_front();
  return answer;
}

AppTest::AppTest() { options.schedule_help = false; }

AppTest::~AppTest() = default;

fs::path AppTest::add_card(const std::string& name) const {
  const fs::path card = volumes_root() / name;
  fs::create_directories(card / "DCIM");
  return card;
}

App& AppTest::make_app() {
  if (app) return *app;
  if (cfg_text) write_file(config_file(), *cfg_text);
  options.config_file = config_file();
  options.volumes_root = volumes_root();
  options.dialogs = dialogs;
  app = std::make_unique<App>(options);
  return *app;
}

bool AppTest::pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  while (true) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (app) app->_poll_queue();
    if (done()) return true;
    if (clock.elapsed() > limit.count()) return false;
    QThread::msleep(5);
  }
}

bool AppTest::wait_idle(std::chrono::milliseconds limit) {
  return pump_until([this] { return !app->_busy; }, limit);
}

QStringList AppTest::log_lines() const {
  QString text = app->log_text->toPlainText();
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

std::string AppTest::config_text() const {
  std::error_code ec;
  return fs::exists(config_file(), ec) ? read_file(config_file()) : std::string{};
}

}  // namespace quenlix::testing
