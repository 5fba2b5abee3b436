#include "app/viewer/info_line.h"

#include "app/services/session.h"
#include "core/info/info_line.h"

#include <QLabel>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

InfoLine::InfoLine(Session& session, QLabel* lcd)
    : _session(session), _lcd(lcd), _worker([&session] { return session.exiftool(); }) {}

InfoLine::~InfoLine() = default;

void InfoLine::show_for(const fs::path& photo) {
  _current = photo;
  if (_session.photo_info().find(photo)) {
    _worker.set_wanted(photo);  // a query queued for the photo left is dropped
    _show_known(photo);
    return;
  }
  _lcd->setText(QStringLiteral("…"));
  // The completion runs on the worker's thread and posts two messages. The
  // store takes the answer whatever has happened since, so no later window
  // asks again. The line, posted after it, shows it only while this window
  // is there and its cursor too, and at once rather than at the next poll:
  // the user is looking at "…".
  auto show = _session.ui_queue().answer_to(this, UserWaiting::yes, [this, photo] {
    if (_current != photo) return;
    _show_known(photo);
    emit arrived();
  });
  _worker.request(photo, [&session = _session, photo, show = std::move(show)](PhotoInfo info) {
    session.ui_queue().call(
        [&session, photo, info = std::move(info)]() mutable { session.photo_info().store(photo, std::move(info)); });
    show();
  });
}

void InfoLine::set_suffix(const QString& suffix) {
  _suffix = suffix;
  if (_session.photo_info().find(_current)) _show_known(_current);
}

void InfoLine::_show_known(const fs::path& photo) {
  QString line = QString::fromStdString(info_line_text(*_session.photo_info().find(photo)));
  if (!_suffix.isEmpty()) line += (line.isEmpty() ? QString() : QString::fromUtf8(INFO_SEPARATOR.data(), INFO_SEPARATOR.size())) + _suffix;
  _lcd->setText(line);
}

}  // namespace quenlix
