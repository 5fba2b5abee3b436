#pragma once
// The history of copy runs: historial.log beside config.json, where each
// run's log block is appended as the run ends, under the date and time it
// started, so that what was copied, when, where and how it was verified can
// be shown long after the window's log is gone.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>

namespace quenlix {

// Past this size the file is set aside as historial.1.log (replacing the
// one set aside before) and a new one begins.
inline constexpr std::int64_t HISTORY_MAX_BYTES = 10'000'000;

// historial.log in the folder of `config_file`.
std::filesystem::path history_file_for(const std::filesystem::path& config_file);

// Appends `block` (the run's log lines) to `file` under the header
// "── {dd/mm/yyyy hh:mm:ss} ──" for `started`, then flushes it to the disk,
// first rotating the file when the block would take it past `max_bytes`.
// False when the file could not be written; the run itself is unaffected.
bool append_to_history(const std::filesystem::path& file, const QString& block, const QDateTime& started,
                       std::int64_t max_bytes = HISTORY_MAX_BYTES);

class UiQueue;

// One copy run's log lines, gathered on the run's thread: each later line
// goes to the window's log as it comes, and at the end the whole block,
// from the first line the run's start logged, goes to the history file.
class RunLog {
 public:
  RunLog(UiQueue& queue, std::filesystem::path history, QString first_line);

  void line(const QString& text);
  // Appends the block to the history file; a failure leaves the run as it is.
  void keep() const;

 private:
  UiQueue* _queue;
  std::filesystem::path _history;
  QDateTime _started;
  QStringList _lines;
};

}  // namespace quenlix
