#include <QApplication>

#include "OrvelApp/DizuvADApp.h"
#include "OrvelPlatform/Memory.h"

int main(int argc, char** argv) {
  orvel::memory::configureAllocator();
  QApplication application(argc, argv);
  orvel::DizuvADApp app;
  app.showMainWindow();
  return application.exec();
}
