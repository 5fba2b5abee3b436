/*
 * Draws a row's strip of sample photos and opens the viewer at the one clicked. Evenly spaced
 * entries are chosen first, and each gets a cell that shows a dot until its preview arrives.
 * Preview files come from the cache or from a request to the loader, and both ways end in the same
 * completion, which fills the cell on the UI thread.
 */
#include "app/analysis/thumb_strip.h"

#include "app/services/session.h"
#include "app/ui/theme.h"
#include "app/viewer/culling_viewer.h"
#include "app/viewer/pair_previews.h"
#include "core/preview/image.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace quenlix {

std::vector<std::size_t> strip_indices(std::size_t n, std::size_t cells) {
  std::vector<std::size_t> indices;
  if (n == 0 || cells == 0) return indices;
  // For 10 entries and 4 cells the step is 9 / 3 = 3, giving 0, 3, 6, 9. For 3 entries and 5 cells
  // the division gives 0, which is raised to 1.
  const std::size_t paso = (n > 1 && cells > 1) ? std::max<std::size_t>(1, (n - 1) / (cells - 1)) : 1;
  for (std::size_t i = 0; i < cells; ++i) {
    // Clamping repeats the last index once the entries run out: 0, 1, 2, 2, 2 for 3 entries in 5
    // cells. The test below drops the repeats, leaving three cells.
    const std::size_t index = std::min(i * paso, n - 1);
    if (indices.empty() || indices.back() != index) indices.push_back(index);
  }
  return indices;
}

ThumbStrip::ThumbStrip(QWidget* parent, std::size_t cells, QSize cell_size)
    : QWidget(parent), _cell_size(cell_size), _previews(cells) {
  const int count = static_cast<int>(cells);
  // Three cells have two gaps between them; the max keeps the width at 0 when there are no cells.
  setFixedSize(count * cell_size.width() + std::max(0, count - 1) * SPACING, cell_size.height());
  setCursor(Qt::PointingHandCursor);
}

QRect ThumbStrip::_cell_rect(std::size_t cell) const {
  return {static_cast<int>(cell) * (_cell_size.width() + SPACING), 0, _cell_size.width(), _cell_size.height()};
}

void ThumbStrip::set_preview(std::size_t cell, QPixmap preview) {
  _previews.at(cell) = std::move(preview);
  update(_cell_rect(cell));
}

void ThumbStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The spacing belongs to no cell, so a click between two previews emits nothing.
  for (std::size_t cell = 0; cell < _previews.size(); ++cell)
    if (_cell_rect(cell).contains(event->position().toPoint())) emit cell_clicked(cell);
}

void ThumbStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(body_font(11));
  for (std::size_t cell = 0; cell < _previews.size(); ++cell) {
    const QRect area = _cell_rect(cell);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(SURFACE_2));
    painter.drawRoundedRect(area, 6, 6);
    const QPixmap& preview = _previews[cell];
    if (preview.isNull()) {
      painter.setPen(QColor(MUTED));
      painter.drawText(area, Qt::AlignCenter, QStringLiteral("·"));
    } else {
      // Uses the size in logical pixels, so a preview made for a high-density screen is not drawn
      // too large. It is centred and keeps its proportions.
      QRect target(QPoint(), preview.deviceIndependentSize().toSize());
      target.moveCenter(area.center());
      painter.drawPixmap(target, preview);
    }
  }
}

void thumb_strip(QWidget* row, Session& session, const Jornada& jornada, std::function<QString()> get_event_name,
                 const std::filesystem::path& dst) {
  // Cells sample the jornada's entries, so a RAW+JPEG pair takes one cell
  // and shows its JPEG; a click opens the viewer at that entry.
  const std::vector<PhotoEntry> entries = photo_entries(jornada.photos);
  const auto indices = strip_indices(entries.size(), THUMB_N);
  std::vector<PhotoEntry> shown;
  // shown[i] is the entry at indices[i]: the cell number picks the preview, and indices turns it
  // back into the entry position for the viewer.
  for (std::size_t index : indices) shown.push_back(entries[index]);
  PairPreviews previews(std::make_shared<LoaderPreviews>(session.loader(), false), shown);

  auto* holder = new QWidget(row);
  auto* margins = new QHBoxLayout(holder);
  margins->setContentsMargins(14, 0, 14, 12);
  auto* strip = new ThumbStrip(holder, indices.size(), THUMB_SIZE);
  margins->addWidget(strip, 0, Qt::AlignLeft);
  row->layout()->addWidget(holder);
  // The handler keeps a reference to jornada, so the caller's jornada must outlive the strip and
  // stay at the same address.
  QObject::connect(strip, &ThumbStrip::cell_clicked, strip,
                   [strip, &session, &jornada, get_event_name = std::move(get_event_name), dst, indices](
                       std::size_t cell) { open_viewer(strip, session, jornada, get_event_name, dst, indices[cell]); });

  UiQueue& queue = session.ui_queue();
  for (std::size_t cell = 0; cell < indices.size(); ++cell) {
    // The completion may run on a loader thread: it only posts the render,
    // which decodes on the UI thread and is dropped if the strip's window
    // has closed meanwhile. The photographer is looking at the empty cell,
    // so the render does not wait for the queue's next poll.
    auto completion =
        queue.answer_to(strip, UserWaiting::yes, [strip, cell](std::optional<std::filesystem::path> file) {
          // With no file, or with one that does not decode, the cell just keeps its dot.
          if (!file) return;
          const QImage image = load_to_fit(*file, THUMB_SIZE);
          if (!image.isNull()) strip->set_preview(cell, QPixmap::fromImage(image));
        });
    const auto& photo = shown[cell].preview_file().path;
    if (auto file = previews.cached(photo))
      completion(std::move(file));
    else
      previews.request(photo, std::move(completion));
  }
}

}  // namespace quenlix
