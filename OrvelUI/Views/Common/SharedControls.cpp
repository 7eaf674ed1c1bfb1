/*
 * Paints buttons, a card, a hover highlight and a divider by hand in theme colours. For a button,
 * the style's look() turns enabled, hovering and pressed into an opacity and a kind of fill,
 * controlFillColor turns the kind into a colour, and paintEvent draws it. Enter and leave events
 * drive a HoverFade, which animates a level from 0 to 1 and repaints its target at each step; the
 * paint code reads that level back. The functions at the end widen dialogs so that their titles
 * fit.
 */
#include "OrvelUI/Views/Common/SharedControls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {
constexpr int iconButtonHeight = 20;
constexpr int iconButtonLabelPadding = 6;
constexpr int compactPadding = 12;

void fillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
  // A clear or fully faded fill needs no path.
  if (color.alpha() == 0) return;
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.fillPath(path, color);
}

QColor blend(const QColor& color, qreal level) {
  QColor faded = color;
  // Scales the colour's own alpha and does not replace it: an alpha of 0.2 at level 0.5 becomes
  // 0.1, and level 1 gives the colour back unchanged.
  faded.setAlphaF(static_cast<float>(color.alphaF() * level));
  return faded;
}
}  // namespace

QColor controlFillColor(ControlFill fill, const QWidget* widget) {
  QColor accent = OrvelTheme::accent().resolve(widget);
  switch (fill) {
    case ControlFill::clear: return Qt::transparent;
    case ControlFill::hover: return OrvelTheme::hover(widget);
    case ControlFill::accent: return accent;
    // The alpha is set, not multiplied, so it replaces whatever alpha the theme's accent carries.
    case ControlFill::accentHovered: accent.setAlphaF(0.9f); return accent;
    case ControlFill::accentActive: accent.setAlphaF(0.16f); return accent;
  }
  return Qt::transparent;
}

ControlLook IconButtonStyle::look(bool enabled, bool hovering, bool pressed) const {
  ControlLook look;
  // Disabled is tested first, so it wins over pressed.
  look.opacity = !enabled ? 0.3 : (pressed ? 0.7 : 1.0);
  // Active wins over the other states: the accent fill stays while the button is hovered, pressed
  // or disabled. Only an inactive button gets the hover fill.
  if (isActive)
    look.fill = ControlFill::accentActive;
  else if ((hovering && enabled) || pressed)
    look.fill = ControlFill::hover;
  return look;
}

ControlLook CompactButtonStyle::look(bool enabled, bool hovering, bool pressed) const {
  ControlLook look;
  look.opacity = !enabled ? 0.4 : (pressed ? 0.85 : 1.0);
  // Unlike the icon button, the fill does not look at the enabled state.
  if (prominent)
    look.fill = hovering ? ControlFill::accentHovered : ControlFill::accent;
  else if (hovering || pressed)
    look.fill = ControlFill::hover;
  return look;
}

// A child of its target, with the animation as its own child, so the widget's destruction frees
// both and target_ does not outlive the widget.
HoverFade::HoverFade(QWidget* target) : QObject(target), target_(target), animation_(new QVariantAnimation(this)) {
  animation_->setDuration(OrvelTheme::Motion::hover.durationMilliseconds);
  animation_->setEasingCurve(OrvelTheme::Motion::hover.curve);
  connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    level_ = value.toReal();
    target_->update();
  });
}

void HoverFade::setHovering(bool hovering) {
  // A repeated call with the same state must not restart a fade under way.
  if (hovering == hovering_) return;
  hovering_ = hovering;
  animation_->stop();
  // Starts from the level reached so far: if the pointer leaves at 0.4, the fade runs from 0.4 to
  // 0 without first jumping to 1.
  animation_->setStartValue(level_);
  animation_->setEndValue(hovering ? 1.0 : 0.0);
  animation_->start();
}

// ---- Icon button ----------------------------------------------------------------------

