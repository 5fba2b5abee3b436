#pragma once
// The frame around the viewer's large photo: VIEWER_BG with a 3-pixel
// rounded border whose colour says whether the photo is tagged. Painted
// here rather than by a style sheet, so changing the colour at every move
// costs no style pass.

#include <QColor>
#include <QFrame>

namespace quenlix {

class PhotoFrame : public QFrame {
  Q_OBJECT
 public:
  static constexpr int BORDER_WIDTH = 3;
  static constexpr int RADIUS = 8;

  explicit PhotoFrame(QWidget* parent);

  QColor border() const { return _border; }
  void set_border(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor _border;
};

}  // namespace quenlix
