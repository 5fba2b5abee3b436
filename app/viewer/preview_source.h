#pragma once
// Where the viewer gets its previews: the session's preview loader, or a
// stand-in that a test answers when it chooses.

#include "core/preview/preview_loader.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace quenlix {

// The three calls of PreviewLoader that the viewer, its grid and the
// strips make, with the same contract: `cached` is one existence test,
// `request` queues (at the front, for a viewer) and calls its completion
// exactly once on some other thread, and
// `prefetch` queues the uncached photos at low priority.
class PreviewSource {
 public:
  virtual ~PreviewSource() = default;
  virtual std::optional<std::filesystem::path> cached(const std::filesystem::path& photo) const = 0;
  virtual void request(const std::filesystem::path& photo, PreviewLoader::Completion done) = 0;
  virtual void prefetch(const std::vector<std::filesystem::path>& photos) = 0;
};

// The loader itself. Requests go to the front of its queue unless `front`
// is false: the analysis window's strips queue behind everything else, so
// that what a viewer asks for comes first.
class LoaderPreviews final : public PreviewSource {
 public:
  explicit LoaderPreviews(PreviewLoader& loader, bool front = true) : _loader(loader), _front(front) {}
  std::optional<std::filesystem::path> cached(const std::filesystem::path& photo) const override {
    return _loader.cached(photo);
  }
  void request(const std::filesystem::path& photo, PreviewLoader::Completion done) override {
    _loader.request(photo, std::move(done), _front);
  }
  void prefetch(const std::vector<std::filesystem::path>& photos) override { _loader.prefetch(photos); }

 private:
  PreviewLoader& _loader;
  const bool _front;
};

}  // namespace quenlix
