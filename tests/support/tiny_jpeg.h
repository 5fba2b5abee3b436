#pragma once
// A tiny valid JPEG (16 × 16, no EXIF) that tests copy into photo files and
// then give capture dates or orientations with exiftool itself.

#include <filesystem>
#include <string>

namespace quenlix::test {

const std::string& tiny_jpeg();

// Writes the tiny JPEG at `file` (parents created).
void write_tiny_jpeg(const std::filesystem::path& file);

}  // namespace quenlix::test
