#pragma once
// What the archive already holds of each jornada of an analysis window: the
// mark a row shows beside its count, and the thread that looks it up, so
// the window never waits on the disk.

#include "core/card/scanner.h"

#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace quenlix {

// A row's mark for `present` of its `count` photos in the archive:
// "✓ en el archivo" for all, "◐ {k} de {n} en el archivo" for some, and
// the empty text for none.
QString archive_mark(std::size_t present, std::size_t count);

// Looks rows up one at a time, in the order asked, on a thread of its own:
// in_archive (core/copy/archive_check.h) over the row's photos and day folders.
class ArchiveChecker {
 public:
  // The answer to a request: its row and ticket, and how many of the row's
  // photos every folder holds. Called on the checker's thread: callers post
  // it to the UI thread.
  using Answer = std::function<void(std::size_t row, std::uint64_t ticket, std::size_t present)>;

  explicit ArchiveChecker(Answer answer);
  // Drops the queued requests, cuts the lookup in hand short (it gets no
  // answer) and joins the thread.
  ~ArchiveChecker();
  ArchiveChecker(const ArchiveChecker&) = delete;
  ArchiveChecker& operator=(const ArchiveChecker&) = delete;

  // Queues a lookup of `photos`, which must outlive the checker, in
  // `folders`. A request for the same row still queued is replaced in its
  // place: only the newest name of a row is worth a stat.
  void check(std::size_t row, std::uint64_t ticket, const std::vector<PhotoFile>& photos,
             std::vector<std::filesystem::path> folders);

 private:
  struct Request {
    std::size_t row = 0;
    std::uint64_t ticket = 0;
    const std::vector<PhotoFile>* photos = nullptr;
    std::vector<std::filesystem::path> folders;
  };

  void _run(std::stop_token stop);

  Answer _answer;
  std::mutex _mutex;  // guards the queue, never held across a lookup
  std::condition_variable_any _wake;
  std::deque<Request> _queue;
  std::jthread _thread;  // last: starts once everything above exists, stops first
};

}  // namespace quenlix
