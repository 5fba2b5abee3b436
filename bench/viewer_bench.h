#pragma once
// What the viewer benchmarks share: jornadas of made-up raw paths whose
// previews sit in the loader's cache already, key presses as the window
// system delivers them, a count of JPEG decodes by thread, and the peak
// memory of the process.
//
// The decode count stands in for TurboJPEG's two JPEG decode entry points
// and forwards to the library's own, so it sees every decode the program
// makes, whoever makes it. Include this header in exactly one source file
// of a benchmark program.

#include "bench/preview_bench_data.h"
#include "core/card/jornadas.h"
#include "core/preview/preview_loader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <turbojpeg.h>
#include <vector>

namespace quenlix::bench {

inline std::atomic<long> jpeg_decodes{0};
inline std::atomic<long> ui_jpeg_decodes{0};
// Static initialisation runs on the thread that runs main(): the UI thread.
inline const std::thread::id ui_thread = std::this_thread::get_id();

inline void count_decode() {
  ++jpeg_decodes;
  if (std::this_thread::get_id() == ui_thread) ++ui_jpeg_decodes;
}

template <typename Function>
Function library_function(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

// A jornada of n photos named DSC_00001.NEF… under `folder`, a second apart.
// The files need not exist when their previews are cached.
inline Jornada bench_jornada(int n, const std::filesystem::path& folder) {
  Jornada jornada;
  for (int i = 0; i < n; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "DSC_%05d.NEF", i);
    const DateParts parts{2026, 5, 15, 10 + i / 3600, i / 60 % 60, i % 60, 0};
    jornada.photos.push_back({folder / name, make_datetime(parts), 25'000'000, DateSource::mtime});
  }
  return jornada;
}

// `count` distinct previews as the loader caches them: photo-like JPEGs of
// 2048 × 1365 at quality 85, in `dir`.
inline std::vector<std::filesystem::path> cached_previews(const std::filesystem::path& dir, int count) {
  std::filesystem::create_directories(dir);
  std::vector<std::filesystem::path> files;
  for (int i = 0; i < count; ++i) {
    const auto file = dir / ("preview" + std::to_string(i) + ".jpg");
    const std::string jpeg = encode_jpeg(photo_like(PreviewLoader::CACHE_MAX, 1365, static_cast<std::uint32_t>(i + 1)));
    std::ofstream(file, std::ios::binary).write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    files.push_back(file);
  }
  return files;
}

// Puts every photo's preview in the loader's cache, as hard links to the
// given previews in turn (a link costs no disk space).
inline void fill_cache(const PreviewLoader& loader, const Jornada& jornada,
                       const std::vector<std::filesystem::path>& previews) {
  for (std::size_t i = 0; i < jornada.photos.size(); ++i)
    std::filesystem::create_hard_link(previews[i % previews.size()],
                                      PreviewLoader::cache_path(loader.cache_dir(), jornada.photos[i].path));
}

// A key press delivered through the application, as the window system does.
inline void press(QWidget* target, Qt::Key key) {
  QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Handles the application's events for `ms` milliseconds.
inline void run_events_for(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms - static_cast<int>(clock.elapsed()));
}

inline double peak_memory_mb() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
  return usage.ru_maxrss / 1e6;  // bytes there
#else
  return usage.ru_maxrss / 1024.0;
#endif
}

}  // namespace quenlix::bench

extern "C" int tjDecompress2(tjhandle handle, const unsigned char* jpeg, unsigned long size, unsigned char* out,
                             int width, int pitch, int height, int pixel_format, int flags) {
  static const auto next = quenlix::bench::library_function<decltype(&tjDecompress2)>("tjDecompress2");
  quenlix::bench::count_decode();
  return next(handle, jpeg, size, out, width, pitch, height, pixel_format, flags);
}

extern "C" int tjDecompressToYUVPlanes(tjhandle handle, const unsigned char* jpeg, unsigned long size,
                                       unsigned char** planes, int width, int* strides, int height, int flags) {
  static const auto next =
      quenlix::bench::library_function<decltype(&tjDecompressToYUVPlanes)>("tjDecompressToYUVPlanes");
  quenlix::bench::count_decode();
  return next(handle, jpeg, size, planes, width, strides, height, flags);
}
