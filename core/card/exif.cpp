#include "core/card/exif.h"

#include "core/card/exif_helper.h"
#include "core/card/bursts.h"
#include "core/process/exiftool.h"
#include "core/base/file_io.h"
#include "core/base/format.h"
#include "core/process/process.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

// A batch's argument file: a new private file in a temporary folder, gone
// again when this object is, whatever happened in between.
class ArgFile {
 public:
  // Creates the file holding `text` in `dir` (empty: the system's temporary
  // folder); path() is empty when that failed.
  ArgFile(std::string_view text, fs::path dir) {
    std::error_code ec;
    if (dir.empty()) dir = fs::temp_directory_path(ec);
    if (ec) return;
    std::string name = (dir / "quenlix-exif-XXXXXX.args").string();
    const int fd = ::mkstemps(name.data(), 5);  // mode 0600, a name no one else holds
    if (fd < 0) return;
    _path = name;
    const bool written = write_all(fd, text);
    if (::close(fd) != 0 || !written) remove();
  }
  ~ArgFile() { remove(); }
  ArgFile(const ArgFile&) = delete;
  ArgFile& operator=(const ArgFile&) = delete;

  const fs::path& path() const { return _path; }

 private:

  void remove() {
    if (_path.empty()) return;
    ::unlink(_path.c_str());
    _path.clear();
  }

  fs::path _path;
};

// The batch's paths, one argument line each, as exiftool_file_arg gives
// them; each such text maps to the path's own in `given`. A path that cannot
// be written as one argument is left out, so it falls back to its file time.
std::string argument_lines(const std::vector<fs::path>& files, std::map<std::string, std::string>& given) {
  std::string text;
  for (const auto& file : files) {
    std::string arg = exiftool_file_arg(file);
    const auto line = exiftool_arg_line(arg);
    if (!line) continue;
    if (!text.empty()) text += '\n';
    text += *line;
    given.insert_or_assign(std::move(arg), file.string());
  }
  return text;
}

