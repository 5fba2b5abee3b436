#pragma once
// A broken exiftool's answer that does not end, and the memory it costs the
// test process, for the tests that bound what such an answer may take.

#include <cstddef>
#include <string_view>
#include <sys/resource.h>

namespace quenlix::test {

// Shell commands printing one line that does not end: a gigabyte of "x"
// without a line feed, then a wait, so only code that cuts it off while
// reading holds little of it.
inline constexpr std::string_view ENDLESS_LINE = "head -c 1000000000 /dev/zero | tr '\\0' x; sleep 60";

// The most memory this process has had resident so far, in bytes.
inline std::size_t peak_resident_bytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return static_cast<std::size_t>(usage.ru_maxrss);  // bytes there
#else
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
#endif
}

// What an endless answer may add to the peak: its cut-off size and the
// buffers around it, well below what reading it to a time-out would take.
inline constexpr std::size_t ENDLESS_LINE_COST_MAX = std::size_t{32} << 20;

}  // namespace quenlix::test
