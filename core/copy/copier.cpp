#include "core/copy/copier.h"

#include "core/copy/folder_identity.h"
#include "core/copy/photo_copy.h"
#include "core/copy/skip_rule.h"
#include "core/copy/temp_copy.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

namespace {

// The system's message and the path concerned, e.g.
// "No such file or directory: /Volumes/CARD/DCIM/100/IMG_0001.CR3".
std::string describe(const fs::filesystem_error& e) {
  std::string text = e.code().message();
  if (!e.path1().empty()) text += ": " + e.path1().string();
  return text;
}

// The error text of the exception in flight; CopyStopped is rethrown, as it
// ends the run rather than a photo.
std::string describe_current() {
  try {
    throw;
  } catch (const CopyStopped&) {
    throw;
  } catch (const fs::filesystem_error& e) {
    return describe(e);
  } catch (const std::exception& e) {  // the size and content checks, or memory for the buffer
    return e.what();
  }
}

std::string describe(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (...) {
    return describe_current();
  }
}

// The folders of `dir` and above that do not exist yet, deepest first.
std::vector<fs::path> missing_folders(const fs::path& dir) {
  std::vector<fs::path> missing;
  for (fs::path p = dir; !p.empty() && p != p.parent_path(); p = p.parent_path()) {
    struct stat st{};
    if (::lstat(p.c_str(), &st) == 0) break;
    missing.push_back(p);
  }
  return missing;
}

// How many times a copy may find the name it was to take taken meanwhile.
constexpr int MAX_PUBLISH_ATTEMPTS = 100;

// One photo's copy counted in `copiados`, until the folder holding it is on
// the disk too.
struct Written {
  fs::path source;
  std::string name;
  std::size_t path_index;  // in copied_paths
  std::int64_t size;
  bool verified;
};

// A destination folder through one run. The reading stage reads only `dir`
// and `folder_error`, which are set before it starts; the rest belongs to
// the finishing stage.
struct Destination {
  fs::path dir;
  std::optional<std::string> folder_error;  // it could not be made: every photo fails
  std::vector<fs::path> created;            // folders this run made, deepest first
  CopyStats stats;
  std::vector<Written> written;
};

// Makes the folder, noting which folders were new, and clears away the
// leftovers of dead runs in it.
Destination prepare(const fs::path& dir, int total) {
  Destination d;
  d.dir = dir;
  d.created = missing_folders(dir);
  d.stats.total = total;
  d.stats.dest_dir = dir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    d.folder_error = "no se pudo crear la carpeta de destino: " + ec.message() + ": " + dir.string();
    d.created.clear();
  } else {
    sweep_temp_files(dir);
  }
  return d;
}

// Two destinations that are one folder on the disk (a link, a bind mount)
// would have every photo counted twice, copied in one and already there in
// the other, with one copy on the disk: the later one takes nothing.
void refuse_repeated_folders(std::vector<Destination>& dests) {
  for (std::size_t later = 1; later < dests.size(); ++later)
    for (std::size_t first = 0; first < later && !dests[later].folder_error; ++first)
      if (!dests[first].folder_error && same_folder(dests[first].dir, dests[later].dir))
        dests[later].folder_error = dests[later].dir.string() + " es la misma carpeta que " + dests[first].dir.string();
}

void count_skipped(Destination& d, const fs::path& where) {
  ++d.stats.saltados;
  d.stats.copied_paths.push_back(where);
}

void count_copied(Destination& d, const PhotoFile& photo, const fs::path& where, bool verified) {
  ++d.stats.copiados;
  if (verified) ++d.stats.verificados;
  d.stats.bytes_copiados += photo.size;
  d.written.push_back({photo.path, photo.path.filename().string(), d.stats.copied_paths.size(), photo.size, verified});
  d.stats.copied_paths.push_back(where);
}

// One destination's part in one photo.
struct Leg {
  enum class State { skipped, copying, failed };
  State state = State::failed;
  fs::path candidate;  // the folder joined with the photo's name
  fs::path target;     // where the copy goes, or the copy already there
  std::string error;
  std::size_t slot = 0;  // the destination's index in the photo's copy
};

void fail(Leg& leg, std::string error) {
  leg.state = Leg::State::failed;
  leg.error = std::move(error);
}

void add_error(CopyStats& stats, const fs::path& photo, std::string line) {
  stats.errores.push_back(std::move(line));
  stats.error_photos.push_back(photo);
}

