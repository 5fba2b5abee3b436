// The autofocus tags of exiftool's photo info answer, turned into areas on
// the displayed photo, and into the areas each make names as in focus.

#include "core/info/af_points.h"
#include "core/info/focus_points.h"
#include "core/process/exiftool.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quenlix::PhotoInfo info = quenlix::first_exiftool_object(text);
  for (const QSizeF displayed : {QSizeF(1200, 800), QSizeF(0, 0)}) {
    if (const auto rects = quenlix::af_rects(&info, displayed))
      for (const quenlix::AfRect& rect : *rects) quenlix::af_pixel_rect(rect);
    quenlix::focus_centre(quenlix::focus_areas(&info, displayed));
  }
  return 0;
}
