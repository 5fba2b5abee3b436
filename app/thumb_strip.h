#pragma once
// The strip of small previews under each row of the analysis window.

#include <QPixmap>
#include <QWidget>
#include <cstddef>
#include <vector>

namespace quenlix {

// The photo positions that a strip of up to `cells` cells shows for a jornada of n
// photos: evenly spaced from the first, ascending, without repeats.
std::vector<std::size_t> strip_indices(std::size_t n, std::size_t cells);

// One cell: a rounded placeholder with "·" until its preview arrives, then
// the preview centred. Painted directly rather than styled, because a window
// holds hundreds of them and must open at once.
class ThumbCell : public QWidget {
  Q_OBJECT
 public:
  ThumbCell(QWidget* parent, QSize size);

  void set_preview(QPixmap preview);
  bool has_preview() const { return !_preview.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap _preview;
};

}  // namespace quenlix
