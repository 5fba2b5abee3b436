#pragma once
// FullPreviews: the embedded previews of a few photos at full size, as the
// camera stored them, held in memory for the loupe and the sharpness
// measure, with each photo's info; read ahead on a thread of its own,
// through an exiftool of its own, or taken from the preview loader, which
// has just extracted them to make its cache.

#include "core/card/exif.h"
#include "core/process/daemon_keeper.h"
#include "core/process/exiftool.h"

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quenlix {

// A photo's embedded JPEG at full size; `jpeg` null when the photo has none.
struct FullPreview {
  std::shared_ptr<const std::string> jpeg;
  int orientation = 1;  // the turn that makes it upright (ORIENTATION_TURNS)
  QSize stored_size;    // as stored, before the turn
  // The photo info, when it was asked for and read (an empty map when
  // nothing could be read).
  std::optional<PhotoInfo> info;

  QSize upright_size() const;
};

// The preview upright and fitted into `box`, decoded at the reduction that
// still covers it: the large photo beyond the cache's size. Null when there
// is no JPEG or it cannot be decoded.
QImage fit_full_preview(const FullPreview& preview, QSize box);

class FullPreviews {
 public:
  // A photo to hold; its info is read too when `with_info`. A photo not to
  // `fetch` is held only when offered: one the preview loader is about to
  // extract anyway.
  struct Wanted {
    std::filesystem::path photo;
    bool with_info = false;
    bool fetch = true;
  };
  // A wanted photo's preview is held now (or known to be missing). Runs on
  // this object's thread, or on the thread that offered it: callers post to
  // the UI queue and touch no widget.
  using Ready = std::function<void(const std::filesystem::path& photo)>;

  // Starts the thread, which starts its stay-open exiftool when a photo
  // first needs it (asking `locate_exiftool` each time) and keeps the values exiftool writes in a
  // folder of its own under `scratch_root`, removed again with this object.
  FullPreviews(ExiftoolLocator locate_exiftool, const std::filesystem::path& scratch_root, Ready ready);
  // Stops the thread (an exchange in hand is cut short by closing its
  // exiftool) and waits for it; nothing is delivered after this returns.
  ~FullPreviews();
  FullPreviews(const FullPreviews&) = delete;
  FullPreviews& operator=(const FullPreviews&) = delete;

  // The photos to hold from now on, the most wanted first: they are read in
  // that order, and every held photo not among them is let go.
  void want(std::vector<Wanted> photos);

  // The photo's preview when it is held (with its info once read, when
  // that was wanted); nothing while it is not.
  std::optional<FullPreview> get(const std::filesystem::path& photo) const;

  // A preview extracted elsewhere, as extract_via_daemon gives it: kept when
  // the photo is wanted and not held yet. `orientation` 0 means the JPEG's
  // own; nothing means unknown, and then the JPEG's own if it has one, else
  // it is not taken. Any thread; quick.
  void offer(const std::filesystem::path& photo, std::shared_ptr<const std::string> jpeg,
             std::optional<int> orientation);

 private:
  struct Held {
    std::shared_ptr<const std::string> jpeg;
    int orientation = 1;
    QSize stored_size;
    bool read = false;  // the preview has been looked for
    std::optional<PhotoInfo> info;
  };
  struct Task {
    std::filesystem::path photo;
    bool preview = false;  // the preview still to read
    bool info = false;     // the info still to read
  };

  void _run(std::stop_token stop);
  std::optional<Task> _next(std::stop_token stop);
  void _read(const Task& task, std::stop_token stop, Held& into);
  // Whether the stay-open exiftool is there, starting it the first time.
  bool _daemon(std::stop_token stop);
  // Keeps what was read when the photo is still wanted; whether it was.
  bool _keep(const std::filesystem::path& photo, Held read);

  const ExiftoolLocator _locate_exiftool;
  const Ready _ready;
  std::filesystem::path _scratch;  // exiftool's values pass through here
  DaemonKeeper _keeper;
  bool _daemon_started = false;  // the thread's alone

  mutable std::mutex _mutex;  // guards the members below; never held across exiftool or a decode
  std::condition_variable_any _cv;
  std::vector<Wanted> _wanted;
  std::map<std::string, Held> _held;  // by photo path

  std::jthread _thread;  // last: it starts once everything above exists
};

}  // namespace quenlix
