/*
 * Finds the date tags of a TIFF block by following its directories. `run` settles the byte order
 * and walks the chain from IFD0; `directory` loads one directory and hands its entries to `entry`,
 * which keeps a date, notes XMP or an embedded JPEG, or goes through `pointed_directories` back
 * into `directory`. Offsets count from the block's start and are read through `read_in`, which
 * refuses a range outside it. A failure at any depth ends the walk, but what was already put in
 * the caller's `finds` stays.
 */
#include "exif_helper/tiff_dates.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <utility>

namespace exif_file {
namespace {

constexpr std::uint16_t EXIF_IFD = 0x8769, SUB_IFDS = 0x014A, XMP_PACKET = 0x02BC, JPG_FROM_RAW = 0x002E;
constexpr std::uint16_t TYPE_ASCII = 2, TYPE_LONG = 4, TYPE_IFD = 13;
constexpr std::size_t ENTRY_BYTES = 12;

constexpr std::size_t ENTRIES_MAX = 2000;     // entries in one directory
// Nested directories count as well, so this also limits how deep the recursion goes.
constexpr std::size_t DIRECTORIES_MAX = 32;   // directories in one block
constexpr std::size_t CHAIN_MAX = 8;          // IFD0, IFD1… in the chain
constexpr std::size_t SUB_IFDS_MAX = 16;      // SubIFDs of one directory
constexpr std::uint32_t DATE_TEXT_MAX = 64;   // bytes of a date tag's text

// Good for one walk: it keeps references to the caller's `read_at` and `finds`, and `_seen` is not
// cleared. `end` must not be below `base`, or `_size` wraps; add_tiff_dates checks that.
class TiffWalk {
 public:
  TiffWalk(const ReadAt& read_at, std::uint64_t base, std::uint64_t end, TiffFinds& finds)
      : _read_at(read_at), _base(base), _size(end - base), _finds(finds) {}

  bool run(std::uint16_t magic) {
    const auto header = read_in(0, 8);
    if (!header) return false;
    if (header->starts_with("II")) {
      _little_endian = true;
    } else if (!header->starts_with("MM")) {
      return false;
    }
    // The byte order has to be known by now: 2A 00 is 42 only after "II".
    if (u16(*header, 2) != magic) return false;
    std::uint64_t offset = u32(*header, 4);
    for (std::size_t i = 0; offset != 0; ++i) {
      // Eight directories are allowed; a ninth offset that is not 0 fails the block.
      if (i == CHAIN_MAX) return false;
      const auto next = directory(offset, i == 0);
      if (!next) return false;
      offset = *next;
    }
    return true;
  }

 private:
  // Has no bounds check, so callers pass bytes of a known size. Little-endian bytes are taken from
  // the last: 69 87 gives 0x8769.
  std::uint32_t number(std::string_view bytes, std::size_t at, int length) const {
    std::uint32_t value = 0;
    for (int i = 0; i < length; ++i) {
      const auto index = at + static_cast<std::size_t>(_little_endian ? length - 1 - i : i);
      value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
  }
  std::uint16_t u16(std::string_view bytes, std::size_t at) const {
    return static_cast<std::uint16_t>(number(bytes, at, 2));
  }
  std::uint32_t u32(std::string_view bytes, std::size_t at) const { return number(bytes, at, 4); }

  // `length` bytes at `offset` from the block's start, when all lie in it.
  std::optional<std::string> read_in(std::uint64_t offset, std::uint64_t length) const {
    // The length is compared with what is left after `offset`, so no sum can overflow.
    if (offset > _size || length > _size - offset) return std::nullopt;
    std::string bytes = _read_at(_base + offset, static_cast<std::size_t>(length));
    if (bytes.size() != length) return std::nullopt;
    return bytes;
  }

  // Walks the directory at `offset`, and those it points to; gives the
  // offset of the next one in its chain (0 at the end), or nullopt when
  // damaged. A directory seen twice is a loop.
  std::optional<std::uint64_t> directory(std::uint64_t offset, bool is_ifd0) {
    if (!_seen.insert(offset).second || _seen.size() > DIRECTORIES_MAX) return std::nullopt;
    const auto count_bytes = read_in(offset, 2);
    if (!count_bytes) return std::nullopt;
    const std::size_t count = u16(*count_bytes, 0);
    if (count > ENTRIES_MAX) return std::nullopt;
    // The entries and the next directory's offset come in one read: two entries take 24 bytes, and
    // the offset is the four after them.
    const auto entries = read_in(offset + 2, count * ENTRY_BYTES + 4);
    if (!entries) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i)
      if (!entry(std::string_view(*entries).substr(i * ENTRY_BYTES, ENTRY_BYTES), is_ifd0)) return std::nullopt;
    return u32(*entries, count * ENTRY_BYTES);
  }

