#include "app/services/handoff.h"

#include "core/base/file_io.h"
#include "core/process/process.h"
#include "core/process/spawn.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

struct KnownEditor {
  const char* name;
  std::vector<const char*> desktop_entries;  // file names under applications/, preferred first
  const char* program;
  bool takes_folder;
};

// In order of preference.
const KnownEditor EDITORS[] = {
    {"darktable", {"org.darktable.darktable.desktop", "darktable.desktop"}, "darktable", false},
    {"digiKam", {"org.kde.digikam.desktop"}, "digikam", true},
    {"RawTherapee", {"rawtherapee.desktop"}, "rawtherapee", true},
};

// The keys of a desktop entry's main group that matter here.
struct DesktopEntry {
  std::string exec, icon;
  bool hidden = false;
};

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A string value with its escapes undone; any other backslash stays for the
// Exec quoting to read.
std::string unescaped(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default: text += '\\', text += value[i];
    }
  }
  return text;
}

std::optional<DesktopEntry> read_desktop_entry(const fs::path& file) {
  const std::optional<std::string> text = read_binary_file(file);
  if (!text) return std::nullopt;
  DesktopEntry entry;
  bool in_main_group = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = trimmed(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    const auto eq = line.find('=');
    if (!in_main_group || eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
    if (key == "Exec") entry.exec = unescaped(value);
    else if (key == "Icon") entry.icon = unescaped(value);
    else if (key == "Hidden") entry.hidden = value == "true";
  }
  return entry;
}

// The Exec value's words, quotes and their escapes undone; nothing when a
// quote is left open.
std::optional<std::vector<std::string>> exec_words(std::string_view exec) {
  constexpr std::string_view QUOTED_ESCAPES = "\"`$\\";
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    const bool escape = c == '\\' && i + 1 < exec.size();
    if (quoted) {
      if (c == '"')
        quoted = false;
      else if (escape && QUOTED_ESCAPES.find(exec[i + 1]) != std::string_view::npos)
        word += exec[++i];
      else
        word += c;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      in_word = true;
      if (c == '"')
        quoted = true;
      else
        word += escape ? exec[++i] : c;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

bool is_file_code(std::string_view word) { return word == "%f" || word == "%F" || word == "%u" || word == "%U"; }

// A word with %%, %c and %k replaced and every other field code dropped.
std::string with_codes_replaced(std::string_view word, const QString& name, const fs::path& entry_file) {
  std::string text;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] != '%') {
      text += word[i];
      continue;
    }
    if (++i == word.size()) break;
    if (word[i] == '%') text += '%';
    else if (word[i] == 'c') text += name.toStdString();
    else if (word[i] == 'k') text += entry_file.string();
  }
  return text;
}

// The program of a command as a path that can be run: itself when it has a
// slash, else found on `search_path`; nothing when it is not there.
std::optional<fs::path> runnable(const std::string& program, std::string_view search_path) {
  if (program.find('/') == std::string::npos) return find_program(program, search_path);
  if (is_plain_file(program) && ::access(program.c_str(), X_OK) == 0) return fs::path(program);
  return std::nullopt;
}

std::optional<Editor> from_desktop_entry(const KnownEditor& known, const char* entry_name, const EditorSearch& search) {
  for (const fs::path& data_dir : search.data_dirs) {
    const fs::path file = data_dir / "applications" / entry_name;
    std::error_code ec;
    if (!fs::exists(file, ec)) continue;
    // The first folder that has the entry decides, so a user's own entry
    // (one marked Hidden, say) overrides the system's.
    const std::optional<DesktopEntry> entry = read_desktop_entry(file);
    if (!entry || entry->hidden) return std::nullopt;
    std::optional<Editor> editor = parse_exec(entry->exec, QString::fromUtf8(known.name), entry->icon, file);
    if (!editor) return std::nullopt;
    const std::optional<fs::path> program = runnable(editor->head.front(), search.path);
    if (!program) return std::nullopt;
    editor->head.front() = program->string();
    editor->takes_folder = known.takes_folder;
    return editor;
  }
  return std::nullopt;
}

