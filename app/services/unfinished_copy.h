#pragma once
// The mark a copy run keeps beside config.json while it runs. A run the
// program never saw to its end (it was quit, killed, or the power went)
// leaves it behind, and the next start says so.

#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>

namespace quenlix {

// Where an unfinished run stopped: `hechas` of its `total` photos handled.
struct UnfinishedCopy {
  int hechas = 0;
  int total = 0;
};

// The mark's file beside config.json: copia_en_curso.json.
std::filesystem::path unfinished_copy_file_for(const std::filesystem::path& config_file);

// The mark left in `file`; nothing when there is none, or it is not a mark.
std::optional<UnfinishedCopy> read_unfinished_copy(const std::filesystem::path& file);

// "⚠ La última copia no terminó ({k} de {n}): volvé a correrla; lo copiado
// está bien."
QString unfinished_copy_warning(const UnfinishedCopy& left);

// One run's mark, from the run's own thread: written when the run starts,
// kept up to date as it goes (at most once every UPDATE_EVERY, so a run of
// skipped photos does not write a file per photo), and removed when the run
// ends; a run stopped by the program's exit writes where it stopped and
// leaves it. A mark that cannot be written costs the run nothing.
class CopyMark {
 public:
  static constexpr std::chrono::seconds UPDATE_EVERY{1};

  CopyMark(std::filesystem::path file, int total);
  CopyMark(const CopyMark&) = delete;
  CopyMark& operator=(const CopyMark&) = delete;

  // `hechas` photos of the run handled by now.
  void handled(int hechas);
  // The run came to its end, finished or cancelled: the mark goes.
  void ended();
  // The program is exiting in the middle of the run: the mark stays, with
  // where the run stopped.
  void left_unfinished();

 private:
  void _write();

  std::filesystem::path _file;
  UnfinishedCopy _state;
  std::chrono::steady_clock::time_point _written;
};

}  // namespace quenlix
