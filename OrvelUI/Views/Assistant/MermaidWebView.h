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
// Only this view's source file knows the web engine; the rest of the interface builds
// without its headers.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPlainTextEdit;
class QWebEngineView;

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
  // The engine's widget that takes the mouse and the wheel, once the page has one.
  QWidget* drawingSurface() const;
  // Runs a script in the live page; `done` gets its value on the main thread.
  void evaluate(const QString& script, std::function<void(const QVariant&)> done);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void receive(const QString& line);

  bool zoomable_;
  std::string lastSource_;
  bool lastDark_ = false;
  double lastZoom_ = 1.0;
  int pageLoads_ = 0;
  QWebEngineView* view_ = nullptr;
  class SealedPage* page_ = nullptr;
  QLabel* fallbackReason_ = nullptr;
  QPlainTextEdit* fallbackSource_ = nullptr;
};

}  // namespace orvel
