#include "exif_helper/cr3_boxes.h"

#include <array>
#include <initializer_list>

namespace exif_file {
namespace {

constexpr std::size_t BOX_LIMIT = 10'000;  // boxes walked in one file
constexpr std::size_t BLOCK_MAX = 1 << 20;  // bytes of a CMT block
constexpr std::size_t XMP_MAX = 4 << 20;    // bytes of the XMP packet

// Names that, in the XMP packet, would give exiftool a date tag of the same
// name as the ones read from the EXIF blocks; exiftool takes the XMP's then.
constexpr std::array<std::string_view, 3> XMP_DATE_NAMES = {"DateTimeOriginal", "CreateDate", "SubSecTime"};

bool one_of(std::string_view type, std::initializer_list<std::string_view> types) {
  for (const auto candidate : types)
    if (type == candidate) return true;
  return false;
}

struct Box {
  std::string type;    // its four characters
  std::string uuid;    // the 16-byte user type of a "uuid" box, else empty
  std::uint64_t body;  // where its contents start
  std::uint64_t end;   // just past it
};

class Walker {
 public:
  Walker(std::uint64_t file_size, const ReadAt& read_at) : _file_size(file_size), _read_at(read_at) {}

  std::optional<Cr3ExifBlocks> run() {
    if (!is_cr3(_read_at(0, 16))) return std::nullopt;
    if (!each_box(0, _file_size, &Walker::top_level)) return std::nullopt;
    if (!_seen_moov) return std::nullopt;
    return std::move(_blocks);
  }

 private:
  using Visit = bool (Walker::*)(const Box&);

  // The box at `offset` in a parent that ends at `parent_end`, or nullopt
  // when its header is cut short or its size runs past the parent.
  std::optional<Box> box_at(std::uint64_t offset, std::uint64_t parent_end) const {
    const std::string header = _read_at(offset, 8);
    if (header.size() < 8) return std::nullopt;
    std::uint64_t size = big_endian(std::string_view(header).substr(0, 4));
    std::uint64_t body = offset + 8;
    if (size == 1) {  // a 64-bit size follows the type
      const std::string large = _read_at(body, 8);
      if (large.size() < 8) return std::nullopt;
      size = big_endian(large);
      body += 8;
    } else if (size == 0) {  // runs to the end of its parent
      size = parent_end - offset;
    }
    if (size < body - offset || size > parent_end - offset) return std::nullopt;
    Box box{header.substr(4), {}, body, offset + size};
    if (box.type == "uuid") {
      if (box.end - box.body < 16) return std::nullopt;
      box.uuid = _read_at(box.body, 16);
      if (box.uuid.size() < 16) return std::nullopt;
      box.body += 16;
    }
    return box;
  }

  // Visits each box from `begin` to `end`: false when one is damaged, the
  // walk has seen too many, or the visit refuses it.
  bool each_box(std::uint64_t begin, std::uint64_t end, Visit visit) {
    for (std::uint64_t offset = begin; offset < end;) {
      if (++_boxes > BOX_LIMIT) return false;
      const auto box = box_at(offset, end);
      if (!box || !(this->*visit)(*box)) return false;
      offset = box->end;
    }
    return true;
  }

  // A box's contents, when they hold at most `max` bytes and read whole.
  std::optional<std::string> contents(const Box& box, std::size_t max) const {
    const std::uint64_t length = box.end - box.body;
    if (length > max) return std::nullopt;
    std::string bytes = _read_at(box.body, static_cast<std::size_t>(length));
    if (bytes.size() != length) return std::nullopt;
    return bytes;
  }

  bool top_level(const Box& box) {
    if (box.type == "ftyp") return box.body == 8;  // the first box, read by is_cr3
    if (box.type == "moov") {
      if (_seen_moov) return false;
      _seen_moov = true;
      return each_box(box.body, box.end, &Walker::in_movie);
    }
    if (box.type == "uuid") {
      if (box.uuid == PREVIEW_UUID) return true;
      return box.uuid == XMP_UUID && xmp_names_no_date(box);
    }
    return one_of(box.type, {"free", "skip", "wide", "mdat"});
  }

  // An XMP packet in UTF-16 or UTF-32 holds NUL bytes and cannot be searched
  // here: refused like one that names a date.
  bool xmp_names_no_date(const Box& box) const {
    const auto packet = contents(box, XMP_MAX);
    if (!packet || packet->find('\0') != std::string::npos) return false;
    for (const auto name : XMP_DATE_NAMES)
      if (packet->find(name) != std::string::npos) return false;
    return true;
  }

  bool in_movie(const Box& box) {
    if (box.type == "uuid") {
      if (box.uuid != CANON_UUID || _seen_canon) return false;
      _seen_canon = true;
      return each_box(box.body, box.end, &Walker::in_canon);
    }
    if (box.type == "trak") return each_box(box.body, box.end, &Walker::in_track);
    return one_of(box.type, {"mvhd", "free", "skip"});
  }

  // Tracks hold sample tables and their headers; user data or metadata in
  // them could name a date for exiftool.
  bool in_track(const Box& box) {
    if (one_of(box.type, {"mdia", "minf", "dinf", "stbl", "edts"}))
      return each_box(box.body, box.end, &Walker::in_track);
    return !one_of(box.type, {"udta", "meta", "uuid"});
  }

  bool in_canon(const Box& box) {
    if (box.type == "CMT1") return take_block(box, _seen_ifd0, _blocks.ifd0);
    if (box.type == "CMT2") return take_block(box, _seen_exif, _blocks.exif);
    return one_of(box.type, {"CNCV", "CCTP", "CTBO", "CMT3", "CMT4", "THMB", "free"});
  }

  // A second block of one kind leaves which one exiftool shows unsure.
  bool take_block(const Box& box, bool& seen, std::string& block) {
    if (seen) return false;
    seen = true;
    auto bytes = contents(box, BLOCK_MAX);
    if (!bytes) return false;
    block = std::move(*bytes);
    return true;
  }

  std::uint64_t _file_size;
  const ReadAt& _read_at;
  std::size_t _boxes = 0;
  bool _seen_moov = false, _seen_canon = false, _seen_ifd0 = false, _seen_exif = false;
  Cr3ExifBlocks _blocks;
};

}  // namespace

bool is_cr3(std::string_view head) {
  return head.size() >= 12 && head.substr(4, 4) == "ftyp" && head.substr(8, 4) == "crx ";
}

std::optional<Cr3ExifBlocks> cr3_exif_blocks(std::uint64_t file_size, const ReadAt& read_at) {
  return Walker(file_size, read_at).run();
}

}  // namespace exif_file