  bool entry(std::string_view bytes, bool in_ifd0) {
    const std::uint16_t tag = u16(bytes, 0), type = u16(bytes, 2);
    const std::uint32_t count = u32(bytes, 4);
    const std::string_view value_field = bytes.substr(8, 4);
    const auto date = std::find(DATE_TAGS.begin(), DATE_TAGS.end(), tag);
    if (date != DATE_TAGS.end()) {
      // Another type would be read otherwise by each program: not read here.
      if (type != TYPE_ASCII || count > DATE_TEXT_MAX) return false;
      // A text of up to four bytes sits in the entry itself, such as "50" with its NUL (count 3);
      // a longer one, such as a full date, lies at the offset held there.
      const auto text = count <= 4 ? std::optional(std::string(value_field.substr(0, count)))
                                   : read_in(u32(value_field, 0), count);
      if (!text) return false;
      const auto i = static_cast<std::size_t>(date - DATE_TAGS.begin());
      return add_date(_finds.tags, i, text->substr(0, text->find('\0')));
    }
    if (tag == EXIF_IFD || tag == SUB_IFDS) return pointed_directories(type, count, value_field);
    if (tag == XMP_PACKET) _finds.xmp = true;
    // The range is kept as the entry states it, not checked against the block.
    if (tag == JPG_FROM_RAW && in_ifd0)
      _finds.jpg_from_raw = std::pair<std::uint64_t, std::uint64_t>(u32(value_field, 0), count);
    return true;
  }

  // The Exif directory, or SubIFDs: offsets, held in the entry when one.
  bool pointed_directories(std::uint16_t type, std::uint32_t count, std::string_view value_field) {
    if ((type != TYPE_LONG && type != TYPE_IFD) || count == 0 || count > SUB_IFDS_MAX) return false;
    const auto offsets =
        count == 1 ? std::optional(std::string(value_field)) : read_in(u32(value_field, 0), 4ull * count);
    if (!offsets) return false;
    // Only failure matters here: the next offset that a pointed directory gives is not followed.
    for (std::size_t i = 0; i < count; ++i)
      if (!directory(u32(*offsets, i * 4), false)) return false;
    return true;
  }

  const ReadAt& _read_at;
  std::uint64_t _base, _size;
  TiffFinds& _finds;
  bool _little_endian = false;
  std::set<std::uint64_t> _seen;
};

}  // namespace

// The same text twice is fine. An empty text counts as a value, so "" followed by "50" is a
// disagreement.
bool add_date(DateTags& tags, std::size_t i, std::string text) {
  if (tags[i] && *tags[i] != text) return false;
  tags[i] = std::move(text);
  return true;
}

bool add_tiff_dates(const ReadAt& read_at, std::uint64_t base, std::uint64_t end, std::uint16_t magic,
                    TiffFinds& finds) {
  if (end < base) return false;
  return TiffWalk(read_at, base, end, finds).run(magic);
}

}  // namespace exif_file
