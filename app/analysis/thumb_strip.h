#pragma once
// The strip of small previews under each row of the analysis window.

#include "core/card/jornadas.h"

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace quenlix {

class Session;

// The most cells a strip has, and the size of a cell and of the box its
// preview is shrunk into.
inline constexpr int THUMB_N = 6;
inline constexpr QSize THUMB_SIZE{108, 72};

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

 signals:
  // A press of the primary button on a cell, with or without its preview.
  void cell_clicked(std::size_t cell);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QRect _cell_rect(std::size_t cell) const;

  QSize _cell_size;
  std::vector<QPixmap> _previews;  // held while shown
};

// Adds the strip of a jornada's row to the bottom of `row` (whose layout is
// a vertical box). Cached previews are drawn at the session's next queue
// poll, the others once the session's preview loader has made them, behind
// everything already queued. A strip whose window has closed is skipped.
// The cells sample the jornada's entries (a RAW+JPEG pair is one). A click
// on a cell opens a viewer at that entry, with the row's event-name getter
// and destination. `jornada` lives as long as the row.
void thumb_strip(QWidget* row, Session& session, const Jornada& jornada, std::function<QString()> get_event_name,
                 const std::filesystem::path& dst);

}  // namespace quenlix
