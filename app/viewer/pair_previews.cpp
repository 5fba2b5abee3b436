#include "app/viewer/pair_previews.h"

#include <utility>

namespace quenlix {

namespace fs = std::filesystem;

PairPreviews::PairPreviews(std::shared_ptr<PreviewSource> inner, const std::vector<PhotoEntry>& entries)
    : _inner(std::move(inner)) {
  for (const PhotoEntry& entry : entries)
    if (entry.jpeg) _raw_of.emplace(entry.jpeg->path.string(), entry.file.path);
}

std::optional<fs::path> PairPreviews::cached(const fs::path& photo) const {
  if (auto file = _inner->cached(photo)) return file;
  const auto raw = _raw_of.find(photo.string());
  return raw == _raw_of.end() ? std::nullopt : _inner->cached(raw->second);
}

void PairPreviews::request(const fs::path& photo, PreviewLoader::Completion done) {
  const auto raw = _raw_of.find(photo.string());
  if (raw == _raw_of.end()) {
    _inner->request(photo, std::move(done));
    return;
  }
  // The completion holds the inner source, not this object: the viewer
  // that owns this may be gone when the answer comes.
  _inner->request(photo, [inner = _inner, raw = raw->second, done = std::move(done)](std::optional<fs::path> file) {
    if (file)
      done(std::move(file));
    else
      inner->request(raw, done);
  });
}

}  // namespace quenlix
