#pragma once
// The web engine's side of a diagram view. It lives in a library of its own
// (dizuvad-diagrams.so) that the program loads when it shows its first diagram: linking the
// engine into the program would load it, and the OpenGL context it shares with the window
// system (with the software rasteriser behind it), at every start, diagrams or not.
//
// An engine view is a window of its own. The diagram view embeds its native window as a
// child of its own, so the window around the diagram keeps drawing as it did: a web view
// placed among the main window's widgets would switch the whole window to OpenGL
// composition, and the window is made anew (and shows black) when that happens.
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>

namespace orvel {

class DiagramEngineView : public QWidget {
 public:
  using QWidget::QWidget;
  ~DiagramEngineView() override = default;

  // Loads `html` as the page's own document; every later navigation is refused.
  virtual void load(const QString& html) = 0;
  // Runs a script in the live page; `done` gets its value on the main thread.
  virtual void run(const QString& script, std::function<void(const QVariant&)> done) = 0;
  virtual int refusedNavigations() const = 0;
  // The scheme of the page's address: "data" for the diagram's own page.
  virtual QString pageScheme() const = 0;
  // The engine's view, whose children (made when the first page loads) take the mouse.
  virtual QWidget* engineWidget() const = 0;

  // Each console line of the page.
  std::function<void(const QString&)> onConsole;
};

// The library's one entry point: a new engine view whose pages run `library` (the Mermaid
// library's text) before their own script. The caller owns the view.
using CreateDiagramEngineView = DiagramEngineView* (*)(const QString& library);
inline constexpr const char* kCreateDiagramEngineViewSymbol = "orvelCreateDiagramEngineView";

}  // namespace orvel
