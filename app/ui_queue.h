#pragma once
// The one road from worker threads to the UI thread: a thread-safe FIFO of
// messages that the main window drains every 100 ms.

#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quenlix {

using Action = std::function<void()>;

struct UiMessage {
  std::string kind;  // "log", "progress", "call" or "done"; anything else is ignored
  std::variant<std::monostate, QString, std::pair<int, int>, Action> payload;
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

  void log(const QString& text) { put({"log", text}); }
  void progress(int done, int total) { put({"progress", std::pair{done, total}}); }
  void call(Action action) { put({"call", std::move(action)}); }
  void done(Action follow_up = {}) {
    if (follow_up)
      put({"done", std::move(follow_up)});
    else
      put({"done", std::monostate{}});
  }

 private:
  std::mutex _mutex;
  std::deque<UiMessage> _items;
};

}  // namespace quenlix
