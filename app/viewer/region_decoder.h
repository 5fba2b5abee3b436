#pragma once
// Decodes regions of full-size previews on a thread of its own, so the
// loupe decodes the next photo's region before the key that shows it, and
// the pixels beyond a pan, without the UI thread waiting.

#include <QImage>
#include <QRect>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace quenlix {

class RegionDecoder {
 public:
  struct Job {
    std::string key;  // one job waits per key: a newer one takes its place
    std::shared_ptr<const std::string> jpeg;
    int orientation = 1;
    QRect region;  // in the upright picture, at full size
  };
  // Called on the decoder's thread with the job and its pixels (null when
  // they cannot be decoded). The receiver posts them to the UI thread.
  using Deliver = std::function<void(const Job& job, QImage pixels)>;

  explicit RegionDecoder(Deliver deliver);
  // Stops the thread and waits for it: a decode in hand ends and is
  // delivered, the waiting jobs are dropped.
  ~RegionDecoder();
  RegionDecoder(const RegionDecoder&) = delete;
  RegionDecoder& operator=(const RegionDecoder&) = delete;

  // Queues the job ahead of the waiting ones, in place of a waiting job of
  // the same key.
  void decode(Job job);

 private:
  void _run(std::stop_token stop);

  const Deliver _deliver;
  std::mutex _mutex;  // guards _waiting; _cv waits on it
  std::condition_variable_any _cv;
  std::list<Job> _waiting;  // the newest first

  // Last, so the thread has ended before anything it uses goes.
  std::jthread _thread;
};

}  // namespace quenlix
