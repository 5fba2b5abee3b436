/*
 * Appends each run's lines to a history file through POSIX calls, rotating it by size first. A
 * RunLog notes its start time when built and gathers lines while passing them to the queue;
 * nothing reaches the file until keep writes them as one block.
 */
#include "app/services/run_history.h"

#include "app/services/ui_queue.h"
#include "core/base/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

fs::path history_file_for(const fs::path& config_file) { return config_file.parent_path() / "historial.log"; }

bool append_to_history(const fs::path& file, const QString& block, const QDateTime& started, std::int64_t max_bytes) {
  const QString header = QStringLiteral("── %1 ──\n").arg(started.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
  const std::string entry = (header + block + QStringLiteral("\n\n")).toStdString();

  struct stat info {};
  // An absent or empty file is not rotated, so a block larger than max_bytes is still written
  // whole. With a limit of 100, 90 bytes held and 20 more rotate; 10 more do not.
  if (::stat(file.c_str(), &info) == 0 && info.st_size > 0 &&
      info.st_size + static_cast<std::int64_t>(entry.size()) > max_bytes) {
    fs::path older = file;
    older.replace_extension(".1.log");
    std::rename(file.c_str(), older.c_str());  // a failure only leaves the file growing
  }
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool written = write_all(fd, entry) && ::fsync(fd) == 0;
  // close comes first in the expression so the descriptor is released even after a failed write.
  return ::close(fd) == 0 && written;
}

RunLog::RunLog(UiQueue& queue, fs::path history, QString first_line)
    : _queue(&queue), _history(std::move(history)), _started(QDateTime::currentDateTime()), _lines{std::move(first_line)} {}

void RunLog::line(const QString& text) {
  _lines << text;
  _queue->log(text);
}

void RunLog::keep() const { append_to_history(_history, _lines.join(QLatin1Char('\n')), _started); }

}  // namespace quenlix