// How a card answers for its files once it is pulled out or has died.
bool fails_like_a_gone_card(const std::error_code& error) {
  const int e = error.value();
  return error.category() == std::generic_category() && (e == ENOENT || e == ENODEV || e == EIO || e == ENXIO);
}

// One photo between the card and its destinations.
struct PhotoJob {
  std::size_t index = 0;
  SkipRule rule;  // the photo's look at its destinations, shared by both stages in turn
  std::vector<Leg> legs;
  std::unique_ptr<PhotoCopy> copy;  // removes its unpublished temporary files when it goes
  bool card_read = false;    // its bytes came from the card whole
  bool card_failed = false;  // reading it failed as a gone card's files fail

  bool copying() const {
    return std::any_of(legs.begin(), legs.end(), [](const Leg& l) { return l.state == Leg::State::copying; });
  }
  void fail_copying(const std::string& error) {
    for (Leg& leg : legs)
      if (leg.state == Leg::State::copying) fail(leg, error);
  }
  // The text of the failure in flight, noting whether it was the card
  // failing as a gone card does; CopyStopped is rethrown.
  std::string describe_failure(const fs::path& src) {
    try {
      throw;
    } catch (const fs::filesystem_error& e) {
      if (e.path1() == src && fails_like_a_gone_card(e.code())) card_failed = true;
      return describe(e);
    } catch (...) {
      return describe_current();
    }
  }
};

// The reading stage: the skip tests in each destination, then the card read
// once into every destination that lacks the photo. Throws only CopyStopped.
PhotoJob read_photo(const std::vector<PhotoFile>& photos, std::size_t index, const std::vector<Destination>& dests,
                    CopyBuffer& buffer, const std::stop_token& stop, const std::atomic<bool>* cancel, bool verify) {
  const PhotoFile& photo = photos[index];
  PhotoJob job{index, SkipRule(photo), std::vector<Leg>(dests.size()), nullptr};
  for (std::size_t i = 0; i < dests.size(); ++i) {
    Leg& leg = job.legs[i];
    leg.candidate = dests[i].dir / photo.path.filename();
    if (dests[i].folder_error) {
      fail(leg, *dests[i].folder_error);
      continue;
    }
    try {
      Place place = place_for(leg.candidate, job.rule, stop, cancel);
      leg.target = std::move(place.path);
      leg.state = place.already_there ? Leg::State::skipped : Leg::State::copying;
    } catch (...) {
      fail(leg, job.describe_failure(photo.path));  // comparing may read the card
    }
  }
  if (!job.copying()) return job;
  try {
    job.copy = std::make_unique<PhotoCopy>(photo.path, photo.size, verify);
  } catch (...) {
    job.fail_copying(job.describe_failure(photo.path));
    return job;
  }
  for (Leg& leg : job.legs) {
    if (leg.state != Leg::State::copying) continue;
    try {
      leg.slot = job.copy->add_target(leg.target);
    } catch (...) {
      fail(leg, describe_current());
    }
  }
  if (!job.copying()) return job;
  try {
    job.copy->write(buffer, stop);
  } catch (...) {
    job.fail_copying(job.describe_failure(photo.path));
    return job;
  }
  job.card_read = true;
  for (Leg& leg : job.legs)
    if (leg.state == Leg::State::copying)
      if (const auto failure = job.copy->failure(leg.slot)) fail(leg, describe(failure));
  return job;
}

// Checks one destination's copy, puts it on the disk and publishes it under
// its target, or, when another run took that name meanwhile, under the name
// the collision rule gives now; then counts it.
void publish(PhotoJob& job, const Leg& leg, const PhotoFile& photo, Destination& d, CopyBuffer& buffer,
             const std::stop_token& stop, bool verify) {
  job.copy->make_durable(leg.slot, buffer, stop);
  TempCopy& temp = job.copy->temp(leg.slot);
  fs::path target = leg.target;
  for (int attempt = 1; !temp.publish(target); ++attempt) {
    // Only other runs publishing under the very names chosen can make a
    // publish fail again and again; no copy waits on them for ever.
    if (attempt == MAX_PUBLISH_ATTEMPTS) throw_file_error("rename", target, EEXIST);
    Place place = place_for(leg.candidate, job.rule, stop);
    if (place.already_there) return count_skipped(d, place.path);
    target = std::move(place.path);
    temp.show_as(target);
  }
  count_copied(d, photo, target, verify);
}

