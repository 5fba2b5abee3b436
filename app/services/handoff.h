#pragma once
// Handing picks over to the photographer's editor: Lightroom, found among
// the applications and given the files through `open -a`, or, when no
// Lightroom is there, the editors a Linux photographer uses: darktable,
// digiKam and RawTherapee, found by their desktop entries or on the PATH,
// and started with the command their desktop entry's Exec line gives. The
// finding is pure functions over the file system (the roots and PATH come
// in as parameters); LightroomHandoff runs the hand-offs.

#include "app/services/desktop_entry.h"
#include "app/services/worker_threads.h"

#include <QString>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// Where editors are looked for.
struct EditorSearch {
  std::vector<std::filesystem::path> data_dirs;  // XDG data folders, the one that wins first
  std::string path;                              // ":"-separated program folders, as PATH
};

// The desktop's own places: $XDG_DATA_HOME (else ~/.local/share), then each
// folder of $XDG_DATA_DIRS (else /usr/local/share and /usr/share); and $PATH.
EditorSearch editor_search_from_environment();

// The first of darktable, digiKam and RawTherapee with a desktop entry in
// one of `search.data_dirs` (applications/<entry>: org.darktable.darktable,
// darktable, org.kde.digikam, rawtherapee; for each entry the first folder
// that has it decides, as desktops do, and an entry marked Hidden, without a
// usable Exec line or whose program is not there counts as none); else the
// first whose program (darktable, digikam, rawtherapee) is on `search.path`.
// Nothing when none is.
std::optional<Editor> find_editor(const EditorSearch& search);

// The arguments that open `files` in `editor`: head, the files one argument
// each (for an editor that takes a folder, the first file's folder alone),
// tail. Never seen by a shell, so no name is read as anything but itself.
std::vector<std::string> editor_command(const Editor& editor, const std::vector<std::filesystem::path>& files);

// Where Lightroom is looked for and the program that hands it files, and
// where the editors are looked for when there is no Lightroom: nowhere
// unless given (on Linux, main gives the desktop's own places). Tests give
// temporary folders and recording scripts.
struct LightroomSetup {
  std::filesystem::path applications = "/Applications";
  std::filesystem::path open_program = "open";
  std::optional<EditorSearch> editors = std::nullopt;
  // With neither Lightroom nor an editor, the program that opens the copies'
  // folder in the desktop's file manager ("xdg-open" on Linux), looked for
  // on the editors' PATH; empty: none, and the warning stays.
  std::string folder_opener = {};
};

// Where a viewer's selection goes after its copy, as the texts name it.
struct HandoffTarget {
  enum class Kind { lightroom, editor, folder };
  Kind kind = Kind::lightroom;
  QString name = QStringLiteral("Lightroom");  // the editor's, for an editor; empty for the folder
};

// The application bundle to hand files to: "Adobe Lightroom Classic.app",
// else "Adobe Lightroom.app"; for each name first directly in
// `applications`, then one folder down, folders in ascending path order.
// The first that exists (folder or file) wins; nothing when none does.
std::optional<std::filesystem::path> find_lightroom(const std::filesystem::path& applications = "/Applications");

// Hands files to Lightroom without making the UI thread wait: each `open`
// runs on a thread of this object, is killed after OPEN_TIMEOUT, and is
// stopped and reaped when this object goes. UI thread only.
class LightroomHandoff {
 public:
  static constexpr std::chrono::seconds OPEN_TIMEOUT{60};

  explicit LightroomHandoff(LightroomSetup setup = {});
  // Kills what still runs and joins every thread.
  ~LightroomHandoff();
  LightroomHandoff(const LightroomHandoff&) = delete;
  LightroomHandoff& operator=(const LightroomHandoff&) = delete;

  // Starts `open -a <bundle> <files…>` for the Lightroom found, else the
  // editor found as its desktop entry would, else the folder opener on the
  // files' folder (each the user's own application, which this program
  // neither waits for nor ends), and returns the log line: "↗ {count} fotos
  // enviadas a {app}.", "↗ Abrí la carpeta de las {count} fotos: {folder}",
  // or the warning that no Lightroom (or no folder opener) was found (then
  // nothing is started). The outcome of the hand-off itself is not looked at.
  QString hand_over(const std::vector<std::filesystem::path>& files);

  // Where hand_over would send files now: Lightroom when it is there, else
  // the editor found, else the folder when there is a folder opener to
  // look for, else Lightroom (and its warning).
  HandoffTarget target() const;

 private:
  std::optional<Editor> _editor() const;
  // Opens the files' folder with the folder opener; the log line.
  QString _open_folder(const std::vector<std::filesystem::path>& files);

  const LightroomSetup _setup;
  WorkerThreads _runs;
};

}  // namespace quenlix
