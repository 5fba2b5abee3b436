#pragma once
// WorkerThreads: threads that each run one job to its end, kept by their
// owner so none outlives it. Joining one whose job has returned costs
// nothing, so those are joined as the next one starts; the rest are asked to
// stop and joined when the owner goes.

#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <stop_token>
#include <thread>

namespace quenlix {

class WorkerThreads {
 public:
  WorkerThreads() = default;
  // Asks every thread still running to stop, and joins them all.
  ~WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Joins the threads whose job has returned, then runs `job` on a thread
  // of its own. The job should return soon once its stop token is asked.
  void start(std::function<void(std::stop_token)> job);

  // The threads not joined yet: those running and those ended since the
  // last start.
  std::size_t size() const { return _threads.size(); }

 private:
  struct Worker {
    std::atomic<bool> ended{false};
    std::jthread thread;
  };

  std::list<Worker> _threads;  // a list, so each worker's `ended` stays where its thread writes it
};

}  // namespace quenlix
