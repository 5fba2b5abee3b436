#pragma once
// The camera line under a viewer's photo: body, lens and exposure of the
// photo at the cursor, asked of exiftool once per photo and kept in the
// session's photo info store for the life of the process.

#include "core/card/exif.h"
#include "core/info/photo_info_worker.h"

#include <QObject>
#include <QString>
#include <filesystem>

class QLabel;

namespace quenlix {

class Session;

// One per viewer window, which owns it. Its queries go through a worker of
// its own, so however fast the cursor moves at most one exiftool process
// runs for the window, and photos passed over are not asked for.
class InfoLine : public QObject {
  Q_OBJECT
 public:
  // Writes the line into `lcd`, a label of the viewer that outlives this;
  // `session` outlives it too, and its worker asks it where exiftool is.
  InfoLine(Session& session, QLabel* lcd);
  // The worker's thread ends first; an answer already on its way is still
  // stored when the queue brings it.
  ~InfoLine() override;

  // The cursor is on `photo` now: its line at once when its info is known
  // (an empty info gives an empty line), else "…" while it is asked for.
  void show_for(const std::filesystem::path& photo);
  // Words added at the end of the line of the photo at the cursor (its
  // sharpness in its burst), after the separator; empty for none. Shown
  // with the line, once its info is known.
  void set_suffix(const QString& suffix);

 signals:
  // The info of the photo at the cursor has come and its line is shown:
  // the viewer redraws what depends on it (the autofocus areas).
  void arrived();

 private:
  void _show_known(const std::filesystem::path& photo);

  Session& _session;
  QLabel* _lcd;
  std::filesystem::path _current;
  QString _suffix;
  PhotoInfoWorker _worker;  // last: its thread ends before the members above go
};

}  // namespace quenlix
