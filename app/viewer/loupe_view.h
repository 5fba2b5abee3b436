#pragma once
// The loupe's canvas: part of a photo's full-size preview at 100 %, one
// preview pixel per device pixel, moved with the mouse, with the camera's
// autofocus areas over it on request.

#include "core/card/exif.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <optional>

namespace quenlix {

class LoupeView : public QWidget {
  Q_OBJECT
 public:
  explicit LoupeView(QWidget* parent = nullptr);

  // Shows a picture of `picture` size (the upright preview, in its pixels)
  // around `centre` (clamped), with `pixels` covering `region` of it.
  void show_picture(QSize picture, QPoint centre, QRect region, QImage pixels);
  // More pixels of the picture shown, in place of the ones held.
  void set_pixels(QRect region, QImage pixels);
  // Shows `text` in place of a picture.
  void show_text(const QString& text);
  // The photo's info, whose autofocus areas are drawn while `shown`.
  void set_af(std::optional<PhotoInfo> info, bool shown);

  bool has_picture() const { return !_picture.isEmpty(); }
  QSize picture() const { return _picture; }
  QPoint centre() const { return _centre; }
  QRect pixels_region() const { return _region; }
  const QString& text() const { return _text; }
  // Whether the user has moved the picture since it was shown.
  bool moved_by_hand() const { return _moved; }
  // The view in preview pixels: its size times the screen's pixel ratio.
  QSize viewport() const;
  // The region to decode for the view where it is now.
  QRect region_needed() const;

 signals:
  // The view has moved (or grown) past the pixels it holds.
  void pixels_needed();
  void double_clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Asks for pixels when the view shows part of the picture it has none for.
  void _check_pixels();

  QSize _picture;
  QPoint _centre;
  QRect _region;
  QImage _pixels;
  QString _text;
  std::optional<PhotoInfo> _info;
  bool _af_shown = false;
  bool _moved = false;
  std::optional<QPoint> _drag_from;  // where the mouse went down, in widget pixels
};

}  // namespace quenlix
