// Start-up only: the window and everything behind it live in app/.

#include "app/app_window.h"
#include "app/settings.h"
#include "app/theme.h"

#include <QApplication>

int main(int argc, char** argv) {
  quenlix::settle_config_file();
  QApplication application(argc, argv);
  quenlix::apply_dark_appearance();
  // Never deleted: detached worker threads may still post to its queue while
  // the process ends.
  auto* window = new quenlix::App();
  window->show();
  const int status = QApplication::exec();
  // Returning (rather than _exit) lets the exit handlers tell every
  // persistent exiftool process to quit.
  return status;
}
