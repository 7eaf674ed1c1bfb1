// The diagram library (dizuvad-diagrams.so): the only code that knows the web engine. Each
// page is sealed: it loads nothing but its own document, never navigates after that, and
// opens no windows or dialogs.
#include "OrvelUI/Views/Assistant/DiagramEngine.h"

#include <QCoreApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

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

// One private profile for every diagram, owned by the application object: nothing on disk,
// no cookies, no cache.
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

// The page accepts exactly the loads its view starts, and no other navigation: a click
// on a link, a script setting the location, a form, a reload from a menu.
class SealedPage : public QWebEnginePage {
 public:
  SealedPage(const QString& library, QObject* parent) : QWebEnginePage(diagramProfile(), parent) {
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
    if (!library.isEmpty()) {
      QWebEngineScript script;
      script.setName(QStringLiteral("mermaid"));
      script.setSourceCode(library);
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

class EngineView : public DiagramEngineView {
 public:
  explicit EngineView(const QString& library)
      : DiagramEngineView(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QWebEngineView(this);
    page_ = new SealedPage(library, this);
    layout->addWidget(view_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    page_->onConsole = [this](const QString& line) {
      if (onConsole) onConsole(line);
    };
    view_->setPage(page_);
  }
  ~EngineView() override {
    // The page goes before the view it draws into.
    view_->setPage(nullptr);
    delete page_;
  }

  void load(const QString& html) override {
    page_->expectLoad();
    page_->setHtml(html);
  }
  void run(const QString& script, std::function<void(const QVariant&)> done) override {
    page_->runJavaScript(script, [done = std::move(done)](const QVariant& value) {
      if (done) done(value);
    });
  }
  int refusedNavigations() const override { return page_->refused(); }
  QString pageScheme() const override { return page_->url().scheme(); }
  QWidget* engineWidget() const override { return view_; }

 private:
  QWebEngineView* view_;
  SealedPage* page_;
};

}  // namespace

}  // namespace orvel

extern "C" Q_DECL_EXPORT orvel::DiagramEngineView* orvelCreateDiagramEngineView(const QString& library) {
  return new orvel::EngineView(library);
}
