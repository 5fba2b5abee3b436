#include "app/services/handoff.h"

#include "core/base/file_io.h"
#include "core/base/format.h"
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

// The entry's main group; nothing when the file cannot be read (a FIFO or
// anything else that is not a regular file included: the viewer asks on
// the UI thread, which must never wait on one).
std::optional<DesktopEntry> read_desktop_entry(const fs::path& file) {
  const std::optional<std::string> text = read_binary_file(file, DESKTOP_ENTRY_MAX_BYTES);
  if (!text) return std::nullopt;
  return parse_desktop_entry(*text);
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
  const auto sent = count_text(static_cast<std::int64_t>(files.size()), "foto enviada", "fotos enviadas");
  return QStringLiteral("↗ %1 a %2.").arg(QString::fromStdString(sent), app);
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
