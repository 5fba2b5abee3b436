#pragma once
// The "⏏ Expulsar la tarjeta" button of the main window: offered after a
// copy run from a card that ended clean (every photo copied or already
// there, verified, in every destination; no error line, no card read error,
// not cancelled), and only while nothing the photographer started still
// reads the card: no copy or mode run, no Analyze EXIF pass on it, no
// viewer open on its photos. Pressed, it has the preview loader let go of
// the card (its exiftool processes must not hold a file of it open), then
// ejects it (app/services/card_eject.h) and says how that went in the log.
// Where no eject tool is found, the log says so and the button is never
// offered again in this process.

#include "app/services/card_eject.h"
#include "app/services/copy_runner.h"

#include <QObject>
#include <filesystem>
#include <optional>
#include <string>

class QPushButton;
class QWidget;

namespace quenlix {

class AnalysisRun;
class Session;

class EjectOffer : public QObject {
  Q_OBJECT
 public:
  // How long the preview loader is given to finish the card photos it is
  // extracting before the unmount is tried all the same.
  static constexpr std::chrono::seconds LET_GO_LIMIT{10};

  // `window` holds the viewers and is where the button goes (hidden until
  // offered); `volumes` tell which runs came from a card and its device.
  EjectOffer(QWidget* window, Session& session, AnalysisRun& analysis, VolumeSetup volumes, EjectSetup setup);
  ~EjectOffer() override;

  QPushButton* button() const { return _button; }

  // The card at `card` was removed: nothing to eject there any more.
  void card_left(const std::filesystem::path& card);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _started(const std::filesystem::path& first_photo);
  void _finished(const CopyOutcome& outcome);
  void _update();
  void _eject();
  void _ejected(const EjectResult& result);
  bool _viewer_on_card() const;

  QWidget* _window;
  Session& _session;
  AnalysisRun& _analysis;
  const VolumeSetup _volumes;
  QPushButton* _button;
  std::optional<std::filesystem::path> _run_card;  // the card the run under way copies from
  std::optional<std::filesystem::path> _card;       // the card a clean run left ready to eject
  std::string _device;                              // its device, from the mount table
  bool _ejecting = false;
  bool _no_tool = false;  // no eject tool was found: never offered again
  CardEject _eject_tools;  // last: its thread ends before the rest goes
};

}  // namespace quenlix
