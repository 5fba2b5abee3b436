#pragma once
// Measures how sharp the frames of a jornada's bursts are where the camera
// focused, on a thread of its own and after the previews the photographer
// is waiting for, reading each frame's full-size preview and info through
// an exiftool of its own (or taking what the preview loader extracts).

#include "core/card/exif.h"
#include "core/preview/full_previews.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace quenlix {

class PreviewLoader;

class BurstMeasurer {
 public:
  // A frame to measure: its preview file (a pair's JPEG), the file the
  // measure is kept under (a pair's raw), and its info when known.
  struct Frame {
    std::filesystem::path preview;
    std::filesystem::path key;
    std::optional<PhotoInfo> info;
  };
  struct Measure {
    std::filesystem::path key;
    std::optional<double> value;    // nothing: the preview could not be decoded
    bool centre = false;            // no autofocus area: the middle was measured
    std::optional<PhotoInfo> info;  // when it was read here
  };
  // Called on the measurer's thread with each frame's measure; the
  // receiver posts it to the UI thread.
  using Deliver = std::function<void(Measure)>;

  // Frames read ahead of the one measured: the next ones are read while it
  // is measured, and those the loader extracts further on are kept.
  static constexpr std::size_t READ_AHEAD = 2;
  static constexpr std::size_t KEPT_AHEAD = 6;

  // With a `loader`, each frame waits until the previews asked of it have
  // come, and the previews it extracts are taken rather than read again.
  BurstMeasurer(ExiftoolLocator locate_exiftool, const std::filesystem::path& scratch_root, PreviewLoader* loader,
                Deliver deliver);
  // Stops the thread and waits for it; a frame being measured is dropped.
  ~BurstMeasurer();
  BurstMeasurer(const BurstMeasurer&) = delete;
  BurstMeasurer& operator=(const BurstMeasurer&) = delete;

  // The frames to measure from now on, the most wanted first, in place of
  // the ones still waiting. UI thread.
  void measure(std::vector<Frame> frames);

 private:
  void _run(std::stop_token stop);
  std::optional<Frame> _next(std::stop_token stop);
  // Has the reader hold `frame` and read the ones waiting after it.
  void _want_from(const Frame& frame);
  // The frame's preview (with its info when the frame has none), once held.
  std::optional<FullPreview> _read(const Frame& frame, std::stop_token stop);

  PreviewLoader* const _loader;
  const Deliver _deliver;
  int _sink = -1;

  std::mutex _mutex;  // guards the members below; _cv waits on it
  std::condition_variable_any _cv;
  std::deque<Frame> _waiting;
  std::size_t _order = 0;  // counts the orders given
  bool _read_now = false;  // the reader has held something since the last look

  std::unique_ptr<FullPreviews> _reader;
  std::jthread _thread;  // last: it ends before the members above go
};

}  // namespace quenlix
