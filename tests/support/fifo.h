#pragma once
// FIFOs where a regular file is expected: what a reader must refuse at once
// rather than wait on for a writer that never comes.

#include <chrono>
#include <filesystem>
#include <functional>

namespace quenlix::test {

// Makes a FIFO at `fifo` (its folder included), then runs `read` on another
// thread. True when `read` returns within `patience` while nothing writes to
// the FIFO. Otherwise a writer opens and closes it until `read` returns (a
// reader blocked in open() then goes on), and the answer is false.
bool returns_without_a_writer(const std::filesystem::path& fifo, const std::function<void()>& read,
                              std::chrono::seconds patience = std::chrono::seconds(5));

}  // namespace quenlix::test
