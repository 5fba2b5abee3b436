// quenlix-exif: the capture date tags of photo files, read with Exiv2.
//
// It reads photo paths separated by NUL bytes from its standard input, all
// of it, then answers each path in turn with one line:
//
//   PATH TAB STATE TAB DateTimeOriginal TAB SubSecTimeOriginal TAB CreateDate TAB SubSecTimeDigitized LF
//
// Each field is written with its bytes below 0x20, 0x7F and "%" as "%XX"
// (two upper-case hex digits), so one line holds one answer whatever bytes a
// name holds. STATE is "ok" when the capture date these tags give (from
// DateTimeOriginal, else CreateDate) is the one exiftool's tags give for the
// file (each field empty when the file has no such tag), and "unread" when
// the file could not be read here, or its dates may come from metadata this
// program does not read: exiftool has to date that one. Each line is flushed
// as it is written, so the caller sees how far the program got.
//
// Most files are read by this program's own readers of their directories
// (exif_helper/file_dates.h), which read only what dates need; the others
// by Exiv2. Camera file parsers have a long record of crashing on damaged
// files: both parse them here, in a process of its own, so such a file
// costs this process and never the application.

#include "exif_helper/file_dates.h"

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using exif_file::DATE_TAGS;
using exif_file::DateTags;

// The first bytes of a file, read at once: a JPEG's metadata, and a raw's
// directories, mostly lie there.
constexpr std::size_t HEAD_BYTES = 64 * 1024;

// The scheduling niceness the program runs at (0 is normal, 19 the lowest).
constexpr int BACKGROUND_NICENESS = 10;

struct Answer {
  bool read = false;
  std::array<std::string, DATE_TAGS.size()> tags;
};

// `field` with its control bytes, DEL and "%" as %XX.
std::string escaped(std::string_view field) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

Answer unread() { return {}; }

// Without a DateTimeOriginal here, exiftool may date the file by something
// else (XMP, a QuickTime CreateDate): `dated_elsewhere` says when that can be.
Answer answer_from(const DateTags& found, bool dated_elsewhere) {
  Answer answer{true, {}};
  for (std::size_t i = 0; i < DATE_TAGS.size(); ++i) answer.tags[i] = found[i].value_or("");
  if (answer.tags[0].empty() && dated_elsewhere) return unread();
  return answer;
}

// The formats whose dates exiftool takes from the same EXIF directories as
// Exiv2 does here: JPEG, TIFF and the TIFF-based raws.
bool dated_from_exif(const Exiv2::Image& image) {
  const auto type = image.imageType();
  return type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::tiff || type == Exiv2::ImageType::cr2 ||
         type == Exiv2::ImageType::orf || type == Exiv2::ImageType::rw2 || type == Exiv2::ImageType::raf;
}

// The date tags as exiftool finds them with -fast2: in the Exif directory or
// in the first one (IFD0), never in a maker note. When both hold a tag with
// different values, which one exiftool shows is not sure: unread.
Answer read_with_exiv2(const std::string& path) {
  auto image = Exiv2::ImageFactory::open(path, false);
  if (image.get() == nullptr || !dated_from_exif(*image)) return unread();
  image->readMetadata();
  DateTags found;
  for (const auto& datum : image->exifData()) {
    // The tag first: its group's name is a string made anew at each call.
    const auto tag = std::find(DATE_TAGS.begin(), DATE_TAGS.end(), datum.tag());
    if (tag == DATE_TAGS.end()) continue;
    const std::string group = datum.groupName();
    if (group != "Photo" && group != "Image") continue;
    if (!exif_file::add_date(found, static_cast<std::size_t>(tag - DATE_TAGS.begin()), datum.toString()))
      return unread();
  }
  return answer_from(found, !image->xmpData().empty() || !image->xmpPacket().empty());
}

// A file opened for reading, closed when it goes out of scope.
class File {
 public:
  explicit File(const std::string& path) : _fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
  ~File() {
    if (_fd >= 0) ::close(_fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return _fd; }

  // Up to `length` bytes at `offset`: fewer at the end or on an error.
  std::string read(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(_fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

 private:
  int _fd;
};

Answer read_dates(const std::string& path) {
  // Opened without blocking and read only when regular: a FIFO at a photo's
  // name does not stall the batch.
  const File file(path);
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return unread();
  const std::string head = file.read(0, HEAD_BYTES);
  const exif_file::ReadAt read_at = [&](std::uint64_t offset, std::size_t length) {
    if (offset <= head.size() && length <= head.size() - offset) return head.substr(offset, length);
    return file.read(offset, length);
  };
  const auto dates = exif_file::file_dates(static_cast<std::uint64_t>(st.st_size), read_at);
  switch (dates.road) {
    case exif_file::FileDates::Road::read:
      return answer_from(dates.tags, dates.dated_elsewhere);
    case exif_file::FileDates::Road::exiftool:
      return unread();
    case exif_file::FileDates::Road::exiv2:
      break;
  }
  return read_with_exiv2(path);
}

void answer(const std::string& path) {
  Answer got;
  try {
    got = read_dates(path);
  } catch (const std::exception&) {  // damaged, unknown or unreadable: exiftool's
    got = unread();
  }
  std::string line = escaped(path);
  line += got.read ? "\tok" : "\tunread";
  for (const auto& tag : got.tags) line += '\t' + escaped(tag);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  // Dating runs in the background of a window the photographer is looking
  // at, whose previews and marks need the same cores: this program yields
  // to them, and takes what they leave.
  ::setpriority(PRIO_PROCESS, 0, BACKGROUND_NICENESS);
  Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  const std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\0', start);
    if (end == std::string::npos) end = input.size();
    answer(input.substr(start, end - start));
    start = end + 1;
  }
  return 0;
}
