// Start-up only: settles where config.json lives and, on Linux, where the
// editors are looked for; then the main window owns everything else.

#include "app/main_window.h"
#include "app/ui/qt_translations.h"
#include "app/services/quit_on_signal.h"
#include "app/services/settings.h"
#include "app/ui/theme.h"

#include <QApplication>

int main(int argc, char** argv) {
  quenlix::MainWindowOptions options;
  options.config_file = quenlix::default_config_path();
#ifndef __APPLE__
  // Linux has no Lightroom: its photographers' editors are found where the
  // desktop keeps its applications.
  options.lightroom.editors = quenlix::editor_search_from_environment();
  // With no editor either, the copies' folder opens in the file manager.
  options.lightroom.folder_opener = "xdg-open";
#endif
  QApplication application(argc, argv);
  // SIGTERM, SIGINT and SIGHUP end the event loop as closing the window does.
  const quenlix::QuitOnSignal quit_on_signal;
  quenlix::apply_dark_appearance();
  quenlix::install_qt_spanish();
  quenlix::MainWindow window(std::move(options));
  window.show();
  // Closing the window ends the event loop; leaving this scope destroys the
  // window, which stops a copy in the middle of its file and waits for every
  // thread, and returning lets the exit handlers tell every persistent
  // exiftool process to quit.
  return QApplication::exec();
}
