#include "app/viewer/grid.h"

#include "app/ui/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace quenlix {

namespace {
// Inset of the thumbnail box inside its cell.
constexpr int BOX_X = 7;
constexpr int BOX_Y = 8;
// The height a view that has none yet is drawn for.
constexpr int UNKNOWN_HEIGHT = 400;
// Wheel angle per notch, as Qt reports it: one scroll unit.
constexpr int WHEEL_NOTCH = 120;
}  // namespace

GridView::GridView(QWidget* parent, GridCells& cells) : QAbstractScrollArea(parent), _cells(cells) {
  setObjectName(QStringLiteral("grid"));
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::NoFocus);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Shown only when the cells do not all fit.
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
  verticalScrollBar()->setSingleStep(GRID_SCROLL_UNIT);
  // paintEvent fills every pixel itself.
  viewport()->setAutoFillBackground(false);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

int GridView::columns() const { return std::max(1, viewport()->width() / CELL_W); }

int GridView::_rows(int cols) const {
  const auto n = static_cast<int>(_cells.cell_count());
  return (n + cols - 1) / cols;
}

int GridView::top() const { return verticalScrollBar()->value(); }

std::optional<std::size_t> GridView::index_at(QPoint viewport_pos) const {
  const int x = viewport_pos.x(), y = viewport_pos.y() + top();
  if (x < 0 || y < 0) return std::nullopt;
  const int column = x / CELL_W, row = y / CELL_H;
  if (column >= columns()) return std::nullopt;
  const auto i = static_cast<std::size_t>(row) * static_cast<std::size_t>(columns()) + static_cast<std::size_t>(column);
  if (i >= _cells.cell_count()) return std::nullopt;
  return i;
}

void GridView::ensure_visible(std::size_t i) {
  _update_scroll_range();
  const int y0 = static_cast<int>(i / static_cast<std::size_t>(columns())) * CELL_H;
  const int h = viewport()->height();
  if (y0 >= top() && y0 + CELL_H <= top() + h) return;
  // Centres the row; the scroll bar keeps the view inside the rows.
  verticalScrollBar()->setValue(std::max(0, y0 - h / 2 + CELL_H / 2));
}

void GridView::redraw() {
  _update_scroll_range();
  viewport()->update();
}

void GridView::_update_scroll_range() {
  const int h = viewport()->height();
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(std::max(GRID_SCROLL_UNIT, h));
  // The bar takes width from the cells: when every cell fits in the width
  // the view has without it, there is nothing to scroll and it goes.
  const int full_width = viewport()->width() + (bar->isVisible() ? bar->width() : 0);
  const bool all_fit = _rows(std::max(1, full_width / CELL_W)) * CELL_H <= h;
  bar->setRange(0, all_fit ? 0 : std::max(0, _rows() * CELL_H - h));
}

void GridView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A new width can mean other columns; the cursor's row is not re-centred.
  redraw();
}

void GridView::scrollContentsBy(int, int) { viewport()->update(); }

void GridView::wheelEvent(QWheelEvent* event) {
  // Whole notches scroll whole units; a finer wheel or a trackpad gathers
  // its small steps until they make one.
  _wheel_rest += event->angleDelta().y();
  const int units = _wheel_rest / WHEEL_NOTCH;
  _wheel_rest -= units * WHEEL_NOTCH;
  if (units != 0) verticalScrollBar()->setValue(top() - units * GRID_SCROLL_UNIT);
  event->accept();
}

void GridView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto i = index_at(event->position().toPoint())) emit photo_clicked(*i);
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (const auto i = index_at(event->position().toPoint())) emit photo_double_clicked(*i);
}

void GridView::paintEvent(QPaintEvent* event) {
  static const QColor background(VIEWER_BG);
  QPainter painter(viewport());
  painter.fillRect(event->rect(), background);
  const std::size_t n = _cells.cell_count();
  const int cols = columns();
  const int rows = _rows();
  const int view_top = top();
  const int h = viewport()->height() > 0 ? viewport()->height() : UNKNOWN_HEIGHT;
  // The rows in view and one more.
  const int r0 = std::max(0, view_top / CELL_H);
  const int r1 = std::min(rows - 1, (view_top + h) / CELL_H + 1);
  painter.translate(0, -view_top);
  for (int r = r0; r <= r1; ++r)
    for (int c = 0; c < cols; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
      if (i >= n) break;
      _draw_cell(painter, i, c, r);
    }
}

void GridView::_draw_cell(QPainter& painter, std::size_t i, int column, int row) {
  static const QColor border(BORDER), muted(MUTED), gold(GOLD), focus_red(FOCUS_RED);
  const int x = column * CELL_W + BOX_X, y = row * CELL_H + BOX_Y;
  const QRect box(x, y, TH_W, TH_H);
  painter.setBrush(Qt::NoBrush);
  if (const QPixmap* thumb = _cells.thumbnail(i)) {
    const QSize size = thumb->deviceIndependentSize().toSize();
    painter.drawPixmap(x + (TH_W - size.width()) / 2, y + (TH_H - size.height()) / 2, *thumb);
  } else {
    painter.setPen(QPen(border, 1));
    painter.drawRect(QRectF(x, y, TH_W, TH_H));
    painter.setPen(muted);
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("…"));
  }
  if (_cells.sharpest(i)) {
    painter.setPen(gold);
    painter.setFont(body_font(13, true));
    painter.drawText(QRect(x + 4, y + 2, 20, 20), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("◆"));
  }
  // The cursor frame goes last, over the tagged frame.
  if (_cells.tagged(i)) {
    painter.setPen(QPen(gold, 3));
    painter.drawRect(QRectF(x - 2, y - 2, TH_W + 4, TH_H + 4));
  }
  if (i == _cells.cursor()) {
    painter.setPen(QPen(focus_red, 2));
    painter.drawRect(QRectF(x - 5, y - 5, TH_W + 10, TH_H + 10));
  }
}

}  // namespace quenlix
