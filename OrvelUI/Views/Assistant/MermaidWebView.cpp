#include "OrvelUI/Views/Assistant/MermaidWebView.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPlainTextEdit>
#include <QPlatformSurfaceEvent>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include "OrvelUI/Models/Assistant/MermaidDiagramPage.h"
#include "OrvelUI/Views/Assistant/DiagramEngine.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

// Qt's own hook for the context that every OpenGL context of the program shares with; the
// web engine declares it the same way.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace orvel {

namespace {

constexpr const char* kEngineLibrary = "dizuvad-diagrams.so";

// The engine draws with OpenGL contexts that share their textures with the windows'. Qt makes
// the context they share with when the application object is built, if the program asks for
// it then; it is made here instead, right before the engine is loaded, so that a program
// that never draws a diagram never starts OpenGL.
void shareOpenGLContext() {
  if (QOpenGLContext::globalShareContext()) return;
  auto* context = new QOpenGLContext(QCoreApplication::instance());
  // Set even when it cannot be made (no OpenGL on the platform): the engine reads its format,
  // then draws in software.
  context->create();
  QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
  qt_gl_set_global_share_context(context);
}

struct LoadedEngine {
  CreateDiagramEngineView create = nullptr;
  QString failure;
};

LoadedEngine loadEngine(const QStringList& candidates) {
  LoadedEngine loaded;
  QStringList searched;
  for (const QString& path : candidates) {
    if (!QFileInfo(path).isFile()) {
      searched << path;
      continue;
    }
    shareOpenGLContext();
    QLibrary library(path);  // stays loaded: the views it makes live on
    loaded.create = reinterpret_cast<CreateDiagramEngineView>(library.resolve(kCreateDiagramEngineViewSymbol));
    if (!loaded.create)
      loaded.failure = QStringLiteral("This diagram can't be drawn: the library that draws diagrams (%1) could not be "
                                      "loaded: %2. Its source is shown instead.")
                           .arg(path, library.errorString());
    return loaded;
  }
  loaded.failure = QStringLiteral("This diagram can't be drawn: the library that draws diagrams (%1) is missing; "
                                  "looked in %2. Its source is shown instead.")
                       .arg(QLatin1String(kEngineLibrary), searched.join(QStringLiteral(", ")));
  return loaded;
}

const LoadedEngine& loadedEngine() {
  static const LoadedEngine engine = loadEngine(MermaidWebView::engineLibraryCandidates());
  return engine;
}

}  // namespace

