// The CR3 box walker of the quenlix-exif helper, over a file's bytes. A
// block it returns must lie inside the file.

#include "exif_helper/cr3_boxes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const auto blocks = cr3::exif_blocks(size, [&file](std::uint64_t offset, std::size_t length) {
    return offset >= file.size() ? std::string() : file.substr(offset, length);
  });
  if (blocks && (blocks->ifd0.size() > size || blocks->exif.size() > size)) std::abort();
  return 0;
}