SharedIconButton::SharedIconButton(const QString& symbol, const QString& title, IconButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), labelStyle_{style.showsLabel}, fade_(new HoverFade(this)) {
  setIcon(themeSymbol(symbol));
  setText(title);
  setToolTip(title);
  setAccessibleName(title);
  setProperty(symbolProperty, symbol);
  // A click leaves the keyboard focus where it was, for instance in a text field.
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SharedIconButton::setButtonStyle(IconButtonStyle style) {
  style_ = style;
  // sizeHint depends on the style, so the layout has to ask again; update() alone would only
  // repaint at the old size.
  updateGeometry();
  update();
}

void SharedIconButton::setLabelStyle(IconOrTitledLabelStyle style) {
  labelStyle_ = style;
  updateGeometry();
  update();
}

ControlLook SharedIconButton::currentLook() const { return style_.look(isEnabled(), isHovering(), isDown()); }

QFont SharedIconButton::titleFont() const { return OrvelTheme::Typeface::ui(11.5, QFont::Medium); }

QSize SharedIconButton::sizeHint() const {
  // The product is cut to whole pixels: size 12 gives 15. A 40 px title adds 44 with its gap, and
  // the label padding 12 more, 71 in all. The title and the padding follow separate flags, which
  // start equal but are changed by different setters.
  int iconSide = static_cast<int>(style_.size * 1.3);
  int width = iconSide;
  if (labelStyle_.showsTitle) width += 4 + QFontMetrics(titleFont()).horizontalAdvance(text());
  if (style_.showsLabel) width += 2 * iconButtonLabelPadding;
  return {std::max(width, static_cast<int>(OrvelTheme::Metric::control)), iconButtonHeight};
}

void SharedIconButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ControlLook look = currentLook();
  QColor fill = controlFillColor(look.fill, this);
  // The hover fill eases in and out; pressed and active fills show at once.
  if (look.fill == ControlFill::hover && !isDown()) fill = blend(fill, fade_->level());
  fillRounded(painter, rect(), OrvelTheme::Radius::control, fill);
  // Set after the fill, so the opacity dims only the icon and title. The compact button sets it
  // before its fill and dims the whole button.
  painter.setOpacity(look.opacity);
  int iconSide = static_cast<int>(style_.size * 1.3);
  // The same sum as in sizeHint without the padding; change both together, or the content sits off
  // centre or is cut.
  int contentWidth = iconSide;
  if (labelStyle_.showsTitle) contentWidth += 4 + QFontMetrics(titleFont()).horizontalAdvance(text());
  int x = (width() - contentWidth) / 2;
  icon().paint(&painter, QRect(x, (height() - iconSide) / 2, iconSide, iconSide));
  if (labelStyle_.showsTitle) {
    painter.setFont(titleFont());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(x + iconSide + 4, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, text());
  }
}

void SharedIconButton::enterEvent(QEnterEvent* event) {
  fade_->setHovering(true);
  QAbstractButton::enterEvent(event);
}

void SharedIconButton::leaveEvent(QEvent* event) {
  fade_->setHovering(false);
  QAbstractButton::leaveEvent(event);
}

// ---- Compact button -------------------------------------------------------------------

SharedCompactButton::SharedCompactButton(const QString& title, CompactButtonStyle style, QWidget* parent)
    : QAbstractButton(parent), style_(style), fade_(new HoverFade(this)) {
  setText(title);
  setFont(OrvelTheme::Typeface::ui(13, QFont::Medium));
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ControlLook SharedCompactButton::currentLook() const { return style_.look(isEnabled(), isHovering(), isDown()); }

QSize SharedCompactButton::sizeHint() const {
  // A 50 px title gives a width of 74, with the padding on both sides.
  return {fontMetrics().horizontalAdvance(text()) + 2 * compactPadding, static_cast<int>(OrvelTheme::Metric::control)};
}

void SharedCompactButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  ControlLook look = currentLook();
  QColor fill = controlFillColor(look.fill, this);
  if (look.fill == ControlFill::hover && !isDown()) fill = blend(fill, fade_->level());
  // Comes before the fill on purpose of order: everything drawn from here on, background included,
  // takes this opacity.
  painter.setOpacity(look.opacity);
  fillRounded(painter, rect(), OrvelTheme::Radius::control, fill);
  painter.setPen(style_.prominent ? QColor(Qt::white) : palette().color(QPalette::WindowText));
  painter.drawText(rect(), Qt::AlignCenter, text());
}

void SharedCompactButton::enterEvent(QEnterEvent* event) {
  fade_->setHovering(true);
  QAbstractButton::enterEvent(event);
}

void SharedCompactButton::leaveEvent(QEvent* event) {
  fade_->setHovering(false);
  QAbstractButton::leaveEvent(event);
}

