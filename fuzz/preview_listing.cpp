// exiftool's "-json" listing of a raw photo's embedded previews, with the
// byte counts of "(Binary data N bytes…)".

#include "core/preview/previews.h"
#include "core/process/exiftool.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quenlix::PreviewListing listing = quenlix::preview_listing(quenlix::first_exiftool_object(text));
  if (listing.orientation < 1 || listing.binaries.size() > quenlix::PREVIEW_TAGS.size()) std::abort();
  return 0;
}
