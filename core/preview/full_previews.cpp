/*
 * Keeps full-size previews and photo info in memory for the photos last passed to want, filled by
 * one background thread or by offer. The thread loops through _next, which picks the first wanted
 * photo with something missing, _read, which does the slow work without the lock, and _keep, which
 * stores the result if the photo is still wanted. _mutex guards the wanted list and the held map,
 * and is released before the ready callback runs, so that callback may call get.
 */
#include "core/preview/full_previews.h"

#include "core/base/logging.h"
#include "core/preview/image.h"
#include "core/preview/previews.h"
#include "core/preview/region_decode.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// A private folder for exiftool's values: a new one under `root`.
fs::path make_scratch(const fs::path& root) {
  std::error_code ec;
  const fs::path parent = root.empty() ? fs::temp_directory_path(ec) : root;
  if (ec) return {};
  std::string name = (parent / "full_previews_XXXXXX").string();
  // mkdtemp replaces the X's in place, so name then holds the folder really made. An empty result
  // makes _read extract previews without the stay-open process.
  return ::mkdtemp(name.data()) ? fs::path(name) : fs::path();
}

const std::vector<std::string>& photo_info_args() {
  static const std::vector<std::string> args(PHOTO_INFO_TAGS.begin(), PHOTO_INFO_TAGS.end());
  return args;
}

// The turn that makes the JPEG upright: the one given, else (0, or none
// given) the JPEG's own, else 1 when `own_or_one`.
std::optional<int> resolved_orientation(std::optional<int> given, const std::string& jpeg, bool own_or_one) {
  if (given && *given >= 1) return given;
  if (const auto own = read_exif_orientation(bytes_of(jpeg))) return own;
  // A given 0 says the JPEG alone decides, so a JPEG without a tag counts as upright. With nothing
  // given the turn stays unknown, and the caller has to look further or give up.
  if (given || own_or_one) return 1;
  return std::nullopt;
}

}  // namespace

QSize FullPreview::upright_size() const {
  // 6 and 8 are quarter turns, so a JPEG stored as 6000 × 4000 is 4000 × 6000 upright.
  return orientation == 6 || orientation == 8 ? stored_size.transposed() : stored_size;
}

QImage fit_full_preview(const FullPreview& preview, QSize box) {
  if (!preview.jpeg) return {};
  const QSize upright = preview.upright_size();
  // The box is meant for the upright photo, so the reduction is worked out from the turned size,
  // not the stored one.
  const int reduction = reduction_for_box(upright.width(), upright.height(), box);
  const QImage whole =
      decode_upright_region(bytes_of(*preview.jpeg), preview.orientation, QRect(QPoint(0, 0), upright), reduction);
  return shrink_to_fit(whole, box);
}

FullPreviews::FullPreviews(ExiftoolLocator locate_exiftool, const fs::path& scratch_root, Ready ready)
    : _locate_exiftool(std::move(locate_exiftool)),
      _ready(std::move(ready)),
      _scratch(make_scratch(scratch_root)),
      _keeper(_locate_exiftool),
      _thread([this](std::stop_token stop) { _run(std::move(stop)); }) {}

FullPreviews::~FullPreviews() {
  _thread.request_stop();  // wakes the thread if it waits for work
  // An exchange in hand fails once its process is closed.
  if (auto process = _keeper.shut()) close_daemon_processes({process});
  // The folder goes only after the join, since until then the thread may still be extracting into
  // it.
  _thread.join();
  std::error_code ec;
  if (!_scratch.empty()) fs::remove_all(_scratch, ec);
}

void FullPreviews::want(std::vector<Wanted> photos) {
  {
    std::lock_guard hold(_mutex);
    _wanted = std::move(photos);
    // A photo being read right now may have no entry yet; _keep checks the new list when its read
    // ends.
    std::erase_if(_held, [&](const auto& held) {
      return std::none_of(_wanted.begin(), _wanted.end(), [&](const Wanted& w) { return w.photo == held.first; });
    });
  }
  _cv.notify_all();
}

std::optional<FullPreview> FullPreviews::get(const fs::path& photo) const {
  std::lock_guard hold(_mutex);
  const auto it = _held.find(photo.string());
  // An entry can hold info alone, when the photo was let go and wanted again while only its info
  // was being read. It doesn't count as held until its preview has been looked for.
  if (it == _held.end() || !it->second.read) return std::nullopt;
  const Held& held = it->second;
  return FullPreview{held.jpeg, held.orientation, held.stored_size, held.info};
}

void FullPreviews::offer(const fs::path& photo, std::shared_ptr<const std::string> jpeg,
                         std::optional<int> orientation) {
  if (!jpeg) return;
  {
    std::lock_guard hold(_mutex);
    const bool wanted = std::any_of(_wanted.begin(), _wanted.end(), [&](const Wanted& w) { return w.photo == photo; });
    const auto held = _held.find(photo.string());
    // This check only saves needless parsing. The lock is released afterwards, so _keep checks
    // again before storing.
    if (!wanted || (held != _held.end() && held->second.read)) return;
  }
  // Read outside the lock: a header and an Exif block, no decode.
  const auto turn = resolved_orientation(orientation, *jpeg, false);
  const auto header = read_jpeg_header(bytes_of(*jpeg));
  if (!turn || !header) return;  // this object reads it itself, orientation and all
  Held read{std::move(jpeg), *turn, QSize(header->width, header->height), true, std::nullopt};
  if (_keep(photo, std::move(read))) _ready(photo);
}

