#pragma once
// The line under the main window's progress bar while a copy runs: bytes
// done of the total, the current speed and the time left, in Spanish
// ("1.4 GB de 23.8 GB · 87 MB/s · quedan 4 min"), its
// figures written as every GB figure of the program.

#include "app/services/copy_meter.h"

#include <QLabel>
#include <QString>
#include <optional>

class QTimer;

namespace quenlix {

// "quedan 45 s" under a minute (whole seconds, rounded up); "quedan 4 min"
// under an hour (to the nearest minute); "quedan 2 h 5 min" from there on.
QString time_left_text(double seconds);

// "{done} GB de {total} GB", then " · {speed} MB/s · {time left}" once there
// is a speed (MB/s a whole number, as in the copy-result block).
QString progress_line(const ByteProgress& bytes);

// The label that shows the line: repainted at most every REPAINT_MS, so a
// run of small photos does not redraw the window hundreds of times a second;
// the newest figures are never lost, only held until the next turn. Empty
// while no copy runs; it keeps its height, so nothing below it moves when a
// run starts or ends.
class ProgressLine : public QLabel {
  Q_OBJECT
 public:
  static constexpr int REPAINT_MS = 500;

  explicit ProgressLine(QWidget* parent = nullptr);

  void show_bytes(const ByteProgress& bytes);
  // The run has ended: the line goes blank at once.
  void clear_line();

 private:
  void _paint();

  QTimer* _turn;  // running while a repaint would come too soon
  std::optional<ByteProgress> _waiting;
};

}  // namespace quenlix
