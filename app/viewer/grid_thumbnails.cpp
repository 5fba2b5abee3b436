#include "app/viewer/grid_thumbnails.h"

#include "app/ui_queue.h"
#include "app/viewer/grid.h"
#include "app/viewer/preview_source.h"

#include <QMetaObject>
#include <QPointer>

namespace quenlix {

namespace fs = std::filesystem;

GridThumbnails::GridThumbnails(PreviewSource& previews, UiQueue& queue, std::function<void()> changed)
    : _previews(previews),
      _queue(queue),
      _changed(std::move(changed)),
      // The decoder is joined before this object goes, so a result it posts
      // here always finds its receiver; Qt drops one still queued with it.
      _decoder(QSize(TH_W, TH_H), [this](const std::string& key, QImage image) {
        QMetaObject::invokeMethod(
            this, [this, key, image = std::move(image)]() mutable { _on_decoded(key, std::move(image)); },
            Qt::QueuedConnection);
      }) {}

const QPixmap* GridThumbnails::get(const fs::path& photo) {
  const std::string key = photo.string();
  if (const QPixmap* thumb = _grid_imgs.get(key)) return thumb;
  if (const auto file = _previews.cached(photo)) {
    _decoder.decode(key, *file);
    return nullptr;
  }
  if (_grid_pending.contains(key) || _no_preview.contains(key)) return nullptr;
  _grid_pending.insert(key);
  // The completion may run on a loader thread, also after the viewer has
  // closed: it only posts the answer, which then finds this object gone.
  _previews.request(photo, [&queue = _queue, self = QPointer<GridThumbnails>(this), key](std::optional<fs::path> file) {
    queue.call([self, key, file = std::move(file)] {
      if (self) self->_on_answer(key, file);
    });
  });
  return nullptr;
}

void GridThumbnails::_on_answer(const std::string& key, const std::optional<fs::path>& file) {
  _grid_pending.erase(key);
  if (file)
    _decoder.decode(key, *file);
  else
    _no_preview.insert(key);
}

void GridThumbnails::_on_decoded(const std::string& key, QImage image) {
  _grid_imgs.put(key, QPixmap::fromImage(std::move(image)));
  _changed();
}

}  // namespace quenlix
