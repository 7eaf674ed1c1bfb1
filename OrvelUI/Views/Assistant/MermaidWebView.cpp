#include "OrvelUI/Views/Assistant/MermaidWebView.h"

#include <unistd.h>

#include <algorithm>

#include <QChildEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <QWheelEvent>

#include "OrvelUI/Models/Assistant/MermaidDiagramPage.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

// The page's own document is the only thing it may load; scripts, images, fonts, style
// sheets and fetches from a diagram are all refused.
class RefuseEveryRequest : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const bool ownDocument = info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame &&
                             info.requestUrl().scheme() == QLatin1String("data");
    if (!ownDocument) info.block(true);
  }
};

// One private profile for every diagram: nothing on disk, no cookies, no cache.
QWebEngineProfile* diagramProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setSpellCheckEnabled(false);
    profile->setUrlRequestInterceptor(new RefuseEveryRequest(profile));
  }
  return profile;
}

}  // namespace

// The page accepts exactly the loads its view starts, and no other navigation: a click
// on a link, a script setting the location, a form, a reload from a menu.
class SealedPage : public QWebEnginePage {
 public:
  explicit SealedPage(QObject* parent) : QWebEnginePage(diagramProfile(), parent) {
    auto* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    setBackgroundColor(Qt::transparent);
    // The library runs before the page's own script; it is too large to travel inside the
    // page's address.
    if (!MermaidWebView::library().isEmpty()) {
      QWebEngineScript script;
      script.setName(QStringLiteral("mermaid"));
      script.setSourceCode(MermaidWebView::library());
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(QWebEngineScript::MainWorld);
      script.setRunsOnSubFrames(false);
      scripts().insert(script);
    }
  }

  void expectLoad() { expectingLoad_ = true; }
  int refused() const { return refused_; }
  std::function<void(const QString&)> onConsole;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (expectingLoad_ && isMainFrame && url.scheme() == QLatin1String("data")) {
      expectingLoad_ = false;
      return true;
    }
    ++refused_;
    return false;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override {
    if (onConsole) onConsole(message);
  }
  // A dialog would stall the page; a diagram has no reason to open one.
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
  QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

 private:
  bool expectingLoad_ = false;
  int refused_ = 0;
};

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

MermaidWebView::MermaidWebView(bool zoomable, QWidget* parent) : QWidget(parent), zoomable_(zoomable) {
  setObjectName(zoomable ? "mermaidZoomableView" : "mermaidInlineView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (auto refusal = engineRefusal()) {
    // No engine is started at all: it would end the process.
    fallbackReason_ = new QLabel(*refusal, this);
    fallbackReason_->setObjectName("mermaidEngineRefusal");
    fallbackReason_->setWordWrap(true);
    fallbackReason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fallbackReason_->setContentsMargins(8, 6, 8, 0);
    layout->addWidget(fallbackReason_);
    fallbackSource_ = new QPlainTextEdit(this);
    fallbackSource_->setObjectName("mermaidSourceText");
    fallbackSource_->setReadOnly(true);
    fallbackSource_->setLineWrapMode(QPlainTextEdit::NoWrap);
    fallbackSource_->setFont(OrvelTheme::Typeface::fixedPitch());
    layout->addWidget(fallbackSource_, 1);
    return;
  }
  view_ = new QWebEngineView(this);
  page_ = new SealedPage(this);
  layout->addWidget(view_);
  view_->setContextMenuPolicy(Qt::NoContextMenu);
  view_->setAcceptDrops(false);
  // The engine adds the widget it draws into when the first page loads.
  view_->installEventFilter(this);
  page_->onConsole = [this](const QString& line) { receive(line); };
  view_->setPage(page_);
  for (auto* child : view_->findChildren<QWidget*>()) child->installEventFilter(this);
}

MermaidWebView::~MermaidWebView() {
  if (!view_) return;
  // The page goes before the view it draws into.
  view_->setPage(nullptr);
  delete page_;
}

QString MermaidWebView::pageScheme() const { return page_ ? page_->url().scheme() : QString(); }

QWidget* MermaidWebView::drawingSurface() const { return view_ ? view_->focusProxy() : nullptr; }

void MermaidWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  if (!page_) {
    if (done) done(QVariant());
    return;
  }
  page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
    if (done) done(value);
  });
}

int MermaidWebView::refusedNavigations() const { return page_ ? page_->refused() : 0; }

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
    page_->runJavaScript(QString::fromStdString(MermaidDiagramPage::setZoomScript(zoom)));
  }
}

void MermaidWebView::render() {
  ++pageLoads_;
  page_->expectLoad();
  page_->setHtml(QString::fromStdString(MermaidDiagramPage::html(lastSource_, lastDark_, zoomable_, lastZoom_)));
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
  if (watched == view_ && event->type() == QEvent::ChildAdded) {
    if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) child->installEventFilter(this);
    return false;
  }
  if (!zoomable_ && event->type() == QEvent::Wheel && watched->isWidgetType()) {
    // Handed up the holders until one takes it (a sent event does not travel by itself).
    auto* wheel = static_cast<QWheelEvent*>(event);
    auto* from = static_cast<QWidget*>(watched);
    for (QWidget* holder = parentWidget(); holder; holder = holder->parentWidget()) {
      const QPointF at = from->mapTo(holder, wheel->position().toPoint());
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