// The finishing stage: each destination's part of the photo settled and
// counted. With two destinations an error line names its folder when its
// text does not already.
void finish_photo(PhotoJob& job, const PhotoFile& photo, std::vector<Destination>& dests, CopyBuffer& buffer,
                  const std::stop_token& stop, bool verify) {
  for (std::size_t i = 0; i < dests.size(); ++i) {
    Leg& leg = job.legs[i];
    Destination& d = dests[i];
    if (leg.state == Leg::State::copying) {
      try {
        publish(job, leg, photo, d, buffer, stop, verify);
        continue;
      } catch (...) {
        fail(leg, describe_current());
      }
    }
    if (leg.state == Leg::State::skipped) {
      count_skipped(d, leg.target);
      continue;
    }
    std::string line = photo.path.filename().string() + ": " + leg.error;
    if (dests.size() > 1 && leg.error.find(d.dir.string()) == std::string::npos) line += " en " + d.dir.string();
    add_error(d.stats, photo.path, std::move(line));
  }
}

// Passes photos from the reading stage to the finishing stage, one at a
// time: the card is read for the next photo while the last one is read back
// and published, never further ahead, so a run holds at most two photos'
// temporary files and buffers.
class Handoff {
 public:
  // Waits until the finishing stage has taken the photo before; false when
  // the run is stopping.
  bool wait_until_taken(const std::stop_token& stop) {
    std::unique_lock lock(_mutex);
    return _changed.wait(lock, stop, [this] { return !_slot; });
  }
  void put(PhotoJob job) {
    std::lock_guard lock(_mutex);
    _slot = std::move(job);
    _changed.notify_all();
  }
  // The next photo; nothing once the reading stage has ended.
  std::optional<PhotoJob> take() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return _slot || _closed; });
    std::optional<PhotoJob> job = std::move(_slot);
    _slot.reset();
    _changed.notify_all();
    return job;
  }
  void close() {
    std::lock_guard lock(_mutex);
    _closed = true;
    _changed.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable_any _changed;
  std::optional<PhotoJob> _slot;
  bool _closed = false;
};

// Tells a card that has stopped answering from a photo that fails on its
// own, in the reading stage, photo by photo.
class CardWatch {
 public:
  // After the reading stage is done with photo `index`: true when the card
  // has stopped answering, and the run must read no further.
  bool stopped(const PhotoJob& job, const fs::path& photo, std::size_t index) {
    if (job.card_read) _failures = 0;
    if (!job.card_failed) return false;
    if (_failures++ == 0) _first_failure = index;
    if (_failures < CARD_FAILURES_IN_A_ROW && folder_answers(photo.parent_path())) return false;
    _stopped_after = static_cast<int>(_first_failure);
    return true;
  }
  std::optional<int> stopped_after() const { return _stopped_after; }

 private:
  static bool folder_answers(const fs::path& folder) {
    struct stat st{};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  int _failures = 0;  // photos in a row that failed as a gone card's do
  std::size_t _first_failure = 0;
  std::optional<int> _stopped_after;
};

// Removes the folders the run made that hold nothing, deepest first: a run
// that copied nothing into them (all failed, cancelled, or an empty list)
// leaves no trace. A folder that holds anything, another run's file
// included, stays, and so do the folders above it.
void remove_empty_created(Destination& d) {
  while (!d.created.empty() && ::rmdir(d.created.front().c_str()) == 0) d.created.erase(d.created.begin());
}

// The last step of a run: the new names on the disk. Syncs the folder that
// received photos and every folder the run created with its parent, each
// once, deepest first. A failure means the copies might not survive a power
// cut, so they are not reported as copied: each gets an error line instead.
void sync_folders(Destination& d) {
  std::vector<fs::path> folders;
  const auto add = [&](const fs::path& f) {
    if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(f);
  };
  if (!d.written.empty()) add(d.dir);
  for (const fs::path& created : d.created) {
    add(created);
    add(created.parent_path());
  }
  std::optional<std::string> failure;
  for (const fs::path& folder : folders) {
    try {
      if (_before_folder_sync) _before_folder_sync(folder);
      sync_folder(folder);
    } catch (const fs::filesystem_error& e) {
      if (!failure) failure = describe(e);
    }
  }
  if (!failure) return;
  CopyStats& s = d.stats;
  for (const Written& w : d.written) {
    add_error(s, w.source, w.name + ": " + *failure);
    --s.copiados;
    if (w.verified) --s.verificados;
    s.bytes_copiados -= w.size;
  }
  for (auto it = d.written.rbegin(); it != d.written.rend(); ++it)
    s.copied_paths.erase(s.copied_paths.begin() + static_cast<std::ptrdiff_t>(it->path_index));
  d.written.clear();
}

}  // namespace

