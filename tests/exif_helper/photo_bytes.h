#pragma once
// Small photo files made in memory for the tests of quenlix-exif's readers:
// TIFF blocks laid out from a list of directories, JPEGs from a list of
// segments, and a reader over the bytes that counts what was asked.

#include "exif_helper/read_at.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quenlix::test::photo_bytes {

inline std::string big_endian(std::uint64_t value, int bytes) {
  std::string out;
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
  return out;
}

inline std::string in_order(std::uint64_t value, int bytes, bool little) {
  std::string out = big_endian(value, bytes);
  return little ? std::string(out.rbegin(), out.rend()) : out;
}

// One directory entry: its value bytes, or the directory it points to.
struct Entry {
  std::uint16_t tag = 0, type = 0;
  std::uint32_t count = 0;
  std::string value;
  int points_to = -1;  // index of a directory in the block, for pointer tags
};

inline Entry ascii(std::uint16_t tag, const std::string& text) {
  return {tag, 2, static_cast<std::uint32_t>(text.size() + 1), text + '\0'};
}
inline Entry pointer(std::uint16_t tag, int directory) { return {tag, 4, 1, {}, directory}; }
inline Entry bytes(std::uint16_t tag, const std::string& value) {
  return {tag, 7, static_cast<std::uint32_t>(value.size()), value};
}

struct Tiff {
  std::vector<std::vector<Entry>> directories;  // the first is IFD0
  std::vector<int> chain = {0};                 // IFD0, then what its next pointers link
  bool little = true;
  std::uint16_t magic = 42;
};

// The block: header, the directories one after another, then the values
// longer than four bytes.
inline std::string tiff(const Tiff& t) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t at = 8;
  for (const auto& directory : t.directories) {
    offsets.push_back(at);
    at += static_cast<std::uint32_t>(2 + 12 * directory.size() + 4);
  }
  std::string data;
  std::string out = t.little ? "II" : "MM";
  out += in_order(t.magic, 2, t.little);
  out += in_order(8, 4, t.little);
  for (std::size_t d = 0; d < t.directories.size(); ++d) {
    out += in_order(t.directories[d].size(), 2, t.little);
    for (const auto& e : t.directories[d]) {
      out += in_order(e.tag, 2, t.little);
      out += in_order(e.type, 2, t.little);
      out += in_order(e.count, 4, t.little);
      if (e.points_to >= 0) {
        out += in_order(offsets[static_cast<std::size_t>(e.points_to)], 4, t.little);
      } else if (e.value.size() <= 4) {
        out += e.value + std::string(4 - e.value.size(), '\0');
      } else {
        out += in_order(at + data.size(), 4, t.little);
        data += e.value;
      }
    }
    std::uint32_t next = 0;
    for (std::size_t c = 0; c + 1 < t.chain.size(); ++c)
      if (t.chain[c] == static_cast<int>(d)) next = offsets[static_cast<std::size_t>(t.chain[c + 1])];
    out += in_order(next, 4, t.little);
  }
  return out + data;
}

inline std::string segment(unsigned char marker, const std::string& payload) {
  return std::string{'\xFF', static_cast<char>(marker)} + big_endian(payload.size() + 2, 2) + payload;
}
inline std::string exif_segment(const std::string& tiff_block) {
  return segment(0xE1, std::string("Exif\0\0", 6) + tiff_block);
}
inline std::string xmp_segment(const std::string& packet) {
  return segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + packet);
}

// A JPEG of `segments`, then its image data.
inline std::string jpeg(const std::vector<std::string>& segments) {
  std::string out = "\xFF\xD8";
  for (const auto& s : segments) out += s;
  return out + segment(0xDA, std::string(10, '\0')) + "image data\xFF\xD9";
}

// Reads from `bytes`, counting the bytes asked for.
struct MemoryFile {
  std::string bytes;
  std::uint64_t bytes_read = 0;

  exif_file::ReadAt reader() {
    return [this](std::uint64_t offset, std::size_t length) {
      bytes_read += length;
      return offset >= bytes.size() ? std::string() : bytes.substr(offset, length);
    };
  }
};

}  // namespace quenlix::test::photo_bytes
