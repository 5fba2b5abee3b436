#pragma once
// The one road from worker threads to the UI thread: a thread-safe FIFO of
// messages that the session drains on the UI thread every 100 ms.

#include "app/copy_meter.h"

#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace quenlix {

using Action = std::function<void()>;

// A "progress" message: photos handled of the run's photos for the bar, and
// from a copy run the bytes for the line under it.
struct ProgressReport {
  int done = 0;
  int total = 0;
  std::optional<ByteProgress> bytes;
};

struct UiMessage {
  // log: a text for the log; progress: a ProgressReport;
  // call: an action to run; done: the end of the busy state, then an
  // optional follow-up action. A kind outside these is taken off and ignored.
  enum class Kind { log, progress, call, done };

  Kind kind;
  std::variant<std::monostate, QString, ProgressReport, Action> payload;
};

class UiQueue {
 public:
  void put(UiMessage message) {
    std::lock_guard lock(_mutex);
    _items.push_back(std::move(message));
  }
  std::optional<UiMessage> try_get() {
    std::lock_guard lock(_mutex);
    if (_items.empty()) return std::nullopt;
    UiMessage m = std::move(_items.front());
    _items.pop_front();
    return m;
  }

  void log(const QString& text) { put({UiMessage::Kind::log, text}); }
  void progress(int done, int total, std::optional<ByteProgress> bytes = {}) {
    put({UiMessage::Kind::progress, ProgressReport{done, total, bytes}});
  }
  void call(Action action) { put({UiMessage::Kind::call, std::move(action)}); }
  void done(Action follow_up = {}) {
    if (follow_up)
      put({UiMessage::Kind::done, std::move(follow_up)});
    else
      put({UiMessage::Kind::done, std::monostate{}});
  }

 private:
  std::mutex _mutex;
  std::deque<UiMessage> _items;
};

}  // namespace quenlix
