#pragma once
// Sending a viewer's selection onward: the tagged photos of its jornada into
// the jornada's day folder in the archive and, on request, on to Lightroom
// through `open -a` or, where there is none, to an editor (app/handoff.h).

#include "app/handoff.h"
#include "core/jornadas.h"
#include "core/scanner.h"

#include <QString>
#include <chrono>
#include <functional>
#include <filesystem>
#include <atomic>
#include <list>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quenlix {

class Session;

// Where Lightroom is looked for and the program that hands it files, and
// where the editors are looked for when there is no Lightroom: nowhere
// unless given (on Linux, main gives the desktop's own places). Tests give
// temporary folders and recording scripts.
struct LightroomSetup {
  std::filesystem::path applications = "/Applications";
  std::filesystem::path open_program = "open";
  std::optional<EditorSearch> editors = std::nullopt;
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
  // editor found as its desktop entry would (its own application, which
  // this program neither waits for nor ends), and returns the log line:
  // "↗ {count} fotos enviadas a {app}.", or the warning that no Lightroom
  // was found (then nothing is started). The outcome of the hand-off itself
  // is not looked at.
  QString hand_over(const std::vector<std::filesystem::path>& files);

  // Where hand_over would send files now, as the viewer's button names it:
  // the editor's name when there is no Lightroom but an editor, else
  // "Lightroom".
  QString target_name() const;

 private:
  std::optional<Editor> _editor() const;
  void _start(std::function<void(std::stop_token)> work);

  struct Run {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };

  const LightroomSetup _setup;
  std::list<Run> _runs;
};

// What the viewer's footer buttons do once the selection is known not to be
// empty: refused while the session is busy (with its log line); otherwise
// the jornada's event name is resolved (typed, else remembered or found in
// the archive) and remembered, and `photos` are copied into
// dst/year/month/day. When the run ends without a cancel and `open_lr` is
// set, the files it leaves in the day folder go to Lightroom. The follow-up
// needs no window: the viewer may be closed by then. False when refused.
bool send_selection(Session& session, const Jornada& jornada, std::vector<PhotoFile> photos, const QString& typed_name,
                    const std::filesystem::path& dst, bool open_lr);

}  // namespace quenlix
