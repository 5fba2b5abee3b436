#pragma once
// What the application benchmarks share: an offscreen main window in a
// scratch folder, and cards of generated photo files.

#include "app/main_window.h"

#include <QApplication>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quenlix::bench {

// The offscreen application with its dark look, made before any window.
std::unique_ptr<QApplication> offscreen_application(int& argc, char** argv);

// A main window whose settings file, volumes folder and preview cache live
// under `scratch`, with `locate_exiftool` (empty: the real exiftool) and
// `locate_exif_helper` (empty: none found beside the benchmark).
std::unique_ptr<MainWindow> scratch_window(const std::filesystem::path& scratch,
                                           ExiftoolLocator locate_exiftool = {},
                                           ExiftoolLocator locate_exif_helper = {});

// `jpeg` with an EXIF block that holds the capture time `when`
// ("YYYY:MM:DD HH:MM:SS") as DateTimeOriginal, the way a camera writes it.
std::string with_capture_time(const std::string& jpeg, const std::string& when);

// Writes `bytes` as photo `index` of a card under card/DCIM (1000 files per
// camera folder) with the given modification time.
std::filesystem::path write_photo(const std::filesystem::path& card, int index, const std::string& bytes,
                                  std::chrono::system_clock::time_point mtime);

// Runs the event loop, without spinning, until `done` holds.
void run_events_until(const std::function<bool()>& done);

}  // namespace quenlix::bench
