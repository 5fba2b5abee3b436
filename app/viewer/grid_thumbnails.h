#pragma once
// The grid's thumbnails: decoded from the preview cache on a thread of
// their own, the most recent 500 kept, and asked of the preview loader at
// most once at a time per photo.

#include "app/viewer/lru_cache.h"
#include "app/viewer/thumbnail_decoder.h"

#include <QObject>
#include <QPixmap>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

namespace quenlix {

class PreviewSource;
class UiQueue;

// UI thread only, apart from the decoder it owns.
class GridThumbnails : public QObject {
  Q_OBJECT
 public:
  static constexpr std::size_t KEEP = 500;

  // `changed` runs on the UI thread whenever a thumbnail has arrived.
  GridThumbnails(PreviewSource& previews, UiQueue& queue, std::function<void()> changed);

  // The photo's thumbnail, fitted to TH_W × TH_H, or nullptr while there is
  // none; then it is on its way when the preview is cached (a decode) or can
  // be asked for (one request, at the loader's front). A photo the loader
  // answered without a preview is not asked for again by this grid: it
  // keeps its placeholder, unless its preview turns up in the cache.
  const QPixmap* get(const std::filesystem::path& photo);

 private:
  void _on_answer(const std::string& key, const std::optional<std::filesystem::path>& file);
  void _on_decoded(const std::string& key, QImage image);

  PreviewSource& _previews;
  UiQueue& _queue;
  std::function<void()> _changed;
  LruCache<QPixmap> _grid_imgs{KEEP};
  std::unordered_set<std::string> _grid_pending;  // a request in flight
  std::unordered_set<std::string> _no_preview;    // answered without a preview
  // Last: its thread has ended before anything it delivers to goes.
  ThumbnailDecoder _decoder;
};

}  // namespace quenlix
