/*
 * Fills a row with small previews of a jornada's photos. Positions are picked first, a placeholder
 * cell is laid out for each, then its file comes from the loader's cache or a request. Both routes
 * end in the UI queue, where the picture is decoded and given to the cell.
 */
#include "app/thumb_strip.h"

#include "app/app_window.h"
#include "app/theme.h"
#include "core/image.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <algorithm>

namespace quenlix {

std::vector<std::size_t> strip_indices(std::size_t n, std::size_t cells) {
  std::vector<std::size_t> indices;
  if (n == 0 || cells == 0) return indices;
  // The division rounds down, so the last photo can be left out: 10 photos in 4 cells step by 3
  // (0, 3, 6, 9), 8 photos by 2 (0, 2, 4, 6).
  const std::size_t paso = (n > 1 && cells > 1) ? std::max<std::size_t>(1, (n - 1) / (cells - 1)) : 1;
  for (std::size_t i = 0; i < cells; ++i) {
    // With more cells than photos the tail clamps to the last photo and the check below drops the
    // repeats: 3 photos in 5 cells give 0, 1, 2.
    const std::size_t index = std::min(i * paso, n - 1);
    if (indices.empty() || indices.back() != index) indices.push_back(index);
  }
  return indices;
}

ThumbCell::ThumbCell(QWidget* parent, QSize size) : QWidget(parent) {
  setFixedSize(size);
  setCursor(Qt::PointingHandCursor);
}

void ThumbCell::set_preview(QPixmap preview) {
  _preview = std::move(preview);
  update();
}

void ThumbCell::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(SURFACE_2));
  painter.drawRoundedRect(rect(), 6, 6);
  if (has_preview()) {
    QRect target(QPoint(), _preview.deviceIndependentSize().toSize());
    target.moveCenter(rect().center());
    painter.drawPixmap(target, _preview);
  } else {
    painter.setPen(QColor(MUTED));
    painter.setFont(body_font(11));
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("·"));
  }
}

void App::_thumb_strip(QWidget* row, const Jornada& jornada, QLineEdit*, const std::filesystem::path&) {
  PreviewLoader& previews = loader();
  const QSize box(THUMB_W, THUMB_H);

  auto* strip = new QWidget(row);
  auto* cells = new QHBoxLayout(strip);
  cells->setContentsMargins(14, 0, 14, 12);
  cells->setSpacing(6);
  row->layout()->addWidget(strip);

  for (const std::size_t index : strip_indices(jornada.count(), THUMB_N)) {
    auto* cell = new ThumbCell(strip, box);
    cells->addWidget(cell);
    // The completion may run on a loader thread: it only posts the render,
    // which decodes on the UI thread and finds the cell gone if its window
    // has closed meanwhile.
    auto completion = [this, cell = QPointer<ThumbCell>(cell), box](std::optional<std::filesystem::path> file) {
      ui_queue.call([cell, box, file = std::move(file)] {
        // Without a file, or with one that does not decode, the placeholder stays.
        if (!file || !cell) return;
        const QImage image = load_to_fit(*file, box);
        if (!image.isNull()) cell->set_preview(QPixmap::fromImage(image));
      });
    };
    const auto& photo = jornada.photos[index].path;
    // A cached file is queued too, so decoding does not hold up building the strip.
    if (auto file = previews.cached(photo))
      completion(std::move(file));
    else
      previews.request(photo, std::move(completion), false);
  }
  // Takes the spare width, which keeps a short strip packed to the left.
  cells->addStretch(1);
}

}  // namespace quenlix
