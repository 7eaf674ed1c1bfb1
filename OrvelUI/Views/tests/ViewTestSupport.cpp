/*
 * Drives two queues by hand, the main-actor jobs of a test loop and Qt's events, since no event
 * loop runs while a test body executes. SetUp installs the loop, pumpUntil turns both queues until
 * a condition holds, and finishedBuffer uses it to fill a buffer through a stream. Key and mouse
 * helpers send events straight to a widget and return once it has handled them. The dialog helpers
 * work the other way round: they are called before the action that opens a dialog and answer from
 * a timer inside its nested event loop.
 */
#include "ViewTestSupport.h"

#include <thread>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {

void ViewTest::SetUp() { loop = TestMainLoop::install(); }

// The order matters: detached work may post main-actor jobs as it finishes, and those may post Qt
// events, so each is drained in turn before the loop is uninstalled.
void ViewTest::TearDown() {
  waitForDetachedWork(orvel::testing::kPatience);
  loop->runPending();
  QApplication::processEvents();
  MainActor::uninstall();
}

// The condition is tested before the deadline, so one that already holds succeeds whatever the
// timeout.
bool ViewTest::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop->runPending();
    QApplication::processEvents();
    // Gives worker threads time to make progress instead of spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::shared_ptr<ResultBuffer> ViewTest::finishedBuffer(std::vector<ColumnMeta> columns,
                                                       std::vector<std::vector<Row>> batches,
                                                       std::optional<QueryStats> stats,
                                                       std::optional<DriverError> error) {
  // The events are queued in the stream before the buffer starts to consume it: columns first,
  // then the batches, then the statistics. An error replaces the normal finish, and rows sent
  // before it still come first.
  auto [stream, out] = Stream<ResultEvent>::makeWithContinuation();
  out.yield(ResultEvent::columns(std::move(columns)));
  for (auto& batch : batches) out.yield(ResultEvent::rows(std::move(batch)));
  if (stats) out.yield(ResultEvent::complete(*stats));
  if (error)
    out.fail(*error);
  else
    out.finish();
  auto buffer = ResultBuffer::make();
  buffer->consume(std::move(stream));
  EXPECT_TRUE(pumpUntil([&] { return !buffer->isConsuming(); }));
  return buffer;
}

ModelSignals::ModelSignals(QAbstractItemModel* model) {
  // The model is the context object, so the connections end with it. The lambdas hold this
  // object's address, so it must not be moved or destroyed while the model still emits.
  QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                   [this](const QModelIndex&, int first, int last) { inserted.emplace_back(first, last); });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                   [this](const QModelIndex&, int first, int last) { removed.emplace_back(first, last); });
  QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] { ++resets; });
}

std::vector<Row> intRows(int count, int columns) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    Row row;
    // Each value tells its place: row 2, column 1 holds 21. Beyond ten columns values repeat, as
    // row 0, column 10 equals row 1, column 0.
    for (int c = 0; c < columns; ++c) row.push_back(OrvelValue::fromInt(i * 10 + c));
    rows.push_back(std::move(row));
  }
  return rows;
}

void pressKey(QWidget* widget, int key) {
  // The events carry no text, so this suits keys such as arrows or Return; a letter sent this way
  // would type nothing into a text field.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

namespace {
void sendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers) {
  // Qt reports the buttons still down after the event, so a release has none held while the other
  // types have the left one.
  Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, held, modifiers);
  QApplication::sendEvent(widget, &event);
}
}  // namespace

void clickAt(QWidget* widget, QPoint at, Qt::KeyboardModifiers modifiers) {
  sendMouse(widget, QEvent::MouseButtonPress, at, modifiers);
  sendMouse(widget, QEvent::MouseButtonRelease, at, modifiers);
}

void doubleClickAt(QWidget* widget, QPoint at) {
  clickAt(widget, at);
  sendMouse(widget, QEvent::MouseButtonDblClick, at, Qt::NoModifier);
  sendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoModifier);
}

void whenDialogOpens(std::function<void(QFileDialog*)> answer) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [answer, poll] {
    // Answered as the user meets it: shown, with the keyboard focus in it.
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    // With no focus widget the test is false and polling goes on, so a dialog still being opened
    // is not answered too early.
    if (dialog && dialog->isAncestorOf(QApplication::focusWidget())) {
      answer(dialog);
      *poll = nullptr;  // break the cycle
      return;
    }
    // The function holds a pointer to itself to be able to schedule the next try. The timer runs
    // its own copy, so clearing the original after the answer does not destroy the code being
    // executed.
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

void chooseFile(QFileDialog* dialog, const QString& file) {
  // This is the object name inside Qt's own dialog; a native one has no such child.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_TRUE(name);
  name->setText(file);
}

void whenModalOpens(const QString& objectName, std::function<void(QWidget*)> answer) {
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [objectName, answer, poll] {
    auto* modal = QApplication::activeModalWidget();
    // Other modal windows are left alone and polling continues. Unlike the file dialog, keyboard
    // focus is not required.
    if (modal && modal->objectName() == objectName) {
      answer(modal);
      *poll = nullptr;  // break the cycle
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

}  // namespace orvel::testing
