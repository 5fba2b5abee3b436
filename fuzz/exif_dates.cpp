// exiftool's "-json" answer to a batch of dates, and the date texts in it.

#include "core/card/exif.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A date that parses is a real calendar date, whatever the text held.
  if (const auto dt = quenlix::detail::parse_exif_date(text)) {
    const quenlix::DateParts p = quenlix::parts_of(*dt);
    if (p.year < 1 || p.year > 9999 || p.hour > 23 || p.minute > 59 || p.second > 59 || p.microsecond != 0)
      std::abort();
  }
  quenlix::detail::exif_dates_from_json(text);
  return 0;
}
