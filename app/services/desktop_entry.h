#pragma once
// A desktop entry's text read as Linux desktops read it: the keys of its
// main group, and what its Exec line asks to run. Pure functions over text,
// so the hand-off (app/services/handoff.h) does the file reading and the
// finding.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix {

// A desktop entry larger than this is not read: real ones take a few
// kilobytes, most of it translated names.
inline constexpr std::uintmax_t DESKTOP_ENTRY_MAX_BYTES = std::uintmax_t{1} << 20;

// The keys of an entry's "[Desktop Entry]" group that the hand-off needs,
// their string escapes (\s \n \t \r \\) undone; the last line of a key wins.
struct DesktopEntry {
  std::string exec, icon;
  bool hidden = false;  // Hidden=true: the entry counts as deleted
};

// The main group of an entry's text: lines split at "\n", blank lines and
// "#" comments skipped, keys and values trimmed of spaces, tabs and carriage
// returns, keys of other groups ignored.
DesktopEntry parse_desktop_entry(std::string_view text);

// An editor found, and how to start it: `head`, then the files (or their
// folder), then `tail`.
struct Editor {
  QString name;                   // as the viewer's button and the log show it: "darktable"
  std::vector<std::string> head;  // the program (a path that exists) and the arguments before the files
  std::vector<std::string> tail;  // arguments after the files
  bool takes_folder = false;      // opened on the files' folder rather than on the files
};

// What a desktop entry's Exec value (its escapes already undone) asks to
// run, read as desktops read it: split at spaces, double quotes grouping
// with \" \` \$ \\ inside them, then the field codes replaced: the first
// standalone %f %F %u %U is where the files go (head before it, tail after;
// without one the files go at the end), %i becomes "--icon" and `icon`, %c
// `name`, %k `entry_file`, %% a "%", and every other code (a second file
// code too) is dropped. Nothing when the value is empty or a quote is left
// open. `takes_folder` is left false.
std::optional<Editor> parse_exec(std::string_view exec, const QString& name, const std::string& icon,
                                 const std::filesystem::path& entry_file);

}  // namespace quenlix
