// main() of every test program: one QApplication for the whole run, offscreen unless the
// caller chose a platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "WachtafelResources.h"

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WachtafelInitResources();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
