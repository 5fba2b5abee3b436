// Widget tests need one QApplication for the whole binary, in the dark
// appearance the program runs with, and no display.

#include "app/ui/theme.h"

#include <QApplication>
#include <gmock/gmock.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  quenlix::apply_dark_appearance();
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
