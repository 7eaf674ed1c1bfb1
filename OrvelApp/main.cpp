#include <QApplication>
#include <cstdio>

#include "OrvelApp/CommandLine.h"
#include "OrvelApp/DizuvADApp.h"
#include "OrvelPlatform/Memory.h"

int main(int argc, char** argv) {
  orvel::memory::configureAllocator();
  QApplication application(argc, argv);
  auto command = orvel::parseCommandLine(QCoreApplication::arguments());
  if (!command.output.isEmpty()) {
    std::fputs(command.output.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
    return command.exitCode;
  }
  orvel::DizuvADApp app;
  app.showMainWindow();
  if (!command.file.isEmpty()) app.openFile(command.file);
  if (orvel::exitsOnceShown()) orvel::exitOnceShown(app);
  int status = application.exec();
  return orvel::exitsOnceShown() ? orvel::exitOnceShownStatus() : status;
}
