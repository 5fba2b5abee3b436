/*
 * Turns a copy's byte figures into a line of Spanish text and shows it in a label that repaints at
 * a limited rate. show_bytes keeps the newest figures and paints at once if the single-shot timer
 * is idle. Each paint restarts the timer, whose timeout paints whatever has arrived since.
 */
#include "app/ingest/progress_line.h"

#include "app/ui/theme.h"
#include "core/base/format.h"

#include <QTimer>
#include <cmath>

namespace quenlix {

QString time_left_text(double seconds) {
  // A negative estimate counts as 0, and 44.2 becomes 45; 59.5 becomes 60, which reads "quedan 1
  // min".
  const double whole = std::ceil(std::max(seconds, 0.0));
  if (whole < 60) return QStringLiteral("quedan %1 s").arg(static_cast<long long>(whole));
  // Rounded before the hour test, so 59 min 40 s reads "1 h 0 min", never "60 min".
  const auto minutes = static_cast<long long>(std::llround(whole / 60));
  if (minutes < 60) return QStringLiteral("quedan %1 min").arg(minutes);
  return QStringLiteral("quedan %1 h %2 min").arg(minutes / 60).arg(minutes % 60);
}

QString progress_line(const ByteProgress& bytes) {
  QString line = QStringLiteral("%1 GB de %2 GB").arg(QString::fromStdString(gigabytes(bytes.done)), QString::fromStdString(gigabytes(bytes.total)));
  if (bytes.bytes_per_second && bytes.seconds_left)
    line += QStringLiteral(" · %1 MB/s · %2")
                .arg(QString::fromStdString(megabytes_per_second(*bytes.bytes_per_second)),
                     time_left_text(*bytes.seconds_left));
  return line;
}

ProgressLine::ProgressLine(QWidget* parent) : QLabel(parent), _turn(new QTimer(this)) {
  setObjectName(QStringLiteral("progreso_bytes"));
  setFont(body_font(12));
  setStyleSheet(QStringLiteral("color: %1;").arg(MUTED));
  setMinimumHeight(fontMetrics().height());
  _turn->setSingleShot(true);
  _turn->setInterval(REPAINT_MS);
  connect(_turn, &QTimer::timeout, this, &ProgressLine::_paint);
}

void ProgressLine::show_bytes(const ByteProgress& bytes) {
  _waiting = bytes;
  if (!_turn->isActive()) _paint();
}

void ProgressLine::clear_line() {
  _turn->stop();
  _waiting.reset();
  clear();
}

void ProgressLine::_paint() {
  // With nothing held the timer is not restarted, so after a quiet interval the next figures paint
  // without waiting.
  if (!_waiting) return;
  setText(progress_line(*_waiting));
  _waiting.reset();
  _turn->start();
}

}  // namespace quenlix
