#pragma once
// What the application benchmarks share: an offscreen App in a scratch
// folder, and cards of generated photo files.

#include "app/app_window.h"

#include <QApplication>
#include <QString>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quenlix::bench {

// The offscreen application with its dark look, made before any App.
std::unique_ptr<QApplication> offscreen_application(int& argc, char** argv);

// An App whose settings file and volumes folder live under `scratch`.
std::unique_ptr<App> scratch_app(const std::filesystem::path& scratch);

// Writes `bytes` as photo `index` of a card under card/DCIM (1000 files per
// camera folder) with the given modification time.
std::filesystem::path write_photo(const std::filesystem::path& card, int index, const std::string& bytes,
                                  std::chrono::system_clock::time_point mtime);

// Runs the event loop, without spinning, until `done` holds.
void run_events_until(const std::function<bool()>& done);

}  // namespace quenlix::bench
