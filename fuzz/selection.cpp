// seleccion.json's text: the tags read from it, which must write back as a
// text that reads back the same, and a merge of them.

#include "app/services/selection_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto files = quenlix::parse_selection(text);
  if (!files) return 0;
  const std::list<quenlix::TaggedFile> listed(files->begin(), files->end());
  if (quenlix::parse_selection(quenlix::selection_text(listed)) != files) std::abort();
  quenlix::TaggedPhotos tagged;
  tagged.restore(*files);
  quenlix::merge_selection(*files, {}, tagged.files());
  return 0;
}
