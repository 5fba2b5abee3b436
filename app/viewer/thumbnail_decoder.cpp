#include "app/viewer/thumbnail_decoder.h"

#include "core/preview/image.h"

namespace quenlix {

ThumbnailDecoder::ThumbnailDecoder(QSize box, Deliver deliver)
    : _box(box), _deliver(std::move(deliver)), _thread([this](std::stop_token stop) { _run(stop); }) {}

// The jthread asks its loop to stop and joins it; the stop token wakes the wait.
ThumbnailDecoder::~ThumbnailDecoder() = default;

void ThumbnailDecoder::decode(const std::string& key, const std::filesystem::path& file) {
  {
    std::lock_guard lock(_mutex);
    if (key == _in_hand) return;
    if (const auto it = _waiting_index.find(key); it != _waiting_index.end()) {
      _waiting.splice(_waiting.begin(), _waiting, it->second);
      return;
    }
    _waiting.emplace_front(key, file);
    _waiting_index.emplace(key, _waiting.begin());
    while (_waiting.size() > MAX_WAITING) {
      _waiting_index.erase(_waiting.back().first);
      _waiting.pop_back();
    }
  }
  _cv.notify_one();
}

void ThumbnailDecoder::_run(std::stop_token stop) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(_mutex);
      _in_hand.clear();
      // Waiting jobs are dropped once a stop is asked for, not decoded.
      _cv.wait(lock, stop, [this] { return !_waiting.empty(); });
      if (stop.stop_requested()) return;
      job = std::move(_waiting.front());
      _waiting_index.erase(job.first);
      _waiting.pop_front();
      _in_hand = job.first;
    }
    // Outside the lock: the UI thread queues more while this one decodes.
    QImage image = load_to_fit(job.second, _box);
    if (!image.isNull()) _deliver(job.first, std::move(image));
  }
}

}  // namespace quenlix