void detail::copy_file(const fs::path& src, const fs::path& dest, std::optional<std::int64_t> expected_size,
                       std::stop_token stop, bool verify) {
  PhotoCopy copy(src, expected_size, verify);
  const std::size_t slot = copy.add_target(dest);
  CopyBuffer buffer;
  copy.write(buffer, stop);
  if (const auto failure = copy.failure(slot)) std::rethrow_exception(failure);
  copy.make_durable(slot, buffer, stop);
  if (!copy.temp(slot).publish(dest)) throw_file_error("rename", dest, EEXIST);
}

std::vector<CopyStats> copy_photos_to(const std::vector<PhotoFile>& photos, const std::vector<fs::path>& dest_dirs,
                                      const CopyProgress& progress_cb, const std::atomic<bool>* cancel_event,
                                      std::stop_token stop, bool verify) {
  const int total = static_cast<int>(photos.size());
  std::vector<Destination> dests;
  for (const fs::path& dir : dest_dirs) dests.push_back(prepare(dir, total));
  refuse_repeated_folders(dests);
  const auto cancelled = [cancel_event] { return cancel_event && cancel_event->load(); };

  // The run's own stop: the caller's, or the finishing stage's when the
  // user cancels, so a photo still being read is dropped at once.
  std::stop_source run_stop;
  const std::stop_callback forward(stop, [&run_stop] { run_stop.request_stop(); });
  const std::stop_token token = run_stop.get_token();
  Handoff handoff;
  CardWatch card;  // the reading stage's alone
  int handled = 0;
  {
    std::jthread finisher([&] {
      CopyBuffer buffer;
      bool dropping = false;
      while (std::optional<PhotoJob> job = handoff.take()) {
        if (dropping) continue;  // its temporary files go with it
        const PhotoFile& photo = photos[job->index];
        try {
          finish_photo(*job, photo, dests, buffer, token, verify);
        } catch (const CopyStopped&) {  // the program is exiting: the photo in hand is abandoned
          dropping = true;
          continue;
        }
        ++handled;
        if (progress_cb) progress_cb(static_cast<int>(job->index) + 1, total, photo.path.filename().string());
        // The user's cancel is read between photos: the one just counted
        // stays, the one being read is dropped.
        if (cancelled()) {
          dropping = true;
          run_stop.request_stop();
        }
      }
    });
    CopyBuffer buffer;
    for (std::size_t i = 0; i < photos.size(); ++i) {
      if (cancelled() || !handoff.wait_until_taken(token)) break;
      try {
        PhotoJob job = read_photo(photos, i, dests, buffer, token, cancel_event, verify);
        const bool card_stopped = card.stopped(job, photos[i].path, i);
        handoff.put(std::move(job));
        if (card_stopped) break;
      } catch (const CopyStopped&) {
        break;
      }
    }
    handoff.close();
  }
  std::vector<CopyStats> stats;
  for (Destination& d : dests) {
    remove_empty_created(d);
    sync_folders(d);
    d.stats.card_stopped_after = card.stopped_after();
    d.stats.cancelado = !card.stopped_after() && handled < total;
    stats.push_back(std::move(d.stats));
  }
  return stats;
}

CopyStats copy_photos(const std::vector<PhotoFile>& photos, const fs::path& dest_dir, const CopyProgress& progress_cb,
                      const std::atomic<bool>* cancel_event, std::stop_token stop, bool verify) {
  return std::move(copy_photos_to(photos, {dest_dir}, progress_cb, cancel_event, std::move(stop), verify).front());
}

std::vector<CopyStats> copy_jornada_to(const Jornada& jornada, const std::vector<fs::path>& dest_roots,
                                       std::string_view event_name, const CopyProgress& progress_cb,
                                       const std::atomic<bool>* cancel_event, std::stop_token stop, bool verify) {
  const auto [year, month, day] = jornada.folder_parts(event_name);
  std::vector<fs::path> dirs;
  for (const fs::path& root : dest_roots) dirs.push_back(root / year / month / day);
  return copy_photos_to(jornada.photos, dirs, progress_cb, cancel_event, std::move(stop), verify);
}

CopyStats copy_jornada(const Jornada& jornada, const fs::path& dest_root, std::string_view event_name,
                       const CopyProgress& progress_cb, const std::atomic<bool>* cancel_event, std::stop_token stop,
                       bool verify) {
  return std::move(
      copy_jornada_to(jornada, {dest_root}, event_name, progress_cb, cancel_event, std::move(stop), verify).front());
}

}  // namespace quenlix
