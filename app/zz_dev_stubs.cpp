// LOCAL ONLY - never commit. Stand-in until h-prev lands.
#include "core/preview_loader.h"
namespace quenlix {
PreviewLoader::PreviewLoader(const std::filesystem::path&) {}
}
#include "core/image.h"
namespace quenlix {
std::optional<std::filesystem::path> PreviewLoader::cached(const std::filesystem::path&) const { return {}; }
// Answers inside the call itself, with no preview, so the completion runs before request returns;
// an empty callback is skipped.
void PreviewLoader::request(const std::filesystem::path&, Completion cb, bool) { if (cb) cb(std::nullopt); }
}
namespace quenlix {
// ThumbnailDecoder::_run delivers nothing for a null image.
QImage load_to_fit(const std::filesystem::path&, QSize) { return {}; }
}
