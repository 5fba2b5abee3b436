// exiftool's "-json" answer to the photo info query, and the camera line
// built from it.

#include "core/info/info_line.h"
#include "core/process/exiftool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  quenlix::info_line_text(quenlix::first_exiftool_object(text));
  return 0;
}