const QString& MermaidWebView::library() {
  static const QString text = [] {
    QFile file(QStringLiteral(":/orvel/mermaid.min.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  return text;
}

std::function<bool()> MermaidWebView::runsAsRoot = [] { return ::geteuid() == 0; };

std::optional<QString> MermaidWebView::engineRefusal(bool root, const QByteArray& disableSandbox,
                                                     const QByteArray& flags) {
  if (!root || !disableSandbox.isEmpty() || flags.split(' ').contains("--no-sandbox")) return std::nullopt;
  return QStringLiteral(
      "This diagram can't be drawn: the web engine that draws diagrams needs its sandbox, which cannot run while "
      "DizuvAD runs as the root user. Its source is shown instead.");
}

std::optional<QString> MermaidWebView::engineRefusal() {
  return engineRefusal(runsAsRoot && runsAsRoot(), qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
                       qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
}

QStringList MermaidWebView::engineLibraryCandidates() {
  if (const QString configured = qEnvironmentVariable("DIZUVAD_DIAGRAMS_PATH"); !configured.isEmpty())
    return {configured};
  const QString folder = QCoreApplication::applicationDirPath();
  QStringList candidates{folder + QLatin1Char('/') + QLatin1String(kEngineLibrary)};
#ifdef ORVEL_DIAGRAMS_FROM_BIN
  // Installed: the program in <prefix>/bin, the library in <prefix>/lib/dizuvad, wherever the
  // prefix was put.
  candidates << QDir::cleanPath(folder + QStringLiteral("/" ORVEL_DIAGRAMS_FROM_BIN));
#endif
#ifdef ORVEL_DIAGRAMS_INSTALLED_PATH
  candidates << QStringLiteral(ORVEL_DIAGRAMS_INSTALLED_PATH);
#endif
#ifdef ORVEL_DIAGRAMS_BUILT_PATH
  candidates << QStringLiteral(ORVEL_DIAGRAMS_BUILT_PATH);
#endif
  return candidates;
}

std::optional<QString> MermaidWebView::engineLoadFailure() {
  const auto& engine = loadedEngine();
  if (engine.create) return std::nullopt;
  return engine.failure;
}

std::optional<QString> MermaidWebView::engineLoadFailure(const QStringList& candidates) {
  auto engine = loadEngine(candidates);
  if (engine.create) return std::nullopt;
  return engine.failure;
}

MermaidWebView::MermaidWebView(bool zoomable, QWidget* parent) : QWidget(parent), zoomable_(zoomable) {
  setObjectName(zoomable ? "mermaidZoomableView" : "mermaidInlineView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // No engine is started as root with the sandbox on: it would end the process.
  if (auto refusal = engineRefusal()) {
    showFallback(*refusal);
    return;
  }
  if (auto failure = engineLoadFailure()) {
    showFallback(*failure);
    return;
  }
  engine_ = loadedEngine().create(library());
  engine_->onConsole = [this](const QString& line) { receive(line); };
  // The engine adds the widget it draws into when the first page loads.
  QWidget* web = engine_->engineWidget();
  web->installEventFilter(this);
  for (auto* child : web->findChildren<QWidget*>()) child->installEventFilter(this);
  // The engine's window is a child of this view's own native window (made when the view is
  // first shown, with native windows for its holders up to the top-level, so that a scroll
  // area clips it as it clips any child).
  setAttribute(Qt::WA_NativeWindow);
}

// Cleared first: the engine's widgets send events to this view's filter as they go.
MermaidWebView::~MermaidWebView() { delete std::exchange(engine_, nullptr); }

void MermaidWebView::showFallback(const QString& reason) {
  fallbackReason_ = new QLabel(reason, this);
  fallbackReason_->setObjectName("mermaidEngineRefusal");
  fallbackReason_->setWordWrap(true);
  fallbackReason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  fallbackReason_->setContentsMargins(8, 6, 8, 0);
  layout()->addWidget(fallbackReason_);
  fallbackSource_ = new QPlainTextEdit(this);
  fallbackSource_->setObjectName("mermaidSourceText");
  fallbackSource_->setReadOnly(true);
  fallbackSource_->setLineWrapMode(QPlainTextEdit::NoWrap);
  fallbackSource_->setFont(OrvelTheme::Typeface::fixedPitch());
  static_cast<QVBoxLayout*>(layout())->addWidget(fallbackSource_, 1);
}

void MermaidWebView::embedEngine() {
  if (!engine_ || !isVisible()) return;
  QWindow* host = windowHandle();
  if (!host) return;
  engine_->winId();
  // The offscreen platform (the tests') has no child windows; there the engine's window
  // stays a window of its own.
  if (QGuiApplication::platformName() != QLatin1String("offscreen") && engineHost_ != host) {
    if (engineHost_) engineHost_->removeEventFilter(this);
    engineHost_ = host;
    host->installEventFilter(this);
    engine_->windowHandle()->setParent(host);
  }
  engine_->setGeometry(rect());
  engine_->show();
}

void MermaidWebView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!engine_) return;
  winId();
  embedEngine();
}

void MermaidWebView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Also before the view is shown, so that the page lays itself out at the view's width.
  if (engine_) engine_->setGeometry(rect());
}

bool MermaidWebView::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // A new native window (the view moved to another window): the engine's goes along.
  if (event->type() == QEvent::WinIdChange) embedEngine();
  return handled;
}

QWidget* MermaidWebView::engineWindow() const { return engine_; }

QString MermaidWebView::pageScheme() const { return engine_ ? engine_->pageScheme() : QString(); }

QWidget* MermaidWebView::drawingSurface() const { return engine_ ? engine_->engineWidget()->focusProxy() : nullptr; }

void MermaidWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  if (!engine_) {
    if (done) done(QVariant());
    return;
  }
  engine_->run(script, std::move(done));
}

