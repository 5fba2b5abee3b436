#include "app/viewer/burst_measurer.h"

#include "core/info/focus_points.h"
#include "core/preview/preview_loader.h"
#include "core/preview/region_decode.h"
#include "core/preview/sharpness.h"

#include <QRectF>
#include <algorithm>
#include <chrono>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// How long a frame waits for the previews asked of the loader before it is
// measured anyway (the strips of a large card can keep the loader busy).
constexpr std::chrono::milliseconds LOADER_TURN{2000};

// The box of the areas the camera focused on, in pixels of the upright picture.
std::optional<QRectF> focus_box(const std::optional<PhotoInfo>& info, QSize picture) {
  if (!info) return std::nullopt;
  const std::vector<AfRect> areas = focus_areas(&*info, QSizeF(picture));
  if (areas.empty()) return std::nullopt;
  QRectF box(QPointF(areas.front().left, areas.front().top), QPointF(areas.front().right, areas.front().bottom));
  for (const AfRect& a : areas) box |= QRectF(QPointF(a.left, a.top), QPointF(a.right, a.bottom));
  // A point has no size: its box is the point.
  if (box.isNull()) box = QRectF(QPointF(areas.front().left, areas.front().top), QSizeF(0, 0));
  return box;
}

BurstMeasurer::Measure measured(const BurstMeasurer::Frame& frame, const FullPreview& preview,
                                std::optional<PhotoInfo> info) {
  BurstMeasurer::Measure m{frame.key, std::nullopt, false, frame.info ? std::nullopt : info};
  if (!preview.jpeg) return m;
  const QSize picture = preview.upright_size();
  const std::optional<QRectF> box = focus_box(frame.info ? frame.info : info, picture);
  m.centre = !box;
  // The measure looks the same every way round, so the area is decoded as
  // stored, without turning it.
  const QRect area = stored_rect(sharpness_area(picture, box), preview.stored_size, preview.orientation);
  m.value = sharpness_of(decode_jpeg_region(bytes_of(*preview.jpeg), area, 1, Pixels::grey));
  return m;
}

}  // namespace

BurstMeasurer::BurstMeasurer(ExiftoolLocator locate_exiftool, const fs::path& scratch_root, PreviewLoader* loader,
                             Deliver deliver)
    : _loader(loader), _deliver(std::move(deliver)) {
  _reader = std::make_unique<FullPreviews>(std::move(locate_exiftool), scratch_root, [this](const fs::path&) {
    {
      std::lock_guard hold(_mutex);
      _read_now = true;
    }
    _cv.notify_all();
  });
  if (_loader)
    _sink = _loader->add_extracted_sink([reader = _reader.get()](const fs::path& photo,
                                                                 std::shared_ptr<const std::string> jpeg,
                                                                 std::optional<int> orientation) {
      reader->offer(photo, std::move(jpeg), orientation);
    });
  _thread = std::jthread([this](std::stop_token stop) { _run(stop); });
}

BurstMeasurer::~BurstMeasurer() {
  if (_loader) _loader->remove_extracted_sink(_sink);
  _thread.request_stop();
  _thread.join();
  _reader.reset();
}

void BurstMeasurer::measure(std::vector<Frame> frames) {
  {
    std::lock_guard hold(_mutex);
    _waiting.assign(std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    ++_order;
  }
  _cv.notify_all();
}

std::optional<BurstMeasurer::Frame> BurstMeasurer::_next(std::stop_token stop) {
  std::unique_lock lock(_mutex);
  _cv.wait(lock, stop, [&] { return !_waiting.empty(); });
  if (stop.stop_requested()) return std::nullopt;
  Frame frame = std::move(_waiting.front());
  _waiting.pop_front();
  return frame;
}

void BurstMeasurer::_want_from(const Frame& frame) {
  std::vector<FullPreviews::Wanted> wanted{{frame.preview, !frame.info, true}};
  {
    std::lock_guard hold(_mutex);
    for (std::size_t i = 0; i < _waiting.size() && i < READ_AHEAD + KEPT_AHEAD; ++i)
      wanted.push_back({_waiting[i].preview, !_waiting[i].info, i < READ_AHEAD});
  }
  _reader->want(std::move(wanted));
}

std::optional<FullPreview> BurstMeasurer::_read(const Frame& frame, std::stop_token stop) {
  std::unique_lock lock(_mutex);
  std::size_t order = _order;
  for (;;) {
    _read_now = false;
    lock.unlock();
    auto held = _reader->get(frame.preview);
    if (held && (frame.info || held->info || !held->jpeg)) return held;
    lock.lock();
    if (!_cv.wait(lock, stop, [&] { return _read_now || _order != order; })) return std::nullopt;
    if (_order == order) continue;
    // A new order: the frame in hand stays in hand while it is still wanted,
    // and is dropped when it is not.
    order = _order;
    const auto again =
        std::find_if(_waiting.begin(), _waiting.end(), [&](const Frame& f) { return f.preview == frame.preview; });
    if (again == _waiting.end()) return std::nullopt;
    _waiting.erase(again);
  }
}

void BurstMeasurer::_run(std::stop_token stop) {
  while (auto frame = _next(stop)) {
    if (_loader) _loader->wait_until_served(LOADER_TURN, stop);
    if (stop.stop_requested()) return;
    _want_from(*frame);
    if (const auto preview = _read(*frame, stop)) _deliver(measured(*frame, *preview, preview->info));
  }
}

}  // namespace quenlix
