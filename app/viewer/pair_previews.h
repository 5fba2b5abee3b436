#pragma once
// Previews of photo entries. A RAW+JPEG pair shows its JPEG, which needs no
// extraction; when the JPEG gives no preview (unreadable, or gone from the
// card) the raw's embedded one stands in for it.

#include "app/viewer/preview_source.h"
#include "core/card/photo_entries.h"

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace quenlix {

// Asked, like its inner source, by each entry's preview file (a pair's
// JPEG, else the entry's one file); answers for a pair's JPEG with the raw's
// preview when the JPEG has none.
class PairPreviews final : public PreviewSource {
 public:
  // `inner` answers for single files; the pairs are those of `entries`.
  PairPreviews(std::shared_ptr<PreviewSource> inner, const std::vector<PhotoEntry>& entries);

  // The file's cached preview; for a pair's JPEG without one, the raw's.
  std::optional<std::filesystem::path> cached(const std::filesystem::path& photo) const override;
  // Asks `inner` for the file; when a pair's JPEG comes back without a
  // preview, asks it for the raw with the same completion, from the thread
  // that answered (the loader takes requests from any thread). The
  // completion is called once, with the JPEG's preview, else the raw's,
  // else nothing.
  void request(const std::filesystem::path& photo, PreviewLoader::Completion done) override;
  void prefetch(const std::vector<std::filesystem::path>& photos) override { _inner->prefetch(photos); }

 private:
  std::shared_ptr<PreviewSource> _inner;  // shared with requests in flight
  std::unordered_map<std::string, std::filesystem::path> _raw_of;  // a pair's JPEG → its raw
};

}  // namespace quenlix
