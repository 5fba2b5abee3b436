// quenlix-exif: the capture date tags of photo files, read with Exiv2.
//
// It reads photo paths separated by NUL bytes from its standard input, all
// of it, then answers each path in turn with one line:
//
//   PATH TAB STATE TAB DateTimeOriginal TAB SubSecTimeOriginal TAB CreateDate TAB SubSecTimeDigitized LF
//
// Each field is written with its bytes below 0x20, 0x7F and "%" as "%XX"
// (two upper-case hex digits), so one line holds one answer whatever bytes a
// name holds. STATE is "ok" when the tags are those exiftool gives for the
// file (each field empty when the file has no such tag), and "unread" when
// the file could not be read here, or its dates may come from metadata this
// program does not read: exiftool has to date that one. Each line is flushed
// as it is written, so the caller sees how far the program got.
//
// Camera file parsers have a long record of crashing on damaged files: Exiv2
// parses them here, in a process of its own, so such a file costs this
// process and never the application.

#include <exiv2/exiv2.hpp>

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
// Exiv2 does here: JPEG, TIFF and the TIFF-based raws, and the ISO media
// raws (CR3) when this Exiv2 reads them.
bool dated_from_exif(const Exiv2::Image& image) {
  const auto type = image.imageType();
  return type == Exiv2::ImageType::jpeg || type == Exiv2::ImageType::tiff || type == Exiv2::ImageType::cr2 ||
         type == Exiv2::ImageType::orf || type == Exiv2::ImageType::rw2 || type == Exiv2::ImageType::raf
#ifdef EXV_ENABLE_BMFF
         || type == Exiv2::ImageType::bmff
#endif
      ;
}

bool is_bmff(const Exiv2::Image& image) {
#ifdef EXV_ENABLE_BMFF
  return image.imageType() == Exiv2::ImageType::bmff;
#else
  (void)image;
  return false;
#endif
}

Answer unread() { return {}; }

Answer read_dates(const std::string& path) {
  auto image = Exiv2::ImageFactory::open(path, false);
  if (image.get() == nullptr || !dated_from_exif(*image)) return unread();
  image->readMetadata();
  // Each tag as exiftool finds it with -fast2: in the Exif directory or in
  // the first one (IFD0), never in a maker note. When both hold it with
  // different values, which one exiftool shows is not sure: unread.
  std::array<std::optional<std::string>, DATE_TAGS.size()> found;
  for (const auto& datum : image->exifData()) {
    const std::string group = datum.groupName();
    if (group != "Photo" && group != "Image") continue;
    for (std::size_t i = 0; i < DATE_TAGS.size(); ++i) {
      if (datum.tag() != DATE_TAGS[i]) continue;
      std::string value = datum.toString();
      if (found[i] && *found[i] != value) return unread();
      found[i] = std::move(value);
    }
  }
  Answer answer{true, {}};
  for (std::size_t i = 0; i < DATE_TAGS.size(); ++i) answer.tags[i] = found[i].value_or("");
  // Without a DateTimeOriginal here, exiftool may find one in the XMP, or a
  // CreateDate of another kind in ISO media: unread, for exiftool to date.
  const bool has_original = !answer.tags[0].empty();
  if (!has_original && (is_bmff(*image) || !image->xmpData().empty() || !image->xmpPacket().empty())) return unread();
  return answer;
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
  Exiv2::enableBMFF(true);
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
