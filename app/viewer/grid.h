#pragma once
// The viewer's grid: every photo of a jornada as a small thumbnail in rows
// of fixed cells, painted for the rows in view only, so a jornada of
// thousands of photos costs no more per redraw than one screenful.

#include <QAbstractScrollArea>
#include <QPixmap>
#include <cstddef>
#include <optional>

namespace quenlix {

// Cell pitch and thumbnail box, in pixels.
inline constexpr int CELL_W = 182;
inline constexpr int CELL_H = 128;
inline constexpr int TH_W = 168;
inline constexpr int TH_H = 112;
// One scroll unit (a wheel step), in pixels.
inline constexpr int GRID_SCROLL_UNIT = 24;
// Columns before the grid has a width of its own.
inline constexpr int GRID_DEFAULT_COLUMNS = 6;

// What the grid shows: the viewer answers for its photos, tags and cursor.
class GridCells {
 public:
  virtual ~GridCells() = default;
  virtual std::size_t cell_count() const = 0;
  virtual std::size_t cursor() const = 0;
  virtual bool tagged(std::size_t i) const = 0;
  // Whether photo i is the sharpest frame of its burst (a gold "◆").
  virtual bool sharpest(std::size_t) const { return false; }
  // Photo i's thumbnail, fitted to TH_W × TH_H, or nullptr while there is
  // none: the grid then draws the placeholder. May start making it.
  virtual const QPixmap* thumbnail(std::size_t i) = 0;
};

// The canvas is the viewport: canvas y = viewport y + the scroll bar's value.
// Takes no keyboard focus; the viewer binds the keys.
class GridView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  GridView(QWidget* parent, GridCells& cells);

  // max(1, floor(width / CELL_W)) of the visible canvas.
  int columns() const;
  // The photo under a point of the viewport, or nothing: the whole cell
  // pitch belongs to its photo, and columns beyond the last, empty cells of
  // the last row and rows beyond it answer nothing.
  std::optional<std::size_t> index_at(QPoint viewport_pos) const;
  // When photo i's row is not wholly in view, scrolls so it is centred
  // (as far as the scroll range allows); otherwise leaves the view alone.
  void ensure_visible(std::size_t i);
  // Repaints the rows in view at the next paint, with the current columns.
  void redraw();

  // The canvas y of the view's top edge.
  int top() const;

 signals:
  void photo_clicked(std::size_t i);
  void photo_double_clicked(std::size_t i);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  // The rows the cells take in `columns` columns (by default the current ones).
  int _rows(int columns) const;
  int _rows() const { return _rows(columns()); }
  void _update_scroll_range();
  void _draw_cell(QPainter& painter, std::size_t i, int column, int row);

  GridCells& _cells;
  int _wheel_rest = 0;  // wheel angle not yet worth a whole unit
};

}  // namespace quenlix
