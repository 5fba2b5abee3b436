// One answer line of the quenlix-exif helper, as the application reads it
// back: the file it was asked about is the input's first line, the answer
// the rest.

#include "core/card/exif_helper.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = text.find('\n');
  const std::string_view arg = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
  const std::string_view line = cut == std::string_view::npos ? text : text.substr(cut + 1);
  // An answer is believed only as a whole line about the file asked.
  if (const auto answer = quenlix::detail::parse_helper_answer(line, arg)) {
    if (!line.ends_with('\n')) std::abort();
    quenlix::detail::capture_date(answer->tags);
  }
  return 0;
}