std::optional<FullPreviews::Task> FullPreviews::_next(std::stop_token stop) {
  std::unique_lock lock(_mutex);
  std::optional<Task> task;
  _cv.wait(lock, stop, [&] {
    // The scan restarts at the front for each task, so a new list takes effect as soon as the
    // current read ends. A photo whose preview was offered but whose info is missing gives a task
    // with preview false and info true.
    for (const Wanted& w : _wanted) {
      if (!w.fetch) continue;
      const auto held = _held.find(w.photo.string());
      const bool preview = held == _held.end() || !held->second.read;
      const bool info = w.with_info && (held == _held.end() || !held->second.info);
      if (preview || info) {
        task = Task{w.photo, preview, info};
        return true;
      }
    }
    return false;
  });
  // The predicate may have set a task even though a stop was requested, so the stop is tested
  // before the task is handed out.
  if (stop.stop_requested()) return std::nullopt;
  return task;
}

void FullPreviews::_read(const Task& task, std::stop_token stop, Held& into) {
  if (task.preview) {
    std::optional<std::string> jpeg;
    std::optional<int> orientation;
    if (is_jpeg_photo_file(task.photo)) {
      jpeg = jpeg_photo_bytes(task.photo);
      // The photo file is itself the JPEG, so its own orientation tag decides, and 1 if it has
      // none.
      orientation = 0;
    } else if (_daemon(stop) && !_scratch.empty()) {
      if (auto got =
              _keeper.ask(stop, [&](ExifToolDaemon& d) { return extract_via_daemon(d, task.photo, _scratch); })) {
        jpeg = std::move(got->jpeg);
        orientation = got->orientation;
      }
    } else {
      jpeg = extract_preview_bytes(_locate_exiftool(), task.photo, stop);
    }
    // Leaves read false, so a preview cut short by stopping isn't taken for a missing one.
    if (stop.stop_requested()) return;
    const auto header = jpeg ? read_jpeg_header(bytes_of(*jpeg)) : std::nullopt;
    if (header) {
      const auto turn = resolved_orientation(orientation, *jpeg, false);
      // A separate query for the orientation runs only when neither the extraction nor the JPEG
      // gave one.
      into.orientation = turn ? *turn : get_orientation(_locate_exiftool(), task.photo, stop);
      into.stored_size = QSize(header->width, header->height);
      into.jpeg = std::make_shared<const std::string>(std::move(*jpeg));
    }
    // Set even when no usable JPEG was found; otherwise _next would pick the same photo again and
    // again.
    into.read = true;
  }
  if (task.info) {
    std::optional<PhotoInfo> info;
    if (_daemon(stop) && exiftool_arg_line(task.photo.string())) {
      try {
        info = _keeper.ask(stop, [&](ExifToolDaemon& d) { return d.run_json(photo_info_args(), task.photo); });
      } catch (const DaemonTimeout&) {
        // A file that hangs exiftool would hang a one-shot run as long.
        _keeper.start(stop);
        info = PhotoInfo::object();
      }
    }
    // Reached without a stay-open process, with a path that can't be written as a request line, or
    // when the exchange gave no answer.
    if (!info) info = read_photo_info(_locate_exiftool(), task.photo, PHOTO_INFO_TIMEOUT, stop);
    if (!stop.stop_requested()) into.info = std::move(info);
  }
}

bool FullPreviews::_keep(const fs::path& photo, Held read) {
  std::lock_guard hold(_mutex);
  if (std::none_of(_wanted.begin(), _wanted.end(), [&](const Wanted& w) { return w.photo == photo; })) return false;
  Held& held = _held[photo.string()];
  // Preview and info are merged separately, and the first one stored wins: if offer delivered the
  // preview while the thread was reading it, the thread's copy is dropped. The result is still
  // true, so the ready callback can run more than once for a photo.
  if (read.read && !held.read) {
    held.jpeg = std::move(read.jpeg);
    held.orientation = read.orientation;
    held.stored_size = read.stored_size;
    held.read = true;
  }
  if (read.info && !held.info) held.info = std::move(read.info);
  return true;
}

bool FullPreviews::_daemon(std::stop_token stop) {
  // Started on first need: JPEG photos alone never need exiftool.
  if (!_daemon_started) {
    _daemon_started = true;
    _keeper.start(stop);
  }
  // When this is false, _read falls back to one-shot exiftool runs.
  return _keeper.current() != nullptr;
}

void FullPreviews::_run(std::stop_token stop) {
  while (auto task = _next(stop)) {
    Held read;
    // Whatever fails, the photo counts as read, so the thread goes on.
    try {
      _read(*task, stop, read);
    } catch (...) {
      qCDebug(core_log) << "no full preview for" << task->photo.c_str() << "-" << caught_text().c_str();
      // The read is filled in place, so a preview found before the info failed is still kept. A
      // task for the info alone leaves read false and the held preview untouched.
      read.read = task->preview;
      if (task->info) read.info = PhotoInfo::object();
    }
    if (stop.stop_requested()) return;
    if (_keep(task->photo, std::move(read))) _ready(task->photo);
  }
}

}  // namespace quenlix
