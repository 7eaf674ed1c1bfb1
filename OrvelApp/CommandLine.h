#pragma once
// The program's command line: --help, --version and a database file to open, as a file
// manager passes it ("dizuvad %f").
#include <QString>
#include <QStringList>

namespace orvel {

class DizuvADApp;

struct CommandLine {
  // A SQLite file to open in the main window, as File > Open does; empty for none.
  QString file;
  // What to print instead of starting (help, the version, a usage error) and the exit code.
  QString output;
  int exitCode = 0;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
CommandLine parseCommandLine(const QStringList& arguments);

// For the check of an installed program: with DIZUVAD_EXIT_ONCE_SHOWN=1 in the environment
// the program waits until its main window is really shown, prints what it shows
// ("dizuvad: window shown: workspace" or "... store error: <text>") and quits, 0 when the
// workspace is there.
bool exitsOnceShown();
void exitOnceShown(DizuvADApp& app);
// The exit code exitOnceShown decided on.
int exitOnceShownStatus();

}  // namespace orvel
