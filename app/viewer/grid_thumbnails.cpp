#include "app/viewer/grid_thumbnails.h"

#include "app/services/ui_queue.h"
#include "app/viewer/grid.h"
#include "app/viewer/preview_source.h"


namespace quenlix {

namespace fs = std::filesystem;

GridThumbnails::GridThumbnails(PreviewSource& previews, UiQueue& queue, std::function<void()> changed)
    : _previews(previews),
      _queue(queue),
      _changed(std::move(changed)),
      // The user is looking at the empty cells: each thumbnail is shown at
      // once rather than at the next poll.
      _decoder(QSize(TH_W, TH_H),
               queue.answer_to(this, UserWaiting::yes,
                               [this](const std::string& key, QImage image) { _on_decoded(key, std::move(image)); })) {}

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
  // closed: its answer is then dropped.
  _previews.request(photo, _queue.answer_to(this, UserWaiting::no, [this, key](std::optional<fs::path> file) {
    _on_answer(key, file);
  }));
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