// ---- Card, highlight, divider ---------------------------------------------------------

SharedBentoCard::SharedBentoCard(qreal padding, QWidget* parent) : QFrame(parent) {
  int inset = static_cast<int>(padding);
  // The margins inset the card's content only; the background is painted over the whole rect().
  setContentsMargins(inset, inset, inset, inset);
}

void SharedBentoCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRounded(painter, rect(), OrvelTheme::Radius::bento, OrvelTheme::bento().resolve(this));
}

// The new object belongs to the widget, so the caller need neither keep nor delete it.
HoverHighlight* HoverHighlight::install(QWidget* widget, qreal cornerRadius) {
  return new HoverHighlight(widget, cornerRadius);
}

HoverHighlight::HoverHighlight(QWidget* widget, qreal cornerRadius)
    : QObject(widget), widget_(widget), cornerRadius_(cornerRadius), fade_(new HoverFade(widget)) {
  widget->setAttribute(Qt::WA_Hover);
  // The filter lets any widget take the highlight without a subclass. The fade's target is the
  // widget itself, so each step brings a Paint event back to the filter.
  widget->installEventFilter(this);
}

bool HoverHighlight::eventFilter(QObject* watched, QEvent* event) {
  if (watched != widget_) return false;
  switch (event->type()) {
    case QEvent::Enter: fade_->setHovering(true); break;
    case QEvent::Leave: fade_->setHovering(false); break;
    case QEvent::Paint: {
      // Painted before the widget's own paint event, so it lies behind the content.
      QPainter painter(widget_);
      painter.setRenderHint(QPainter::Antialiasing);
      fillRounded(painter, widget_->rect(), cornerRadius_, blend(OrvelTheme::hover(widget_), fade_->level()));
      break;
    }
    default: break;
  }
  // False in every case: the event goes on to the widget, which still paints and handles it as
  // usual.
  return false;
}

SharedHoverDivider::SharedHoverDivider(Qt::Orientation axis, QWidget* parent)
    : QWidget(parent), fade_(new HoverFade(this)) {
  int thickness = static_cast<int>(OrvelTheme::Metric::hairline);
  if (axis == Qt::Vertical) {
    setFixedWidth(thickness);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(thickness);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

// Answers the colour the divider is heading for; paintEvent shows the steps between.
QColor SharedHoverDivider::currentColor() const {
  return isHovering() ? OrvelTheme::accent().resolve(this) : OrvelTheme::hairline(this);
}

void SharedHoverDivider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor rest = OrvelTheme::hairline(this);
  QColor lit = OrvelTheme::accent().resolve(this);
  qreal t = fade_->level();
  // Each channel moves in a straight line between the two colours: from 0.2 to 0.8 at level 0.5
  // gives 0.5.
  QColor color = QColor::fromRgbF(static_cast<float>(rest.redF() + (lit.redF() - rest.redF()) * t),
                                  static_cast<float>(rest.greenF() + (lit.greenF() - rest.greenF()) * t),
                                  static_cast<float>(rest.blueF() + (lit.blueF() - rest.blueF()) * t));
  painter.fillRect(rect(), color);
}

void SharedHoverDivider::enterEvent(QEnterEvent*) { fade_->setHovering(true); }
void SharedHoverDivider::leaveEvent(QEvent*) { fade_->setHovering(false); }

}  // namespace orvel

namespace orvel {

// Reads the title as it is now, so set the window title before calling keepTitleWhole. A title 200
// px wide gives 376.
int titleBarWidth(const QWidget* window) {
  // Three window buttons, the window icon and the frame's margins, about 44 px each.
  constexpr int controls = 176;
  QFont font = QApplication::font("QMdiSubWindowTitleBar");
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + controls;
}

void keepTitleWhole(QMessageBox* box) {
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (!grid) return;
  // QMessageBox sizes itself from its layout, so the width is asked for there: a spacer of no
  // height in a new last row, across all columns. The grid takes ownership of it.
  grid->addItem(new QSpacerItem(titleBarWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0,
                1, grid->columnCount());
}

// The larger value wins, so a wider minimum set earlier is kept.
void keepTitleWhole(QDialog* dialog) { dialog->setMinimumWidth(std::max(dialog->minimumWidth(), titleBarWidth(dialog))); }

}  // namespace orvel
