#pragma once
// Shared pieces of the view tests: a main loop the test pumps together with Qt's events,
// buffers filled through a real result stream, and key presses.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QWidget>

class QFileDialog;

#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Stream.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs main-actor jobs and Qt events until `done` holds; false after the timeout.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kPatience);
  // A buffer that received `columns`, the `batches` and then the end given.
  std::shared_ptr<ResultBuffer> finishedBuffer(std::vector<ColumnMeta> columns, std::vector<std::vector<Row>> batches,
                                               std::optional<QueryStats> stats = QueryStats{},
                                               std::optional<DriverError> error = std::nullopt);

  std::shared_ptr<TestMainLoop> loop;
};

// What a model announced: the (first, last) rows of each insertion and removal, and resets.
struct ModelSignals {
  explicit ModelSignals(QAbstractItemModel* model);
  std::vector<std::pair<int, int>> inserted;
  std::vector<std::pair<int, int>> removed;
  int resets = 0;
};

std::vector<Row> intRows(int count, int columns = 2);
void pressKey(QWidget* widget, int key);
// A left click, and a double click (press, release, double click, release) as the window
// system delivers them, at a point of the widget.
void clickAt(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void doubleClickAt(QWidget* widget, QPoint at);
// Answers the next modal file dialog once it is open: `answer` fills it in and accepts
// or rejects it.
void whenDialogOpens(std::function<void(QFileDialog*)> answer);
// Types `file` (a name, or a whole path) into the dialog's file name field, as a user does;
// QFileDialog::selectFile leaves that field alone once it has the keyboard focus.
void chooseFile(QFileDialog* dialog, const QString& file);
// Answers the next modal window of that object name (a sheet of our own) once it is open.
void whenModalOpens(const QString& objectName, std::function<void(QWidget*)> answer);

}  // namespace orvel::testing
