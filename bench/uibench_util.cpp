/*
 * Sets up what the application benchmarks run against: an application object, a main window
 * confined to a scratch folder, and photo files on a made-up card. The application has to exist
 * before the window is built. Capture times are spliced into JPEG bytes in memory, so that step
 * comes before the bytes are written to disk.
 */
#include "bench/uibench_util.h"

#include "app/ui/theme.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>

namespace quenlix::bench {

namespace fs = std::filesystem;

std::unique_ptr<QApplication> offscreen_application(int& argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first; a
  // non-empty value already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto application = std::make_unique<QApplication>(argc, argv);
  apply_dark_appearance();
  return application;
}

std::unique_ptr<MainWindow> scratch_window(const fs::path& scratch, ExiftoolLocator locate_exiftool,
                                           ExiftoolLocator locate_exif_helper) {
  fs::create_directories(scratch / "volumes");
  MainWindowOptions options;
  options.config_file = scratch / "config.json";
  options.volume_roots = {scratch / "volumes"};
  options.temp_root = scratch;
  options.locate_exiftool = std::move(locate_exiftool);
  options.locate_exif_helper = std::move(locate_exif_helper);
  options.schedule_help = false;
  options.warm_previews = false;
  return std::make_unique<MainWindow>(options);
}

fs::path write_photo(const fs::path& card, int index, const std::string& bytes,
                     std::chrono::system_clock::time_point mtime) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%05d.JPG", index);
  // Index 1234 gives DCIM/101/IMG_01234.JPG.
  const fs::path folder = card / "DCIM" / std::to_string(100 + index / 1000);
  fs::create_directories(folder);
  const fs::path file = folder / name;
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The temporary stream above has closed by now, so no later flush can replace this modification
  // time.
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(mtime));
  return file;
}

std::string with_capture_time(const std::string& jpeg, const std::string& when) {
  std::string tiff;
  const auto put = [&](unsigned value, int bytes) {  // little-endian
    for (int i = 0; i < bytes; ++i) tiff += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  // IFD0 at 8 points to the Exif IFD at 26, whose one entry,
  // DateTimeOriginal, holds its 20 bytes at 44.
  tiff += "II";
  put(42, 2), put(8, 4);
  put(1, 2), put(0x8769, 2), put(4, 2), put(1, 4), put(26, 4), put(0, 4);
  put(1, 2), put(0x9003, 2), put(2, 2), put(20, 4), put(44, 4), put(0, 4);
  tiff += when.substr(0, 19);
  tiff += '\0';
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // The segment length counts its own two bytes but not the FF E1 marker: 6 + 64 + 2 = 72 for a
  // 19-character `when`.
  const std::size_t length = payload.size() + 2;
  const std::string app1 =
      std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + payload;
  // The new segment goes right after the two-byte start-of-image marker, so `jpeg` must hold at
  // least those two bytes.
  return jpeg.substr(0, 2) + app1 + jpeg.substr(2);
}

void run_events_until(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace quenlix::bench
