#include "app/services/selection_file.h"

#include "app/services/settings.h"
#include "core/base/datetime.h"
#include "core/base/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace quenlix {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* SELECTION_FILE = "seleccion.json";

// The object, "fotos" and each tag's object: nothing in the file lies deeper.
constexpr int SELECTION_NESTING = 3;

// Whether no array or object in `text` lies more than `levels` deep, the
// outermost being the first level; brackets in strings do not count. Text
// that is not JSON may pass: the parser refuses it. A file of brackets
// alone would otherwise cost the parser far more memory than its size.
bool nesting_within(std::string_view text, int levels) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > levels) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::string hex_of(std::string_view bytes) {
  constexpr std::string_view DIGITS = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    hex += DIGITS[b >> 4];
    hex += DIGITS[b & 0xf];
  }
  return hex;
}

std::optional<std::string> bytes_of_hex(std::string_view hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

// The path of a tag's object: "ruta" as it is, or "ruta_hex" decoded.
std::optional<std::string> path_of(const json& entry) {
  if (const auto ruta = entry.find("ruta"); ruta != entry.end())
    return ruta->is_string() ? std::optional(ruta->get<std::string>()) : std::nullopt;
  if (const auto hex = entry.find("ruta_hex"); hex != entry.end() && hex->is_string())
    return bytes_of_hex(hex->get_ref<const std::string&>());
  return std::nullopt;
}

std::optional<TaggedFile> tagged_file_from(const json& entry) {
  if (!entry.is_object() || entry.size() != 3) return std::nullopt;
  std::optional<std::string> path = path_of(entry);
  const auto bytes = entry.find("bytes");
  const auto mtime = entry.find("modificado_ns");
  if (!path || bytes == entry.end() || !bytes->is_number_unsigned() || mtime == entry.end() ||
      !mtime->is_number_integer())
    return std::nullopt;
  return TaggedFile{std::move(*path), FileIdentity{bytes->get<std::uintmax_t>(), mtime->get<std::int64_t>()}};
}

// One tag's line.
std::string entry_text(const TaggedFile& file) {
  const json entry{{"ruta", file.path}, {"bytes", file.identity->size}, {"modificado_ns", file.identity->mtime_ns}};
  try {
    return entry.dump(-1, ' ', /*ensure_ascii*/ true, json::error_handler_t::strict);
  } catch (const json::type_error&) {
    // Not UTF-8: JSON text cannot carry it unchanged.
    const json hex_entry{
        {"ruta_hex", hex_of(file.path)}, {"bytes", file.identity->size}, {"modificado_ns", file.identity->mtime_ns}};
    return hex_entry.dump();
  }
}

std::optional<std::vector<TaggedFile>> read_selection(const fs::path& file) {
  const std::optional<std::string> text = read_binary_file(file, SELECTION_MAX_BYTES);
  return text ? parse_selection(*text) : std::nullopt;
}

// Renames `file` to <name>.bad; the new name, or nothing when that failed.
std::optional<fs::path> set_aside(const fs::path& file) {
  fs::path bad = file;
  bad += ".bad";
  std::error_code ec;
  fs::rename(file, bad, ec);
  return ec ? std::nullopt : std::optional(bad);
}

// An exclusive lock on `lock_file` (made when missing), had within `wait`
// or not at all, and released when this object goes. The lock file stays
// in place: were it removed, two copies of the program could each lock a
// file of that name, one of them already unlinked.
class FileLock {
 public:
  FileLock(const fs::path& lock_file, std::chrono::milliseconds wait)
      : _fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644)) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (_fd >= 0 && !_held) {
      _held = ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
      if (_held || (errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~FileLock() {
    if (_fd >= 0) ::close(_fd);  // releases the lock
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  bool held() const { return _held; }

 private:
  int _fd;
  bool _held = false;
};

fs::path lock_file_for(const fs::path& file) {
  fs::path lock = file;
  lock += ".lock";
  return lock;
}

}  // namespace

fs::path selection_file_for(const fs::path& config_file) { return config_file.parent_path() / SELECTION_FILE; }

std::string selection_text(const std::list<TaggedFile>& files) {
  // One tag a line rather than the settings' indented layout: twenty
  // thousand tags stay a file of a couple of megabytes.
  std::string text = "{\n  \"fotos\": [";
  const char* separator = "\n    ";
  for (const TaggedFile& file : files) {
    if (!file.identity) continue;
    text += separator;
    text += entry_text(file);
    separator = ",\n    ";
  }
  text += "\n  ]\n}";
  return text;
}

std::optional<std::vector<TaggedFile>> parse_selection(std::string_view text) {
  if (!nesting_within(text, SELECTION_NESTING)) return std::nullopt;
  const json parsed = json::parse(text, nullptr, /*allow_exceptions*/ false);
  if (!parsed.is_object()) return std::nullopt;
  const auto fotos = parsed.find("fotos");
  if (fotos == parsed.end() || !fotos->is_array()) return std::nullopt;
  std::vector<TaggedFile> files;
  files.reserve(fotos->size());
  for (const json& entry : *fotos) {
    std::optional<TaggedFile> file = tagged_file_from(entry);
    if (!file) return std::nullopt;
    files.push_back(std::move(*file));
  }
  return files;
}

std::list<TaggedFile> merge_selection(const std::vector<TaggedFile>& on_disk, const std::vector<TaggedFile>& base,
                                      const std::list<TaggedFile>& now) {
  std::unordered_map<std::string_view, const TaggedFile*> before, after;
  for (const TaggedFile& tag : base) before[tag.path] = &tag;
  for (const TaggedFile& tag : now) after[tag.path] = &tag;
  // The paths whose tag on disk gives way to this copy's change.
  std::unordered_set<std::string_view> changed;
  for (const auto& [path, tag] : before)
    if (!after.contains(path)) changed.insert(path);
  for (const auto& [path, tag] : after)
    if (const auto was = before.find(path); was == before.end() || *was->second != *tag) changed.insert(path);

  std::list<TaggedFile> merged;
  for (const TaggedFile& tag : on_disk)
    if (!changed.contains(tag.path)) merged.push_back(tag);
  for (const TaggedFile& tag : now)
    if (changed.contains(tag.path)) merged.push_back(tag);
  while (merged.size() > TaggedPhotos::TAGGED_MAX) merged.pop_front();
  return merged;
}

LoadedSelection load_selection(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  if (std::optional<std::vector<TaggedFile>> files = read_selection(file)) return {std::move(*files), std::nullopt};
  const std::optional<fs::path> bad = set_aside(file);
  QString warning = QStringLiteral("⚠ No pude leer %1, así que arrancás sin fotos seleccionadas.")
                        .arg(QString::fromStdString(file.filename().string()));
  if (bad) warning += QStringLiteral(" Lo dejé aparte como %1.").arg(QString::fromStdString(bad->filename().string()));
  return {{}, warning};
}

bool save_selection(const fs::path& file, const std::list<TaggedFile>& files) {
  return write_file_atomically(file, selection_text(files));
}

SharedSelection::SharedSelection(fs::path file) : _file(std::move(file)) {}

std::optional<SharedSelection::FileStamp> SharedSelection::_stamp_of(const fs::path& file) {
  struct stat st{};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  const std::timespec& mtime = stat_mtime(st);
  return FileStamp{static_cast<std::uintmax_t>(st.st_dev), static_cast<std::uintmax_t>(st.st_ino),
                   static_cast<std::uintmax_t>(st.st_size),
                   static_cast<std::int64_t>(mtime.tv_sec) * 1'000'000'000 + mtime.tv_nsec};
}

LoadedSelection SharedSelection::load() {
  // No lock: a write renames a whole file into place, so a read sees the
  // old file or the new one, and a start that writes nothing makes no file.
  LoadedSelection loaded = load_selection(_file);
  _base = loaded.files;
  return loaded;
}

bool SharedSelection::save(const std::list<TaggedFile>& tags) {
  const FileLock lock(lock_file_for(_file), SELECTION_LOCK_WAIT);
  if (!lock.held()) return false;
  std::vector<TaggedFile> on_disk = _base;
  std::error_code ec;
  if (_written && _stamp_of(_file) == _written->stamp) {
    // Still this copy's last write: no need to read twenty thousand tags
    // back at every save.
    on_disk = std::move(_written->files);
  } else if (fs::exists(_file, ec)) {
    if (std::optional<std::vector<TaggedFile>> read = read_selection(_file))
      on_disk = std::move(*read);
    else
      set_aside(_file);
  }
  _written.reset();
  std::list<TaggedFile> merged = merge_selection(on_disk, _base, tags);
  if (!save_selection(_file, merged)) return false;
  if (const std::optional<FileStamp> stamp = _stamp_of(_file))
    _written = Written{*stamp, std::vector<TaggedFile>(merged.begin(), merged.end())};
  _base.assign(tags.begin(), tags.end());
  return true;
}

}  // namespace quenlix
