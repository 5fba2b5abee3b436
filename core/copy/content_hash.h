#pragma once
// A running 128-bit XXH3 hash of bytes handed to it in pieces: the copy's
// check that the bytes on the disk are the card's.

#include <cstddef>
#include <memory>
#include <new>
#include <xxhash.h>

namespace quenlix {

class ContentHash {
 public:
  ContentHash() : _state(XXH3_createState()) {
    if (!_state || XXH3_128bits_reset(_state.get()) != XXH_OK) throw std::bad_alloc();
  }
  void add(const char* data, std::size_t size) { XXH3_128bits_update(_state.get(), data, size); }
  XXH128_hash_t digest() const { return XXH3_128bits_digest(_state.get()); }

 private:
  struct Free {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
  };
  std::unique_ptr<XXH3_state_t, Free> _state;
};

}  // namespace quenlix
