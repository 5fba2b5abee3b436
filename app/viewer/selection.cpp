#include "app/viewer/selection.h"

#include "app/session.h"
#include "core/process.h"
#include "core/spawn.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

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

// Each jthread asks its run to stop, which kills and reaps the child, and joins.
LightroomHandoff::~LightroomHandoff() = default;

QString LightroomHandoff::hand_over(const std::vector<fs::path>& files) {
  QString app;
  if (const std::optional<fs::path> bundle = find_lightroom(_setup.applications)) {
    std::vector<std::string> argv{_setup.open_program.string(), "-a", bundle->string()};
    for (const fs::path& file : files) argv.push_back(file.string());
    _start([argv = std::move(argv)](std::stop_token stop) {
      run_process(argv, {}, OPEN_TIMEOUT, StderrMode::discard, stop);
    });
    app = QString::fromStdString(bundle->stem().string());
  } else if (const std::optional<Editor> editor = _editor()) {
#ifndef __APPLE__
    // The editor is the user's to close: started the way a desktop starts
    // it, it is not ended with this program or after OPEN_TIMEOUT.
    _start([argv = editor_command(*editor, files)](std::stop_token) { start_detached(argv); });
#endif
    app = editor->name;
  } else {
    return QStringLiteral("⚠ No encontré Lightroom en /Applications.");
  }
  return QStringLiteral("↗ %1 fotos enviadas a %2.").arg(files.size()).arg(app);
}

QString LightroomHandoff::target_name() const {
  if (!find_lightroom(_setup.applications))
    if (const std::optional<Editor> editor = _editor()) return editor->name;
  return QStringLiteral("Lightroom");
}

std::optional<Editor> LightroomHandoff::_editor() const {
  return _setup.editors ? find_editor(*_setup.editors) : std::nullopt;
}

void LightroomHandoff::_start(std::function<void(std::stop_token)> work) {
  std::erase_if(_runs, [](const Run& run) { return run.ended->load(); });
  auto ended = std::make_shared<std::atomic<bool>>(false);
  _runs.push_back(Run{std::jthread([work = std::move(work), ended](std::stop_token stop) {
                        work(stop);
                        *ended = true;
                      }),
                      ended});
}

bool send_selection(Session& session, const Jornada& jornada, std::vector<PhotoFile> photos, const QString& typed_name,
                    const fs::path& dst, bool open_lr) {
  if (session.copy_runner().refuse_while_busy()) return false;
  const QString name = session.event_names().resolve_event_name(jornada, typed_name, dst);
  const auto [year, month, day] = jornada.folder_parts(name.toStdString());
  const fs::path day_folder = fs::path(year) / month / day;
  std::optional<fs::path> backup_dir = session.copy_runner().backup_root_for(dst);
  if (backup_dir) *backup_dir /= day_folder;
  // The session outlives every viewer, so the follow-up holds it alone.
  return session.copy_runner().start(
      std::move(photos), dst / day_folder,
      [&session, open_lr](const CopyStats& stats) {
        if (!open_lr || stats.copied_paths.empty()) return;
        session.log(session.lightroom().hand_over(stats.copied_paths));
      },
      std::move(backup_dir));
}

}  // namespace quenlix