int MermaidWebView::refusedNavigations() const { return engine_ ? engine_->refusedNavigations() : 0; }

void MermaidWebView::setDiagram(const std::string& source, bool isDark, double zoom) {
  if (fallbackSource_) {
    lastSource_ = source;
    lastDark_ = isDark;
    lastZoom_ = zoom;
    fallbackSource_->setPlainText(QString::fromStdString(source));
    if (onHeight && !zoomable_) {
      // As tall as the sentence and the source's lines, as the page would report.
      const int lines = fallbackSource_->document()->blockCount();
      const int text = lines * fallbackSource_->fontMetrics().lineSpacing() + 16;
      onHeight(fallbackReason_->heightForWidth(std::max(width(), 320)) + text + 6);
    }
    return;
  }
  if (pageLoads_ == 0 || source != lastSource_ || isDark != lastDark_) {
    lastSource_ = source;
    lastDark_ = isDark;
    lastZoom_ = zoom;
    render();
    return;
  }
  if (zoomable_ && zoom != lastZoom_) {
    lastZoom_ = zoom;
    engine_->run(QString::fromStdString(MermaidDiagramPage::setZoomScript(zoom)), {});
  }
}

void MermaidWebView::render() {
  ++pageLoads_;
  engine_->load(QString::fromStdString(MermaidDiagramPage::html(lastSource_, lastDark_, zoomable_, lastZoom_)));
}

void MermaidWebView::receive(const QString& line) {
  auto message = MermaidDiagramPage::parseMessage(line.toStdString());
  if (!message) return;
  if (message->name == MermaidDiagramPage::Message::Name::sizeChanged) {
    if (onHeight) onHeight(MermaidDiagramPage::viewHeight(message->value));
    return;
  }
  // Recorded before the owner hears of it, so its answer is not sent back to the page.
  lastZoom_ = message->value;
  if (onZoomChanged) onZoomChanged(message->value);
}

// In fixed mode the wheel scrolls whatever holds the diagram, never the page.
bool MermaidWebView::eventFilter(QObject* watched, QEvent* event) {
  // The engine's window leaves a native window that goes away (its children would go
  // with it), to come back into the next one. Only pointers are compared: the engine's
  // widgets change their own windows as they go.
  if (event->type() == QEvent::PlatformSurface && engineHost_ && watched == engineHost_.data() &&
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
          QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed) {
    watched->removeEventFilter(this);
    engineHost_ = nullptr;
    engine_->hide();
    engine_->windowHandle()->setParent(nullptr);
    return false;
  }
  if (event->type() == QEvent::ChildAdded && engine_ && watched == engine_->engineWidget()) {
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
    return false;
  }
  if (!zoomable_ && event->type() == QEvent::Wheel && watched->isWidgetType()) {
    // Handed up the holders until one takes it (a sent event does not travel by itself).
    auto* wheel = static_cast<QWheelEvent*>(event);
    // The engine's widgets sit in a window of their own: positions travel through the screen.
    const QPoint global = static_cast<QWidget*>(watched)->mapToGlobal(wheel->position().toPoint());
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget()) {
      const QPointF at = holder->mapFromGlobal(global);
      QWheelEvent passed(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
      QCoreApplication::sendEvent(holder, &passed);
      if (passed.isAccepted() || holder->isWindow()) break;
    }
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvel
