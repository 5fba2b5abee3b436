// quenlix-exif's own readers of photo files (JPEG, TIFF-based raws, RW2,
// RAF, CR3) over a file's bytes. A date they give must be text the file
// holds, and never longer than a date tag may be.

#include "exif_helper/file_dates.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const auto dates = exif_file::file_dates(size, [&file](std::uint64_t offset, std::size_t length) {
    return offset >= file.size() ? std::string() : file.substr(offset, length);
  });
  for (const auto& tag : dates.tags)
    if (tag && (tag->size() > 64 || file.find(*tag) == std::string::npos)) std::abort();
  return 0;
}
