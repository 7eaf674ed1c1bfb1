#include <QApplication>

#include "OrvelApp/DizuvADApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  orvel::DizuvADApp app;
  app.showMainWindow();
  return application.exec();
}
