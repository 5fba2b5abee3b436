/*
 * Shows or hides an eject button from the state of copy runs, analysis runs and open viewers. The
 * start of a copy run notes its source volume in `_run_card`; a clean finish moves it to `_card`
 * if the mount table lists it. Code that changes this state then calls `_update`, which works out
 * the visibility afresh. A press hands the work to `_eject_tools`, and the result comes back
 * through the session's UI queue to `_ejected`.
 */
#include "app/eject_offer.h"

#include "app/ingest/analysis_run.h"
#include "app/services/session.h"
#include "app/ui/theme.h"
#include "app/viewer/culling_viewer.h"
#include "core/base/mount_table.h"
#include "core/base/paths.h"
#include "core/card/volume_check.h"

#include <QEvent>
#include <QMetaObject>
#include <QPushButton>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

EjectOffer::EjectOffer(QWidget* window, Session& session, AnalysisRun& analysis, VolumeSetup volumes,
                       EjectSetup setup)
    : _window(window),
      _session(session),
      _analysis(analysis),
      _volumes(std::move(volumes)),
      _button(make_button(QStringLiteral("⏏ Expulsar la tarjeta"), body_font(12), QStringLiteral("expulsar"))),
      _eject_tools(std::move(setup)) {
  _button->setVisible(false);
  connect(_button, &QPushButton::clicked, this, &EjectOffer::_eject);
  connect(&_session.copy_runner(), &CopyRunner::started, this, &EjectOffer::_started);
  connect(&_session.copy_runner(), &CopyRunner::finished, this,
          [this](const CopyStats&, const CopyOutcome& outcome) { _finished(outcome); });
  connect(&_session, &Session::busy_changed, this, &EjectOffer::_update);
  _analysis.on_ended([this] { _update(); });
  // Viewers are the window's children: one opening or closing comes as a
  // child event.
  _window->installEventFilter(this);
}

// The callback captures `this`, so it is emptied before this object goes.
EjectOffer::~EjectOffer() { _analysis.on_ended({}); }

bool EjectOffer::eventFilter(QObject* watched, QEvent* event) {
  // When a child is added it is not built yet, and when it is removed it is
  // half gone: look once the event has passed.
  if (watched == _window && (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved))
    QMetaObject::invokeMethod(this, &EjectOffer::_update, Qt::QueuedConnection);
  return false;
}

void EjectOffer::card_left(const fs::path& card) {
  if (_card == card) _card.reset();
  _update();
}

void EjectOffer::_started(const fs::path& first_photo) {
  // The offer follows the last run alone.
  _card.reset();
  _run_card = volume_of(first_photo, _volumes.roots);
  _update();
}

void EjectOffer::_finished(const CopyOutcome& outcome) {
  // Taken out whatever the outcome, so a run that ended badly leaves no card behind.
  const auto card = std::exchange(_run_card, std::nullopt);
  if (!outcome.clean() || !card) return _update();
  // A folder under a volume root with nothing mounted on it is no card.
  const auto mount = mount_at(*card, read_mounts(_volumes.mount_table));
  if (!mount) return _update();
  _card = card;
  // A source such as /dev/sdb1 is kept; one without that prefix leaves the device empty.
  _device = mount->source.starts_with("/dev/") ? mount->source : std::string();
  _update();
}

// Needs `_card` set. A viewer is judged by its first photo alone.
bool EjectOffer::_viewer_on_card() const {
  for (const CullingViewer* viewer : _window->findChildren<CullingViewer*>(Qt::FindDirectChildrenOnly))
    if (is_within(viewer->jornada().photos.front().path, *_card)) return true;
  return false;
}

void EjectOffer::_update() {
  // `_card` is tested first because the later checks dereference it.
  _button->setVisible(_card && !_no_tool && !_ejecting && !_session.busy() && !_analysis.reads(*_card) &&
                      !_viewer_on_card());
}

void EjectOffer::_eject() {
  if (!_card || _button->isHidden()) return;
  _ejecting = true;
  _update();
  PreviewLoader* previews = _session.loader_if_made();
  // The card is copied: a new run or `card_left` may reset `_card` while the eject is under way.
  const auto let_go = [previews, card = *_card](std::stop_token stop) {
    if (previews) previews->let_go(card, LET_GO_LIMIT, stop);
  };
  _eject_tools.eject(*_card, _device, let_go,
                     _session.ui_queue().answer_to(this, UserWaiting::yes,
                                                   [this](const EjectResult& result) { _ejected(result); }));
}

void EjectOffer::_ejected(const EjectResult& result) {
  _ejecting = false;
  _session.log(eject_line(result));
  // After a failed eject the card stays, so the button can come back for another try.
  if (result.ejected) _card.reset();
  _no_tool = _no_tool || result.no_tool;
  _update();
}

}  // namespace quenlix
