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
// Camera file parsers have a long record of crashing on damaged files: Exiv2
// parses them here, in a process of its own, so such a file costs this
// process and never the application.

#include "exif_helper/cr3_boxes.h"

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The four tags, in the order they are answered, by their EXIF numbers.
constexpr std::array<std::uint16_t, 4> DATE_TAGS = {0x9003, 0x9291, 0x9004, 0x9292};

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

// The formats whose dates exiftool takes from the same EXIF directories as
// Exiv2 does here: JPEG, TIFF and the TIFF-based raws. CR3 is read apart
// (read_cr3_dates), with or without this Exiv2's ISO media support.
bool dated_from_exif(const Exiv2::Image& image) {
  const auto type = image.imageType();
  return type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::tiff || type == Exiv2::ImageType::cr2 ||
         type == Exiv2::ImageType::orf || type == Exiv2::ImageType::rw2 || type == Exiv2::ImageType::raf;
}

Answer unread() { return {}; }

// The date tags as exiftool finds them with -fast2: in the Exif directory or
// in the first one (IFD0), never in a maker note. The first directory of a
// TIFF block parsed alone is "Image" too. When two places hold a tag with
// different values, which one exiftool shows is not sure: false.
using FoundTags = std::array<std::optional<std::string>, DATE_TAGS.size()>;

bool collect_dates(const Exiv2::ExifData& exif, FoundTags& found) {
  for (const auto& datum : exif) {
    const std::string group = datum.groupName();
    if (group != "Photo" && group != "Image") continue;
    for (std::size_t i = 0; i < DATE_TAGS.size(); ++i) {
      if (datum.tag() != DATE_TAGS[i]) continue;
      std::string value = datum.toString();
      if (found[i] && *found[i] != value) return false;
      found[i] = std::move(value);
    }
  }
  return true;
}

// Without a DateTimeOriginal here, exiftool may date the file by something
// else (XMP, a QuickTime CreateDate): `dated_elsewhere` says when that can be.
Answer answer_from(const FoundTags& found, bool dated_elsewhere) {
  Answer answer{true, {}};
  for (std::size_t i = 0; i < DATE_TAGS.size(); ++i) answer.tags[i] = found[i].value_or("");
  if (answer.tags[0].empty() && dated_elsewhere) return unread();
  return answer;
}

// A CR3's dates, from its two EXIF blocks. Its "moov" always carries a
// QuickTime CreateDate, which exiftool shows as CreateDate: so a CR3 without
// a DateTimeOriginal is left to exiftool, and with one, CreateDate does not
// decide its date.
Answer read_cr3_dates(int fd, std::uint64_t size) {
  const cr3::ReadAt read_at = [fd](std::uint64_t offset, std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t got = 0;
    while (got < length) {
      const ssize_t n = ::pread(fd, bytes.data() + got, length - got, static_cast<off_t>(offset + got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  };
  const auto blocks = cr3::exif_blocks(size, read_at);
  if (!blocks) return unread();
  FoundTags found;
  for (const std::string* block : {&blocks->ifd0, &blocks->exif}) {
    if (block->empty()) continue;
    Exiv2::ExifData exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(block->data()),
                              static_cast<std::uint32_t>(block->size()));
    if (!collect_dates(exif, found)) return unread();
  }
  return answer_from(found, true);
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

 private:
  int _fd;
};

Answer read_dates(const std::string& path) {
  // Opened without blocking and read only when regular: a FIFO at a photo's
  // name does not stall the batch.
  const File file(path);
  struct stat st {};
  if (file.fd() < 0 || ::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return unread();
  std::string head(16, '\0');
  if (::pread(file.fd(), head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) && cr3::is_cr3(head))
    return read_cr3_dates(file.fd(), static_cast<std::uint64_t>(st.st_size));
  auto image = Exiv2::ImageFactory::open(path, false);
  if (image.get() == nullptr || !dated_from_exif(*image)) return unread();
  image->readMetadata();
  FoundTags found;
  if (!collect_dates(image->exifData(), found)) return unread();
  return answer_from(found, !image->xmpData().empty() || !image->xmpPacket().empty());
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
