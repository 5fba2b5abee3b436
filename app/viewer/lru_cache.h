#pragma once
// A small map that keeps its most recently used entries: the viewer's
// decoded photos and the grid's thumbnails. UI thread only.

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

namespace quenlix {

// Entries in order of use, the most recent last. Storing beyond the capacity
// drops the least recently used.
template <typename Value>
class LruCache {
 public:
  explicit LruCache(std::size_t capacity) : _capacity(capacity) {}

  // The entry for key, now the most recent; nullptr when there is none.
  // The pointer holds until the next put.
  Value* get(const std::string& key) {
    const auto it = _index.find(key);
    if (it == _index.end()) return nullptr;
    _order.splice(_order.end(), _order, it->second);
    return &it->second->second;
  }

  // Stores (or replaces) the entry as the most recent one.
  void put(const std::string& key, Value value) {
    if (Value* present = get(key)) {
      *present = std::move(value);
      return;
    }
    _order.emplace_back(key, std::move(value));
    _index.emplace(key, std::prev(_order.end()));
    while (_order.size() > _capacity) {
      _index.erase(_order.front().first);
      _order.pop_front();
    }
  }

  bool contains(const std::string& key) const { return _index.contains(key); }
  std::size_t size() const { return _order.size(); }
  std::size_t capacity() const { return _capacity; }

 private:
  using Entry = std::pair<std::string, Value>;
  std::size_t _capacity;
  std::list<Entry> _order;
  std::unordered_map<std::string, typename std::list<Entry>::iterator> _index;
};

}  // namespace quenlix
