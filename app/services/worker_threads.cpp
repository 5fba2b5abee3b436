/*
 * Runs each job on its own jthread, which flags its end so that the next start can join it without
 * waiting.
 */
#include "app/services/worker_threads.h"

#include <utility>

namespace quenlix {

void WorkerThreads::start(std::function<void(std::stop_token)> job) {
  _threads.remove_if([](const Worker& worker) { return worker.ended.load(); });  // joins them
  Worker& worker = _threads.emplace_back();
  worker.thread = std::jthread([&worker, job = std::move(job)](std::stop_token stop) {
    job(stop);
    worker.ended = true;
  });
}

}  // namespace quenlix