// The absolute folders of a ":"-separated list; relative ones do not count.
void append_absolute(std::vector<fs::path>& dirs, std::string_view list) {
  while (!list.empty()) {
    const auto colon = list.find(':');
    const fs::path dir(std::string(list.substr(0, colon)));
    if (dir.is_absolute()) dirs.push_back(dir);
    list.remove_prefix(colon == std::string_view::npos ? list.size() : colon + 1);
  }
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// In order of preference.
const char* const LIGHTROOM_BUNDLES[] = {"Adobe Lightroom Classic.app", "Adobe Lightroom.app"};

// The folders directly inside `root`, in ascending path order; none when it
// cannot be listed.
std::vector<fs::path> subfolders(const fs::path& root) {
  std::vector<fs::path> folders;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (std::error_code kind; it->is_directory(kind)) folders.push_back(it->path());
  std::sort(folders.begin(), folders.end());
  return folders;
}

bool is_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace

EditorSearch editor_search_from_environment() {
  EditorSearch search;
  if (const std::string_view data_home = environment("XDG_DATA_HOME"); fs::path(data_home).is_absolute())
    search.data_dirs.emplace_back(data_home);
  else if (const std::string_view home = environment("HOME"); !home.empty())
    search.data_dirs.push_back(fs::path(home) / ".local" / "share");
  const std::string_view data_dirs = environment("XDG_DATA_DIRS");
  append_absolute(search.data_dirs, data_dirs.empty() ? "/usr/local/share:/usr/share" : data_dirs);
  const char* path = std::getenv("PATH");
  search.path = path ? path : "/usr/local/bin:/usr/bin:/bin";
  return search;
}

std::optional<Editor> parse_exec(std::string_view exec, const QString& name, const std::string& icon,
                                 const fs::path& entry_file) {
  const std::optional<std::vector<std::string>> words = exec_words(exec);
  if (!words) return std::nullopt;
  Editor editor{name, {}, {}, false};
  bool files_placed = false;
  for (const std::string& word : *words) {
    if (is_file_code(word)) {
      files_placed = true;  // a second file code is dropped
      continue;
    }
    std::vector<std::string>& part = files_placed ? editor.tail : editor.head;
    if (word == "%i") {
      if (!icon.empty()) part.insert(part.end(), {"--icon", icon});
      continue;
    }
    std::string text = with_codes_replaced(word, name, entry_file);
    if (!text.empty() || word.empty()) part.push_back(std::move(text));  // a word of codes alone goes
  }
  if (editor.head.empty()) return std::nullopt;
  return editor;
}

std::optional<Editor> find_editor(const EditorSearch& search) {
  for (const KnownEditor& known : EDITORS)
    for (const char* entry_name : known.desktop_entries)
      if (std::optional<Editor> editor = from_desktop_entry(known, entry_name, search)) return editor;
  for (const KnownEditor& known : EDITORS)
    if (const std::optional<fs::path> program = find_program(known.program, search.path))
      return Editor{QString::fromUtf8(known.name), {program->string()}, {}, known.takes_folder};
  return std::nullopt;
}

std::vector<std::string> editor_command(const Editor& editor, const std::vector<fs::path>& files) {
  std::vector<std::string> argv = editor.head;
  if (editor.takes_folder) {
    if (!files.empty()) argv.push_back(files.front().parent_path().string());
  } else {
    for (const fs::path& file : files) argv.push_back(file.string());
  }
  argv.insert(argv.end(), editor.tail.begin(), editor.tail.end());
  return argv;
}

std::optional<fs::path> find_lightroom(const fs::path& applications) {
  const std::vector<fs::path> folders = subfolders(applications);
  for (const char* bundle : LIGHTROOM_BUNDLES) {
    if (is_there(applications / bundle)) return applications / bundle;
    for (const fs::path& folder : folders)
      if (is_there(folder / bundle)) return folder / bundle;
  }
  return std::nullopt;
}

LightroomHandoff::LightroomHandoff(LightroomSetup setup) : _setup(std::move(setup)) {}

// Each run still going is asked to stop, which kills and reaps its child, and joined.
LightroomHandoff::~LightroomHandoff() = default;

QString LightroomHandoff::hand_over(const std::vector<fs::path>& files) {
  QString app;
  if (const std::optional<fs::path> bundle = find_lightroom(_setup.applications)) {
    std::vector<std::string> argv{_setup.open_program.string(), "-a", bundle->string()};
    for (const fs::path& file : files) argv.push_back(file.string());
    _runs.start([argv = std::move(argv)](std::stop_token stop) {
      run_process(argv, {}, OPEN_TIMEOUT, StderrMode::discard, stop);
    });
    app = QString::fromStdString(bundle->stem().string());
  } else if (const std::optional<Editor> editor = _editor()) {
#ifndef __APPLE__
    // The editor is the user's to close: started the way a desktop starts
    // it, it is not ended with this program or after OPEN_TIMEOUT.
    _runs.start([argv = editor_command(*editor, files)](std::stop_token) { start_detached(argv); });
#endif
    app = editor->name;
  } else if (!_setup.folder_opener.empty()) {
    return _open_folder(files);
  } else {
    return QStringLiteral("⚠ No encontré Lightroom en /Applications.");
  }
  return QStringLiteral("↗ %1 fotos enviadas a %2.").arg(files.size()).arg(app);
}

HandoffTarget LightroomHandoff::target() const {
  if (find_lightroom(_setup.applications)) return {};
  if (const std::optional<Editor> editor = _editor()) return {HandoffTarget::Kind::editor, editor->name};
  if (!_setup.folder_opener.empty()) return {HandoffTarget::Kind::folder, {}};
  return {};
}

QString LightroomHandoff::_open_folder(const std::vector<fs::path>& files) {
  const std::optional<fs::path> opener = _setup.folder_opener.find('/') != std::string::npos
                                             ? std::optional(fs::path(_setup.folder_opener))
                                             : find_program(_setup.folder_opener, _setup.editors ? _setup.editors->path : "");
  if (!opener)
    return QStringLiteral("⚠ No encontré %1 para abrir la carpeta.").arg(QString::fromStdString(_setup.folder_opener));
  const fs::path folder = files.empty() ? fs::path() : files.front().parent_path();
#ifndef __APPLE__
  // The file manager, like an editor, is the user's to close.
  _runs.start([argv = std::vector<std::string>{opener->string(), folder.string()}](std::stop_token) {
    start_detached(argv);
  });
#endif
  return QStringLiteral("↗ Abrí la carpeta de las %1 fotos: %2")
      .arg(QString::number(files.size()), QString::fromStdString(folder.string()));
}

std::optional<Editor> LightroomHandoff::_editor() const {
  return _setup.editors ? find_editor(*_setup.editors) : std::nullopt;
}

}  // namespace quenlix
