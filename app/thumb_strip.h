#pragma once
// The strip of small previews under each row of the analysis window.

#include <QPixmap>
#include <QWidget>
#include <cstddef>
#include <vector>

namespace quenlix {

// The photo positions that a strip of up to `cells` cells shows for a
// jornada of n photos: evenly spaced from the first, ascending, no repeats.
std::vector<std::size_t> strip_indices(std::size_t n, std::size_t cells);

// A row of cells, each a rounded placeholder with "·" until its preview
// arrives, then the preview centred. One painted widget rather than a label
// per cell, because a window holds hundreds of strips and must open at once.
class ThumbStrip : public QWidget {
  Q_OBJECT
 public:
  static constexpr int SPACING = 6;

  ThumbStrip(QWidget* parent, std::size_t cells, QSize cell_size);

  std::size_t cell_count() const { return _previews.size(); }
  bool has_preview(std::size_t cell) const { return !_previews.at(cell).isNull(); }
  void set_preview(std::size_t cell, QPixmap preview);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect _cell_rect(std::size_t cell) const;

  QSize _cell_size;
  std::vector<QPixmap> _previews;  // held while shown
};

}  // namespace quenlix
