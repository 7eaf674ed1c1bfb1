#pragma once
// The two views of a Mermaid diagram. MermaidBlock: one diagram of an assistant message,
// as wide as the message and as tall as the drawing, with Open in Tab and copy buttons.
// MermaidTabView: a diagram tab with zoom buttons, the zoom read-out, Reset Zoom and copy
// over a diagram area that the user pans and zooms. Both draw dark on a dark palette.
#include <QFrame>
#include <functional>
#include <string>

class QLabel;
class QToolButton;

namespace orvel {

class CopyButton;
class MermaidWebView;

// A dark window colour means the dark diagram theme.
bool prefersDarkDiagrams(const QWidget* widget);

class MermaidBlock : public QFrame {
  Q_OBJECT
 public:
  MermaidBlock(std::string source, std::function<void(const std::string&)> onOpenInTab, QWidget* parent = nullptr);
  const std::string& source() const { return source_; }
  MermaidWebView* webView() const { return web_; }
  // 44 points until the page reports, then the page's height (at least 24).
  double diagramHeight() const { return height_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void setDiagramHeight(double height);

  std::string source_;
  double height_ = 44;
  MermaidWebView* web_;
};

class MermaidTabView : public QWidget {
  Q_OBJECT
 public:
  explicit MermaidTabView(std::string source, QWidget* parent = nullptr);
  double zoom() const { return zoom_; }
  MermaidWebView* webView() const { return web_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void setZoom(double zoom);
  void showZoom();

  std::string source_;
  double zoom_ = 1.0;
  MermaidWebView* web_;
  QToolButton* zoomOut_;
  QToolButton* zoomIn_;
  QToolButton* reset_;
  QLabel* readout_;
};

}  // namespace orvel
