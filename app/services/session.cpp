#include "app/services/session.h"

#include "app/services/unfinished_copy.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QTimer>
#include <exception>
#include <utility>
#include <variant>

namespace quenlix {

namespace {
constexpr int POLL_MS = 100;
}  // namespace

Session::Session(std::filesystem::path config_file, ExiftoolLocator locate_exiftool, std::filesystem::path temp_root,
                 LightroomSetup lightroom, VolumeSetup volumes)
    : _settings(std::move(config_file)),
      _event_names(_settings, [this](const QString& msg) { log(msg); }),
      _locate_exiftool(std::move(locate_exiftool)),
      _temp_root(std::move(temp_root)),
      _ui_queue([this] { poll_soon(); }),
      _selection_file(selection_file_for(_settings.file())),
      _selection_timer(new QTimer(this)),
      _settings_timer(new QTimer(this)),
      _lightroom(std::move(lightroom)),
      _volumes(std::move(volumes)),
      _poll_timer(new QTimer(this)),
      _copy_runner(*this) {
  LoadedSelection kept = _selection_file.load();
  _tagged.restore(std::move(kept.files));
  // The main window hears the log only once it is built.
  if (kept.warning) _ui_queue.log(*kept.warning);
  if (const auto left = read_unfinished_copy(unfinished_copy_file_for(_settings.file())))
    _ui_queue.log(unfinished_copy_warning(*left));
  _selection_timer->setSingleShot(true);
  _selection_timer->setInterval(SELECTION_SAVE_MS);
  connect(_selection_timer, &QTimer::timeout, this, &Session::_save_selection);
  // Started by the first change and not restarted by the next ones, so a
  // photographer tagging without pause still has the file written each second.
  _tagged.set_on_change([this] {
    _selection_unsaved = true;
    if (!_selection_timer->isActive()) _selection_timer->start();
  });

  _settings_timer->setSingleShot(true);
  _settings_timer->setInterval(SETTINGS_SAVE_MS);
  connect(_settings_timer, &QTimer::timeout, this, [this] { _settings.save(); });

  remove_abandoned_preview_folders(_temp_root);
  _poll_timer->setSingleShot(true);
  _poll_timer->setInterval(POLL_MS);
  connect(_poll_timer, &QTimer::timeout, this, &Session::poll_queue);
  _poll_timer->start();
}

Session::~Session() {
  if (_selection_unsaved) _save_selection();
  if (_settings_timer->isActive()) _settings.save();
}

void Session::save_settings_soon() {
  if (!_settings_timer->isActive()) _settings_timer->start();
}

PreviewLoader& Session::loader() {
  if (!_loader) {
    _loader = std::make_unique<PreviewLoader>(_locate_exiftool, _temp_root);
    if (const auto& error = _loader->folder_error())
      log(QStringLiteral("⚠ No pude crear la carpeta de previews (%1): sigo sin previews.")
              .arg(QString::fromStdString(*error)));
  }
  return *_loader;
}

void Session::_save_selection() {
  // A failed write stays unsaved, so the next change or the exit tries again.
  _selection_unsaved = !_selection_file.save(_tagged.files());
}

void Session::log(const QString& msg) { emit log_line(msg); }

void Session::set_busy(bool busy) {
  _busy = busy;
  _cancel_event = false;
  emit busy_changed(busy);
}

void Session::poll_queue() {
  // An action waiting for the user (the event-name dialog) spins a nested
  // event loop; a poll from inside it would run later messages first.
  if (_polling) return;
  _polling = true;
  _poll_timer->stop();
  while (std::optional<UiMessage> message = _ui_queue.try_get()) _handle(*message);
  _polling = false;
  _poll_timer->start();
}

void Session::poll_soon() {
  // Safe from a worker: the session outlives every thread that posts to it.
  QMetaObject::invokeMethod(this, &Session::poll_queue, Qt::QueuedConnection);
}

void Session::_handle(UiMessage& message) {
  switch (message.kind) {
    case UiMessage::Kind::log:
      if (const auto* text = std::get_if<QString>(&message.payload)) log(*text);
      break;
    case UiMessage::Kind::progress:
      if (const auto* report = std::get_if<ProgressReport>(&message.payload)) {
        emit progress_changed(report->done, report->total);
        if (report->bytes) emit bytes_changed(*report->bytes);
      }
      break;
    case UiMessage::Kind::call:
      if (const auto* action = std::get_if<Action>(&message.payload)) _run_action(*action);
      break;
    case UiMessage::Kind::done:
      set_busy(false);
      if (const auto* action = std::get_if<Action>(&message.payload)) _run_action(*action);
      break;
  }
}

void Session::_run_action(const Action& action) {
  if (!action) return;
  // A failing action must not stop the poll: it is reported as one log line.
  try {
    action();
  } catch (const std::exception& e) {
    QString what = QString::fromUtf8(e.what());
    what.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    log(QStringLiteral("⚠ Error interno: %1").arg(what));
  } catch (...) {
    log(QStringLiteral("⚠ Error interno sin descripción."));
  }
}

}  // namespace quenlix
