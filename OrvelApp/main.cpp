#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "OrvelApp/CommandLine.h"
#include "OrvelApp/DizuvADApp.h"
#include "OrvelApp/EarlyStart.h"
#include "OrvelApp/SingleInstance.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Task.h"

int main(int argc, char** argv) {
  orvel::memory::configureAllocator();
  // --help and --version answer without a display: the command line is read before the
  // window system is reached.
  orvel::CommandLine command;
  // When a window of this user already works on the store, it opens the file and this start
  // ends. A check of a start (DIZUVAD_EXIT_ONCE_SHOWN) always starts on its own.
  const bool single = !orvel::exitsOnceShown();
  QStringList files;
  {
    QCoreApplication reader(argc, argv);
    command = orvel::parseCommandLine(QCoreApplication::arguments());
    if (!command.file.isEmpty()) files << command.file;
    if (command.output.isEmpty() && single && orvel::handToRunningInstance(files) == orvel::HandOver::taken) return 0;
  }
  if (!command.output.isEmpty()) {
    std::fputs(command.output.toLocal8Bit().constData(), command.exitCode == 0 ? stdout : stderr);
    return command.exitCode;
  }
  int status = 0;
  {
    // The store and the fonts are made ready while the window system is reached.
    orvel::EarlyStart early;
    QApplication application(argc, argv);
    // The socket is claimed before the window is made, so a start meanwhile finds it; what
    // such a start hands over waits until the event loop runs, when the window is there.
    orvel::InstanceServer instances;
    if (single) {
      const auto handed = instances.claimOrHandOver(files);
      if (handed == orvel::HandOver::taken) return 0;
      if (handed == orvel::HandOver::refused) {
        std::fputs("DizuvAD: the running window refused the file.\n", stderr);
        return 1;
      }
    }
    orvel::DizuvADApp app;
    instances.setOpen([&app](const QStringList& handed) { app.openFromAnotherStart(handed); });
    app.showMainWindow();
    if (!command.file.isEmpty()) app.openFile(command.file);
    if (orvel::exitsOnceShown()) orvel::exitOnceShown(app);
    status = application.exec();
    if (orvel::exitsOnceShown()) status = orvel::exitOnceShownStatus();
  }
  // Closing the window hands its sessions' closing to threads of their own; give them a
  // moment to end before exit() tears down the TLS library they may still be using.
  return orvel::statusAfterDetachedWork(status, std::chrono::seconds(2));
}
