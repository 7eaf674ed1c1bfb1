/*
 * Turns the arguments into a value that says what to print or which file to open, and can run a
 * timer that reports what the main window shows and then closes it. Parsing prints nothing and
 * ends nothing itself; that is left to whoever reads the result. The timer leaves its verdict in
 * shownStatus, which stays 1 until a window has been seen.
 */
#include "OrvelApp/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLabel>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "OrvelApp/DizuvADApp.h"
#include "OrvelStore/Vec0Extension.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

namespace orvel {

CommandLine parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("DizuvAD: a desktop client for SQL, document, key-value, search and vector databases."));
  auto help = parser.addHelpOption();
  auto version = parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A SQLite database file to open."),
                               QStringLiteral("[file]"));
  CommandLine result;
  // parse() only returns false on a bad option, where process() would print and exit by itself;
  // help and version are therefore checked by hand below.
  if (!parser.parse(arguments)) {
    result.output = parser.errorText() + QStringLiteral("\n") + parser.helpText();
    result.exitCode = 2;
    return result;
  }
  if (parser.isSet(help)) {
    result.output = parser.helpText();
    return result;
  }
  if (parser.isSet(version)) {
    result.output = QStringLiteral("DizuvAD %1\n").arg(QString::fromLatin1(DizuvADApp::kVersion));
    return result;
  }
  auto files = parser.positionalArguments();
  // Two paths, as in "a.db b.db", give size 2 and end with code 2; none leaves the file empty.
  if (files.size() > 1) {
    result.output = QStringLiteral("dizuvad: one file at a time\n") + parser.helpText();
    result.exitCode = 2;
    return result;
  }
  if (!files.isEmpty()) result.file = files.first();
  return result;
}

namespace {
int shownStatus = 1;  // the window never showed
}  // namespace

int exitOnceShownStatus() { return shownStatus; }

bool exitsOnceShown() { return qEnvironmentVariable("DIZUVAD_EXIT_ONCE_SHOWN") == QLatin1String("1"); }

void exitOnceShown(DizuvADApp& app) {
  auto* timer = new QTimer(&app);
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, &app, [&app, timer] {
    auto* window = app.mainWindow();
    // The native handle is null until the window is created, so an early tick just waits for the
    // next, 50 ms later.
    if (!window || !window->windowHandle() || !window->windowHandle()->isExposed()) return;
    timer->stop();
    int code = 0;
    if (window->workspace()) {
      std::fprintf(stdout, "dizuvad: window shown: workspace (sqlite-vec from %s)\n", loadedVec0Path().c_str());
    } else {
      auto* error = window->findChild<QLabel*>(QStringLiteral("storeError"));
      auto text = error ? error->text() : QStringLiteral("(nothing)");
      std::fprintf(stdout, "dizuvad: window shown: store error: %s\n", text.toLocal8Bit().constData());
      code = 1;
    }
    std::fflush(stdout);
    // Stored before close(), which can set the quit going.
    shownStatus = code;
    // Closing the last window quits through the delegate, as a user's close does.
    window->close();
  });
  timer->start();
}

}  // namespace orvel
