/*
 * Puts controls around a MermaidWebView in two ways: a message block that takes the height the
 * page reports, and a tab that keeps a zoom. Both hold the source and pass it with the dark flag
 * and the zoom to setDiagram, which compares them with the last values and picks a page load, a
 * zoom script or nothing. Reports come back through callbacks, which are set before the first
 * setDiagram because one can arrive during that call.
 */
#include "OrvelUI/Views/Assistant/MermaidViews.h"

#include <QEvent>
#include <cmath>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Models/Assistant/MermaidDiagramPage.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Assistant/MermaidWebView.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

// Lightness runs from 0 to 255, so the split is in the middle: a window grey of 40 counts as dark,
// one of 200 does not.
bool prefersDarkDiagrams(const QWidget* widget) { return widget->palette().color(QPalette::Window).lightness() < 128; }

namespace {
QToolButton* iconButton(const char* symbol, const char* help, const char* name, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  setSymbol(button, QString::fromLatin1(symbol));
  button->setToolTip(L(help));
  button->setAutoRaise(true);
  // A click leaves the keyboard focus where it was.
  button->setFocusPolicy(Qt::NoFocus);
  button->setMinimumSize(24, 20);
  return button;
}

QFrame* verticalSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::VLine);
  line->setFixedHeight(14);
  line->setContentsMargins(2, 0, 2, 0);
  return line;
}
}  // namespace

// The false makes the web view a fixed one: it hands wheel turns to the widgets that hold the
// block, so the conversation scrolls on over a diagram.
MermaidBlock::MermaidBlock(std::string source, std::function<void(const std::string&)> onOpenInTab, QWidget* parent)
    : QFrame(parent), source_(std::move(source)), web_(new MermaidWebView(false, this)) {
  setObjectName("chatMermaidBlock");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(6, 6, 6, 0);
  buttons->setSpacing(2);
  buttons->addStretch();
  auto* open = iconButton("arrow.up.left.and.arrow.down.right", "Open in Tab", "chatOpenDiagram", this);
  connect(open, &QToolButton::clicked, this, [this, onOpenInTab = std::move(onOpenInTab)] {
    if (onOpenInTab) onOpenInTab(source_);
  });
  buttons->addWidget(open);
  auto* copy = new CopyButton([this] { return QString::fromStdString(source_); }, L("Copy diagram source"), this);
  copy->setObjectName("chatCopyDiagram");
  buttons->addWidget(copy);
  layout->addLayout(buttons);
  web_->setFixedHeight(static_cast<int>(height_));
  // Must be set before setDiagram below: when the engine cannot run, the web view shows the source
  // as text and reports its height from inside that call.
  web_->onHeight = [this](double height) { setDiagramHeight(height); };
  layout->addWidget(web_);
  web_->setDiagram(source_, prefersDarkDiagrams(this), 1.0);
}

void MermaidBlock::setDiagramHeight(double height) {
  height_ = height;
  // Rounded up so that a fraction of the drawing is not cut off: a reported 120.2 gives a height
  // of 121, while height_ keeps 120.2.
  web_->setFixedHeight(static_cast<int>(std::ceil(height)));
}

void MermaidBlock::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The page is loaded again only if the dark flag flips; going from one dark palette to another
  // changes nothing in the web view.
  if (event->type() == QEvent::PaletteChange) web_->setDiagram(source_, prefersDarkDiagrams(this), 1.0);
}

MermaidTabView::MermaidTabView(std::string source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), web_(new MermaidWebView(true, this)) {
  setObjectName("mermaidTabView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName("mermaidToolbar");
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(4);
  row->addStretch();
  zoomOut_ = iconButton("minus.magnifyingglass", "Zoom Out", "mermaidZoomOut", bar);
  row->addWidget(zoomOut_);
  readout_ = new QLabel(bar);
  readout_->setObjectName("mermaidZoomReadout");
  QFont digits = OrvelTheme::Typeface::fixedPitch();
  digits.setPointSize(11);
  digits.setWeight(QFont::Medium);
  readout_->setFont(digits);
  readout_->setMinimumWidth(36);
  readout_->setAlignment(Qt::AlignCenter);
  row->addWidget(readout_);
  zoomIn_ = iconButton("plus.magnifyingglass", "Zoom In", "mermaidZoomIn", bar);
  row->addWidget(zoomIn_);
  row->addWidget(verticalSeparator(bar));
  reset_ = iconButton("arrow.counterclockwise", "Reset Zoom", "mermaidResetZoom", bar);
  row->addWidget(reset_);
  row->addWidget(verticalSeparator(bar));
  auto* copy = new CopyButton([this] { return QString::fromStdString(source_); }, L("Copy diagram source"), bar);
  copy->setObjectName("mermaidCopySource");
  row->addWidget(copy);
  layout->addWidget(bar);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);
  // The stretch gives the diagram the height that the toolbar and divider leave.
  layout->addWidget(web_, 1);

  connect(zoomOut_, &QToolButton::clicked, this, [this] { setZoom(MermaidZoom::zoomedOut(zoom_)); });
  connect(zoomIn_, &QToolButton::clicked, this, [this] { setZoom(MermaidZoom::zoomedIn(zoom_)); });
  connect(reset_, &QToolButton::clicked, this, [this] { setZoom(1.0); });
  // A zoom the page made itself (pinch, middle drag, fitting a large diagram) is the zoom.
  web_->onZoomChanged = [this](double zoom) {
    // This does not go through setZoom, because the page already shows this zoom and the web view
    // recorded it before calling; only the toolbar has to catch up.
    zoom_ = zoom;
    showZoom();
  };
  web_->setDiagram(source_, prefersDarkDiagrams(this), zoom_);
  showZoom();
}

void MermaidTabView::setZoom(double zoom) {
  zoom_ = zoom;
  // With source and palette unchanged, a new zoom reaches the live page as a script, without
  // another page load.
  web_->setDiagram(source_, prefersDarkDiagrams(this), zoom_);
  showZoom();
}

// Has to follow every change of zoom_, since the read-out and the enabled state of all three zoom
// buttons are derived from it.
void MermaidTabView::showZoom() {
  readout_->setText(QString::fromStdString(MermaidZoom::readout(zoom_)));
  zoomOut_->setEnabled(MermaidZoom::canZoomOut(zoom_));
  zoomIn_->setEnabled(MermaidZoom::canZoomIn(zoom_));
  reset_->setEnabled(MermaidZoom::canReset(zoom_));
}

void MermaidTabView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Passing the current zoom lets a page reloaded in the other theme start at the user's zoom and
  // not at 1.0.
  if (event->type() == QEvent::PaletteChange) web_->setDiagram(source_, prefersDarkDiagrams(this), zoom_);
}

}  // namespace orvel
