#include "bench/uibench_util.h"

#include "app/ui/theme.h"

#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <fstream>

namespace quenlix::bench {

namespace fs = std::filesystem;

std::unique_ptr<QApplication> offscreen_application(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  auto application = std::make_unique<QApplication>(argc, argv);
  apply_dark_appearance();
  return application;
}

std::unique_ptr<MainWindow> scratch_window(const fs::path& scratch, ExiftoolLocator locate_exiftool) {
  fs::create_directories(scratch / "volumes");
  MainWindowOptions options;
  options.config_file = scratch / "config.json";
  options.volume_roots = {scratch / "volumes"};
  options.temp_root = scratch;
  options.locate_exiftool = std::move(locate_exiftool);
  options.schedule_help = false;
  options.warm_previews = false;
  return std::make_unique<MainWindow>(options);
}

fs::path write_photo(const fs::path& card, int index, const std::string& bytes,
                     std::chrono::system_clock::time_point mtime) {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%05d.JPG", index);
  const fs::path folder = card / "DCIM" / std::to_string(100 + index / 1000);
  fs::create_directories(folder);
  const fs::path file = folder / name;
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  fs::last_write_time(file, fs::file_time_type::clock::from_sys(mtime));
  return file;
}

void run_events_until(const std::function<bool()>& done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace quenlix::bench
