#pragma once
// The one road from worker threads to the UI thread: a thread-safe FIFO of
// messages that the session drains on the UI thread every 100 ms, or soon
// after a message the user is waiting for.

#include "app/services/copy_meter.h"

#include <QObject>
#include <QPointer>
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

// Whether the user is looking at the place an answer goes to ("Cargando…",
// "…", an empty cell): then the queue is drained soon rather than at its
// next poll.
enum class UserWaiting { no, yes };

class UiQueue {
 public:
  // `wake` has the UI thread drain the queue soon; any thread calls it.
  // Without one, every message waits for the next poll.
  explicit UiQueue(Action wake = {}) : _wake(std::move(wake)) {}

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

  // The completion to hand a worker whose results go to `receiver`. Made on
  // the receiver's (the UI) thread, where its guard on the receiver is
  // taken. Called on any thread with the worker's results, it posts
  // handler(results…), which the drain runs only while `receiver` lives
  // (as a queued connection drops a call to a receiver that has gone), and
  // wakes the drain when the user is waiting.
  template <typename Handler>
  auto answer_to(QObject* receiver, UserWaiting waiting, Handler handler) {
    return [this, guard = QPointer<QObject>(receiver), waiting, handler = std::move(handler)](auto... results) {
      call([guard, handler, ... results = std::move(results)]() mutable {
        if (guard) handler(std::move(results)...);
      });
      if (waiting == UserWaiting::yes && _wake) _wake();
    };
  }

  void done(Action follow_up = {}) {
    if (follow_up)
      put({UiMessage::Kind::done, std::move(follow_up)});
    else
      put({UiMessage::Kind::done, std::monostate{}});
  }

 private:
  const Action _wake;
  std::mutex _mutex;
  std::deque<UiMessage> _items;
};

}  // namespace quenlix
