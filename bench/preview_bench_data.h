#pragma once
// Data for the preview benchmarks: photo-like JPEG previews (smooth tones,
// edges and fine grain, so they compress and decode like camera previews
// rather than like flat test cards), and raw files made from the fixtures'
// raw templates with such a preview written into them by exiftool.

#include "core/process/exiftool.h"
#include "core/preview/image.h"
#include "core/base/paths.h"
#include "core/preview/preview_loader.h"
#include "core/process/process.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quenlix::bench {

inline QImage photo_like(int width, int height, std::uint32_t seed) {
  QImage image(width, height, QImage::Format_RGB32);
  std::uint32_t state = seed * 2654435761u + 1;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      state = state * 1664525u + 1013904223u;
      const int grain = static_cast<int>(state >> 29) - 4;  // -4 … 3
      const double wave = std::sin(fx * 37 + seed) * std::cos(fy * 23 - seed) * 40;
      const bool edge = ((x / 97 + y / 61 + static_cast<int>(seed)) % 7) == 0;
      const int r = static_cast<int>(120 + 90 * fx + wave) + grain + (edge ? 40 : 0);
      const int g = static_cast<int>(100 + 80 * fy - wave / 2) + grain;
      const int b = static_cast<int>(90 + 60 * (1 - fx) * fy + wave / 3) + grain - (edge ? 30 : 0);
      line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
    }
  }
  return image;
}

inline std::string photo_like_jpeg(int width, int height, std::uint32_t seed) {
  return encode_jpeg(photo_like(width, height, seed), 90);  // about 1 bit per pixel, like camera previews
}

inline std::filesystem::path raw_templates_dir() {
  return resource_dir() / ".." / "shared" / "fixtures" / "raw-templates";
}

// Whether raw cards can be made here: exiftool and the fixtures' raw
// templates are both at hand.
inline bool can_make_raw_cards() {
  return exiftool_path(resource_dir()).has_value() && std::filesystem::exists(raw_templates_dir() / "Nikon.nef");
}

// A copy of `raw_template` at `out` whose JpgFromRaw is `preview` and whose
// orientation (in every image directory) is `orientation`; false on failure.
inline bool make_raw(const std::filesystem::path& raw_template, const std::filesystem::path& preview,
                     int orientation, const std::filesystem::path& out) {
  const auto et = exiftool_path(resource_dir());
  if (!et) return false;
  std::vector<std::string> argv{et->string(), "-q", "-m", "-JpgFromRaw<=" + preview.string()};
  for (const std::string group : {"-IFD0", "-SubIFD", "-SubIFD1"})
    argv.push_back(group + ":Orientation#=" + std::to_string(orientation));
  argv.insert(argv.end(), {"-o", out.string(), raw_template.string()});
  const auto run = run_process(argv, {}, std::chrono::seconds(120));
  return run.outcome != RunOutcome::not_started && std::filesystem::exists(out);
}

struct RawCard {
  std::vector<std::filesystem::path> raws;  // DSC_0000.NEF, DSC_0001.RW2, …
  std::size_t preview_bytes = 0;            // the first preview's size
};

// `files` raw files in `out` with 6000 × 4000 photo-like previews: eight
// distinct ones (two makes × four orientations, made in `work`) copied in
// turn. No raws when exiftool could not write a preview into a template.
inline RawCard make_raw_card(const std::filesystem::path& work, const std::filesystem::path& out, int files) {
  const int orientations[] = {1, 6, 8, 3};
  const char* makes[][2] = {{"Nikon.nef", "NEF"}, {"Panasonic.rw2", "RW2"}};
  RawCard card;
  std::vector<std::filesystem::path> bases;
  for (int m = 0; m < 2; ++m)
    for (int o = 0; o < 4; ++o) {
      const auto seed = static_cast<std::uint32_t>(m * 4 + o + 1);
      const auto preview = work / ("preview" + std::to_string(seed) + ".jpg");
      const std::string jpeg = photo_like_jpeg(6000, 4000, seed);
      std::ofstream(preview, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
      const auto base = work / ("base" + std::to_string(seed) + "." + makes[m][1]);
      const bool made = make_raw(raw_templates_dir() / makes[m][0], preview, orientations[o], base);
      std::filesystem::remove(preview);
      if (!made) return {};
      if (bases.empty()) card.preview_bytes = jpeg.size();
      bases.push_back(base);
    }
  std::filesystem::create_directories(out);
  for (int i = 0; i < files; ++i) {
    const auto& base = bases[static_cast<std::size_t>(i) % bases.size()];
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%04d", i);
    card.raws.push_back(out / (name + base.extension().string()));
    std::filesystem::copy_file(base, card.raws.back());
  }
  return card;
}

struct CacheFill {
  double seconds = 0;
  std::size_t cached = 0;  // answers that came with a preview
};

// A new loader under `temp_root` asked for every path at the back of its
// queue, timed to the last answer: its teardown is not filling.
inline CacheFill fill_new_cache(const std::vector<std::filesystem::path>& paths,
                                const std::filesystem::path& temp_root) {
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t completed = 0;
  CacheFill fill;
  const auto t0 = std::chrono::steady_clock::now();
  PreviewLoader loader([] { return exiftool_path(resource_dir()); }, temp_root);
  for (const auto& path : paths)
    loader.request(path, [&](std::optional<std::filesystem::path> result) {
      std::lock_guard hold(mutex);
      ++completed;
      fill.cached += result.has_value();
      all_done.notify_all();
    }, /*front=*/false);
  std::unique_lock lock(mutex);
  all_done.wait(lock, [&] { return completed == paths.size(); });
  fill.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return fill;
}

}  // namespace quenlix::bench
