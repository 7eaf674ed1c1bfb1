#include "OrvelUI/Views/Assistant/MermaidWebView.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QFile>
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

MermaidWebView::MermaidWebView(bool zoomable, QWidget* parent)
    : QWidget(parent), zoomable_(zoomable), view_(new QWebEngineView(this)), page_(new SealedPage(this)) {
  setObjectName(zoomable ? "mermaidZoomableView" : "mermaidInlineView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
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
  // The page goes before the view it draws into.
  view_->setPage(nullptr);
  delete page_;
}

QString MermaidWebView::pageScheme() const { return page_->url().scheme(); }

QWidget* MermaidWebView::drawingSurface() const { return view_->focusProxy(); }

void MermaidWebView::evaluate(const QString& script, std::function<void(const QVariant&)> done) {
  page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
    if (done) done(value);
  });
}

int MermaidWebView::refusedNavigations() const { return page_->refused(); }

void MermaidWebView::setDiagram(const std::string& source, bool isDark, double zoom) {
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
