// A stand-in for the application's main() for the tests that signal it: a
// preview loader whose workers run the exiftool given, an event loop that
// SIGTERM, SIGINT and SIGHUP end as they end the application's, and a last
// line on standard output once the loader is gone and main() returns.
// Usage: quit_on_signal_probe <exiftool> <temporary folder>

#include "app/services/quit_on_signal.h"
#include "core/preview/preview_loader.h"

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <optional>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::filesystem::path exiftool = argv[1], temp_root = argv[2];
  QCoreApplication application(argc, argv);
  const quenlix::QuitOnSignal quit_on_signal;
  {
    const quenlix::PreviewLoader loader([exiftool] { return std::optional(exiftool); }, temp_root);
    QCoreApplication::exec();
  }
  std::puts("exited normally");
  return 0;
}
