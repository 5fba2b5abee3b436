#pragma once
// Turns cached preview files into small images on a thread of its own, so
// that a grid scrolling through a long jornada never decodes a JPEG on the
// UI thread.

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

namespace quenlix {

class ThumbnailDecoder {
 public:
  // The most jobs that wait at once. A grid asks again for every cell it
  // draws without a thumbnail, so a job forgotten when the user scrolls on
  // costs nothing.
  static constexpr std::size_t MAX_WAITING = 256;

  // Called on the decoder's thread with a job's key and its image, decoded
  // at the reduced scale that still covers the box and shrunk to fit it. A
  // file that cannot be decoded delivers nothing. The receiver posts the
  // image to the UI thread, which alone makes a pixmap of it.
  using Deliver = std::function<void(const std::string& key, QImage image)>;

  ThumbnailDecoder(QSize box, Deliver deliver);
  // Stops the thread and waits for it: a decode in hand ends and is
  // delivered, the waiting jobs are dropped.
  ~ThumbnailDecoder();
  ThumbnailDecoder(const ThumbnailDecoder&) = delete;
  ThumbnailDecoder& operator=(const ThumbnailDecoder&) = delete;

  // Queues the decode of `file` under `key` ahead of every waiting job, so
  // the cells drawn last (the ones in view) come first. A key already
  // waiting moves to the front; a key being decoded is not queued again.
  // Beyond MAX_WAITING the oldest waiting jobs are forgotten.
  void decode(const std::string& key, const std::filesystem::path& file);

 private:
  using Job = std::pair<std::string, std::filesystem::path>;

  void _run(std::stop_token stop);

  const QSize _box;
  const Deliver _deliver;

  std::mutex _mutex;  // guards _waiting, _waiting_index and _in_hand; _cv waits on it
  std::condition_variable_any _cv;
  std::list<Job> _waiting;  // the newest first
  std::unordered_map<std::string, std::list<Job>::iterator> _waiting_index;
  std::string _in_hand;  // the key being decoded, empty between jobs

  // Last, so the thread has ended before anything it uses goes.
  std::jthread _thread;
};

}  // namespace quenlix
