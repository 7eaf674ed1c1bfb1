#pragma once
// One Mermaid diagram drawn in a web view. The page is built from the diagram text alone;
// it loads nothing: every request it makes is refused, it cannot navigate anywhere after
// its own load, opens no windows, alerts or other dialogs, and draws with the library's
// strict security (no script or links from a diagram's labels). The page tells its
// height and, in zoomable mode, its zoom through console messages of its own.
//
// Fixed mode (the inline block): the page grows to the diagram, and wheel events go to
// the enclosing view instead of the page. Zoomable mode (the diagram tab): the user pans
// and zooms inside the page; a zoom set from outside is pushed into the live page.
//
// The web engine itself is in a library of its own, loaded when the first diagram view is
// made (Assistant/DiagramEngine.h): a window that never shows a diagram loads none of it. Its
// view is a window of its own, embedded as a native child of this one, so showing a diagram
// never changes how the window around it draws.
#include <QByteArray>
#include <QPointer>
#include <QWindow>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;

namespace orvel {

class MermaidWebView : public QWidget {
  Q_OBJECT

 public:
  explicit MermaidWebView(bool zoomable, QWidget* parent = nullptr);
  ~MermaidWebView() override;

  // A new text or appearance reloads the page at `zoom`; otherwise a changed zoom is sent
  // into the live page (zoomable mode only) without reloading it.
  void setDiagram(const std::string& source, bool isDark, double zoom);

  std::function<void(double height)> onHeight;     // the page's reported height, at least 24
  std::function<void(double zoom)> onZoomChanged;  // a zoom the page made itself

  // The Mermaid library, read once from the program's resources; empty when missing.
  static const QString& library();

  // Why the web engine cannot draw diagrams here, or none. Run as root, the engine's
  // sandbox cannot start and the engine then ends the whole process; only a user who
  // turned the sandbox off himself (QTWEBENGINE_DISABLE_SANDBOX, or --no-sandbox among
  // QTWEBENGINE_CHROMIUM_FLAGS) gets the engine as root. The sandbox is never turned off
  // here. Without the engine the view shows the diagram's source under that sentence.
  static std::optional<QString> engineRefusal();
  static std::optional<QString> engineRefusal(bool root, const QByteArray& disableSandbox, const QByteArray& flags);
  // Where the diagram library is looked for, in order: $DIZUVAD_DIAGRAMS_PATH alone when set;
  // else beside the program, in the installed tree's library folder, in the build tree.
  static QStringList engineLibraryCandidates();
  // Why the diagram library cannot be used (missing, or not loadable), or none; loads it
  // the first time it is asked.
  static std::optional<QString> engineLoadFailure();
  // The same for a library looked for at `candidates`, loaded there when found.
  static std::optional<QString> engineLoadFailure(const QStringList& candidates);
  // Whether the process runs as root; replaceable by tests.
  static std::function<bool()> runsAsRoot;
  // The sentence and the source text shown instead of the page, when the engine cannot run.
  QLabel* fallbackReason() const { return fallbackReason_; }
  QPlainTextEdit* fallbackSource() const { return fallbackSource_; }

  const std::string& source() const { return lastSource_; }
  double lastZoom() const { return lastZoom_; }
  int pageLoads() const { return pageLoads_; }
  int refusedNavigations() const;
  // The scheme of the page's address: "data" for the diagram's own page.
  QString pageScheme() const;
  // The engine's window, embedded in this view's own native window; none without the engine.
  QWidget* engineWindow() const;
  // The engine's widget that takes the mouse and the wheel, once the page has one.
  QWidget* drawingSurface() const;
  // Runs a script in the live page; `done` gets its value on the main thread.
  void evaluate(const QString& script, std::function<void(const QVariant&)> done);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showFallback(const QString& reason);
  void embedEngine();
  void render();
  void receive(const QString& line);

  bool zoomable_;
  std::string lastSource_;
  bool lastDark_ = false;
  double lastZoom_ = 1.0;
  int pageLoads_ = 0;
  class DiagramEngineView* engine_ = nullptr;
  QPointer<QWindow> engineHost_;  // the native window the engine's window is a child of
  QLabel* fallbackReason_ = nullptr;
  QPlainTextEdit* fallbackSource_ = nullptr;
};

}  // namespace orvel
