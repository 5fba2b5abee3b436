#include "app/viewer/region_decoder.h"

#include "core/preview/region_decode.h"

namespace quenlix {

RegionDecoder::RegionDecoder(Deliver deliver)
    : _deliver(std::move(deliver)), _thread([this](std::stop_token stop) { _run(stop); }) {}

// The jthread asks its loop to stop and joins it; the stop token wakes the wait.
RegionDecoder::~RegionDecoder() = default;

void RegionDecoder::decode(Job job) {
  {
    std::lock_guard lock(_mutex);
    std::erase_if(_waiting, [&](const Job& waiting) { return waiting.key == job.key; });
    _waiting.push_front(std::move(job));
  }
  _cv.notify_one();
}

void RegionDecoder::_run(std::stop_token stop) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(_mutex);
      _cv.wait(lock, stop, [this] { return !_waiting.empty(); });
      if (stop.stop_requested()) return;
      job = std::move(_waiting.front());
      _waiting.pop_front();
    }
    // Outside the lock: the UI thread queues more while this one decodes.
    QImage pixels = job.jpeg ? decode_upright_region(bytes_of(*job.jpeg), job.orientation, job.region) : QImage();
    _deliver(job, std::move(pixels));
  }
}

}  // namespace quenlix