// A value's text form: a text as it is, anything else as JSON prints it
// (exiftool prints a value that looks like a number as a bare number).
std::string text_of(const ordered_json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The member's text form, when it is there and not null.
std::optional<std::string> member_text(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  return text_of(*it);
}

// The date tags of one object of exiftool's answer.
detail::DateTags date_tags(const ordered_json& object) {
  return {member_text(object, "DateTimeOriginal"), member_text(object, "SubSecTimeOriginal"),
          member_text(object, "CreateDate"), member_text(object, "SubSecTimeDigitized")};
}

// Matches `text` against a pattern in which 'd' stands for one ASCII digit
// and every other character for itself.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool ok = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

// The decimal fraction of a second that the digits at the start of
// `digits` write ("5" and "50" are half a second), in microseconds; digits
// past the sixth are dropped.
int fraction_microseconds(std::string_view digits) {
  int value = 0, scale = 100'000;
  for (const char c : digits) {
    if (c < '0' || c > '9' || scale == 0) break;
    value += (c - '0') * scale;
    scale /= 10;
  }
  return value;
}

int number_at(std::string_view text, std::size_t pos, std::size_t len) {
  int n = 0;
  for (char c : text.substr(pos, len)) n = n * 10 + (c - '0');
  return n;
}

std::optional<DateTime> valid_datetime(const DateParts& p) {
  const std::chrono::year_month_day ymd{std::chrono::year{p.year}, std::chrono::month(static_cast<unsigned>(p.month)),
                                        std::chrono::day(static_cast<unsigned>(p.day))};
  if (p.year < 1 || !ymd.ok() || p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  return make_datetime(p);
}

// What one batch gave: the dates it read, and the files it leaves to the
// next program.
struct BatchDates {
  std::map<std::string, DateTime> dates;
  std::vector<fs::path> left;
};

// One program's reading of one batch.
using ReadBatch = std::function<BatchDates(const std::vector<fs::path>&, const std::stop_token&)>;

// How many batches `count` files go in: the fewest of at most `chunk` files
// each; when that is more than one, rounded up to a multiple of `workers`
// (but no more than one a file), so that the last round of runs keeps every
// worker as busy as the others. 2,000 files on two workers make six runs
// of 333 or 334 files, three rounds, where five runs of 400 would leave one
// worker idle for the third.
std::size_t batch_count(std::size_t count, std::size_t chunk, std::size_t workers) {
  const std::size_t fewest = (count + chunk - 1) / chunk;
  if (fewest <= 1) return fewest;
  return std::min(count, (fewest + workers - 1) / workers * workers);
}

// The batches of one program's dating run, cut from the file list in order
// into batch_count() batches whose sizes differ by one at most, each one run
// of the program (`read`), by up to `workers` threads at once. Its owner
// takes the ended batches one by one on its own thread, then the dates and
// the files left. Destroying it kills the runs still going and joins the
// threads, whatever the owner was doing.
class BatchRuns {
 public:
  BatchRuns(ReadBatch read, const std::vector<fs::path>& files, std::size_t chunk, const std::stop_token& stop,
            std::size_t workers)
      : _read(std::move(read)),
        _files(files),
        _relay(stop, HaltAll{_halt}),
        _found(batch_count(files.size(), chunk, workers)) {
    const std::size_t threads = std::min(workers, _found.size());
    for (std::size_t i = 0; i < threads; ++i) {
      try {
        _threads.emplace_back([this] { _work(); });
      } catch (const std::system_error&) {
        if (_threads.empty()) throw;
        break;  // the threads that did start take every batch
      }
    }
  }
  ~BatchRuns() { _halt.request_stop(); }  // then _threads, the last member, joins
  BatchRuns(const BatchRuns&) = delete;
  BatchRuns& operator=(const BatchRuns&) = delete;

  // Waits for the next batch to end and gives its number of files, those it
  // left aside, in the order the batches end; nullopt once every batch has
  // been given, or when a stop was requested.
  std::optional<std::size_t> next_ended() {
    const std::stop_token halted = _halt.get_token();
    std::unique_lock lock(_mutex);
    if (_taken == _found.size()) return std::nullopt;
    _batch_ended.wait(lock, halted, [this] { return _taken < _ended.size(); });
    if (halted.stop_requested()) return std::nullopt;
    return _ended[_taken++];
  }

  // Waits for the threads, then merges the dates in batch order, so a path
  // that two batches report keeps the later batch's date, as when the
  // batches ran one after the other; and the files left, in batch order.
  BatchDates results() {
    for (auto& thread : _threads) thread.join();
    BatchDates merged;
    for (auto& batch : _found) {
      for (auto& [path, dt] : batch.dates) merged.dates.insert_or_assign(path, dt);
      merged.left.insert(merged.left.end(), batch.left.begin(), batch.left.end());
    }
    return merged;
  }

 private:
  struct HaltAll {
    std::stop_source& halt;
    void operator()() const { halt.request_stop(); }
  };

  // Takes the next batch that no thread has taken, until none is left or a
  // stop is requested. The lock is never held across a run.
  void _work() {
    const std::stop_token halted = _halt.get_token();
    for (;;) {
      std::size_t batch = 0;
      {
        const std::lock_guard lock(_mutex);
        if (_next == _found.size() || halted.stop_requested()) return;
        batch = _next++;
      }
      const auto begin = _files.begin() + static_cast<std::ptrdiff_t>(batch * _files.size() / _found.size());
      const auto end = _files.begin() + static_cast<std::ptrdiff_t>((batch + 1) * _files.size() / _found.size());
      BatchDates read = _read(std::vector<fs::path>(begin, end), halted);
      {
        const std::lock_guard lock(_mutex);
        _ended.push_back(static_cast<std::size_t>(end - begin) - read.left.size());
        _found[batch] = std::move(read);
      }
      _batch_ended.notify_one();
    }
  }

  const ReadBatch _read;
  const std::vector<fs::path>& _files;
  std::stop_source _halt;  // ends every run in hand: the caller's stop, or this object's end
  const std::stop_callback<HaltAll> _relay;

  std::mutex _mutex;  // guards the members below it, up to _threads
  std::condition_variable_any _batch_ended;
  std::vector<BatchDates> _found;  // by batch
  std::size_t _next = 0;            // the first batch no thread has taken
  std::vector<std::size_t> _ended;  // the file counts of the ended batches, in the order they ended
  std::size_t _taken = 0;           // how many of _ended the owner has taken

  std::vector<std::jthread> _threads;
};

}  // namespace

std::optional<DateTime> detail::parse_exif_date(std::string_view raw, std::string_view subsec) {
  const std::string_view whole = trimmed(raw);
  const std::string_view text = whole.substr(0, 19);

  const bool with_seconds = matches(text, "dddd:dd:dd dd:dd:dd");
  if (!with_seconds && !matches(text, "dddd:dd:dd dd:dd")) return std::nullopt;
  int microsecond = 0;
  if (with_seconds) {
    const std::string_view after = whole.substr(text.size());
    microsecond = fraction_microseconds(after.starts_with('.') ? after.substr(1) : trimmed(subsec));
  }
  return valid_datetime(DateParts{number_at(text, 0, 4), number_at(text, 5, 2), number_at(text, 8, 2),
                                  number_at(text, 11, 2), number_at(text, 14, 2),
                                  with_seconds ? number_at(text, 17, 2) : 0, microsecond});
}

std::optional<DateTime> detail::capture_date(const DateTags& tags) {
  // An unparsable DateTimeOriginal does not fall through to CreateDate.
  if (tags.original && !tags.original->empty())
    return parse_exif_date(*tags.original, tags.original_subsec.value_or(""));
  if (tags.create) return parse_exif_date(*tags.create, tags.create_subsec.value_or(""));
  return std::nullopt;
}

std::map<std::string, DateTime> detail::read_exif_dates(const fs::path& et, const std::vector<fs::path>& files,
                                                        std::chrono::seconds timeout, const fs::path& temp_root,
                                                        std::stop_token stop) {
  std::map<std::string, DateTime> dates;
  std::map<std::string, std::string> given;  // the name exiftool was given → the caller's
  const std::string lines = argument_lines(files, given);
  if (lines.empty()) return dates;
  const ArgFile args(lines, temp_root);
  if (args.path().empty()) return dates;
  const RunResult run = run_process({et.string(), "-json", "-fast2", "-n", "-DateTimeOriginal", "-SubSecTimeOriginal",
                                     "-CreateDate", "-SubSecTimeDigitized", "-SourceFile", "-charset",
                                     "filename=utf8", "-@", args.path().string()},
                                    {}, timeout, StderrMode::discard, std::move(stop), {EXIFTOOL_TEXT_MAX, {}});
  if (!run.finished()) return dates;
  for (auto& [name, dt] : detail::exif_dates_from_json(run.out)) {
    const auto caller_name = given.find(name);
    dates.insert_or_assign(caller_name == given.end() ? name : caller_name->second, dt);
  }
  return dates;
}

std::map<std::string, DateTime> detail::exif_dates_from_json(std::string_view out) {
  std::map<std::string, DateTime> dates;
  for (const auto& object : parse_exiftool_json(out)) {
    if (!object.is_object()) continue;
    if (const auto dt = detail::capture_date(date_tags(object))) {
      const auto source = object.find("SourceFile");
      dates.insert_or_assign(source == object.end() ? std::string() : text_of(*source), *dt);
    }
  }
  return dates;
}

unsigned exif_workers() { return std::max(1U, std::thread::hardware_concurrency()); }

std::vector<PhotoFile> scan_exif(const std::optional<fs::path>& exiftool, const std::vector<fs::path>& files,
                                 const ProgressText& progress_cb, std::size_t chunk_size, std::chrono::seconds timeout,
                                 std::stop_token stop, unsigned workers, const std::optional<fs::path>& helper,
                                 const std::function<void()>& before_exiftool) {
  if ((!exiftool && !helper) || files.empty()) return scan_fast(files);

  // The size each file had when the dating began; nullopt leaves it out.
  std::vector<std::optional<std::int64_t>> sizes;
  sizes.reserve(files.size());
  for (const auto& file : files) {
    const auto stamp = stat_photo(file);
    sizes.push_back(stamp ? std::optional(stamp->size) : std::nullopt);
  }

  std::map<std::string, DateTime> dates;
  std::size_t done = 0;
  // One program over `batch_files`, batch by batch; the files it leaves.
  const auto read_all = [&](const ReadBatch& read, const std::vector<fs::path>& batch_files) {
    BatchRuns runs(read, batch_files, std::max<std::size_t>(chunk_size, 1), stop, std::max<std::size_t>(workers, 1));
    while (const auto settled = runs.next_ended()) {
      if (*settled == 0) continue;  // all left to exiftool, which reports them
      done += *settled;
      if (progress_cb) progress_cb("EXIF " + std::to_string(done) + "/" + std::to_string(files.size()) + "…");
    }
    BatchDates read_here = runs.results();
    dates.merge(read_here.dates);
    return std::move(read_here.left);
  };
  // The helper first. What it leaves goes to exiftool in batches of its own,
  // so a card of a format the helper does not read costs no more exiftool
  // runs than without it.
  std::vector<fs::path> for_exiftool = files;
  if (helper)
    for_exiftool = read_all(
        [&](const std::vector<fs::path>& batch, const std::stop_token& halted) {
          HelperDates read = detail::read_helper_dates(*helper, batch, EXIF_HELPER_FILE_TIMEOUT, halted);
          // Without exiftool, what the helper leaves keeps its file time.
          if (!exiftool) read.unread.clear();
          return BatchDates{std::move(read.dates), std::move(read.unread)};
        },
        files);
  if (exiftool && !for_exiftool.empty() && before_exiftool) before_exiftool();
  if (exiftool && !for_exiftool.empty() && !stop.stop_requested())
    read_all(
        [&](const std::vector<fs::path>& batch, const std::stop_token& halted) {
          return BatchDates{detail::read_exif_dates(*exiftool, batch, timeout, {}, halted), {}};
        },
        for_exiftool);

  std::vector<PhotoFile> photos;
  photos.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!sizes[i]) continue;
    if (const auto found = dates.find(files[i].string()); found != dates.end()) {
      photos.push_back(PhotoFile{files[i], found->second, *sizes[i], DateSource::exif});
    } else if (const auto stamp = stat_photo(files[i])) {
      photos.push_back(PhotoFile{files[i], stamp->mtime, *sizes[i], DateSource::mtime});
    }
  }
  // Burst shots can share one EXIF second: at equal times the file names'
  // order (the camera's counter) stands in for the order they were shot,
  // not the folder listing's, which can be anything.
  std::stable_sort(photos.begin(), photos.end(), shot_before);
  return photos;
}

PhotoInfo read_photo_info(const std::optional<fs::path>& exiftool, const fs::path& path, std::chrono::seconds timeout,
                          std::stop_token stop) {
  if (!exiftool) return PhotoInfo::object();
  std::vector<std::string> argv{exiftool->string(), "-json"};
  argv.insert(argv.end(), PHOTO_INFO_TAGS.begin(), PHOTO_INFO_TAGS.end());
  argv.push_back(exiftool_file_arg(path));
  const RunResult run = run_process(argv, {}, timeout, StderrMode::discard, std::move(stop), {EXIFTOOL_TEXT_MAX, {}});
  if (!run.finished()) return PhotoInfo::object();
  return first_exiftool_object(run.out);
}

}  // namespace quenlix
