#pragma once
// The flat, compact controls every view shares: an icon button for toolbars, a compact
// text button, a card, a hover highlight behind any widget and a divider that lights up
// under the pointer. Colours, radii and the hover motion come from the theme tokens.
// Main thread only; each control tracks the pointer itself and reads no settings: a view
// that offers text labels passes the button-labels setting in as `showsLabel`/`showsTitle`.
#include <QAbstractButton>
#include <QFrame>
#include <QIcon>

class QDialog;
class QMessageBox;
class QVariantAnimation;

namespace orvel {

// What a button draws behind its label.
enum class ControlFill {
  clear,
  hover,          // the hover token
  accent,         // the accent token, opaque
  accentHovered,  // the accent token at 0.9
  accentActive,   // the accent token at 0.16
};

struct ControlLook {
  ControlFill fill = ControlFill::clear;
  qreal opacity = 1;
  bool operator==(const ControlLook&) const = default;
};

QColor controlFillColor(ControlFill fill, const QWidget* widget);

// Widens an alert so that its window title fits beside the title bar's buttons: an alert
// sizes itself to its wrapped text, and a window manager cuts a longer title in the middle.
void keepTitleWhole(QMessageBox* box);
// The same for a dialog with a layout of its own: its minimum width.
void keepTitleWhole(QDialog* dialog);
// The width keepTitleWhole() gives at least: the title's advance and the title bar's buttons.
int titleBarWidth(const QWidget* window);

struct IconButtonStyle {
  qreal size;       // point size of the label's font
  bool showsLabel;  // the title beside the icon, which widens the button by 12 points
  bool isActive;    // stands for something switched on: drawn highlighted
  ControlLook look(bool enabled, bool hovering, bool pressed) const;
};

struct CompactButtonStyle {
  bool prominent;  // the main action: accent fill, white text
  ControlLook look(bool enabled, bool hovering, bool pressed) const;
};

struct IconOrTitledLabelStyle {
  bool showsTitle;
};

// Eases a 0…1 hover level towards the pointer state with the hover motion token.
class HoverFade : public QObject {
  Q_OBJECT

 public:
  explicit HoverFade(QWidget* target);
  void setHovering(bool hovering);
  bool hovering() const { return hovering_; }
  qreal level() const { return level_; }

 private:
  QWidget* target_;
  QVariantAnimation* animation_;
  bool hovering_ = false;
  qreal level_ = 0;
};

// A toolbar icon button: 20 points high, at least 24 wide, the icon alone or with its
// title. The title is the help text either way.
class SharedIconButton : public QAbstractButton {
  Q_OBJECT

 public:
  SharedIconButton(const QString& symbol, const QString& title, IconButtonStyle style, QWidget* parent = nullptr);

  void setButtonStyle(IconButtonStyle style);
  const IconButtonStyle& buttonStyle() const { return style_; }
  void setLabelStyle(IconOrTitledLabelStyle style);
  bool isHovering() const { return fade_->hovering(); }
  ControlLook currentLook() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QFont titleFont() const;
  IconButtonStyle style_;
  IconOrTitledLabelStyle labelStyle_;
  HoverFade* fade_;
};

// A small text button, 24 points high with 12 points of padding each side.
class SharedCompactButton : public QAbstractButton {
  Q_OBJECT

 public:
  SharedCompactButton(const QString& title, CompactButtonStyle style, QWidget* parent = nullptr);
  const CompactButtonStyle& buttonStyle() const { return style_; }
  bool isHovering() const { return fade_->hovering(); }
  ControlLook currentLook() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  CompactButtonStyle style_;
  HoverFade* fade_;
};

// A card: the content inset by `padding` on a rounded fill of the bento token.
class SharedBentoCard : public QFrame {
  Q_OBJECT

 public:
  explicit SharedBentoCard(qreal padding, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// Draws the hover fill behind a widget's own painting while the pointer is over it.
class HoverHighlight : public QObject {
  Q_OBJECT

 public:
  // Owned by `widget`.
  static HoverHighlight* install(QWidget* widget, qreal cornerRadius);
  bool hovering() const { return fade_->hovering(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HoverHighlight(QWidget* widget, qreal cornerRadius);
  QWidget* widget_;
  qreal cornerRadius_;
  HoverFade* fade_;
};

// A one-point line in the hairline colour that turns to the accent under the pointer;
// vertical lines take the full height, horizontal ones the full width.
class SharedHoverDivider : public QWidget {
  Q_OBJECT

 public:
  explicit SharedHoverDivider(Qt::Orientation axis, QWidget* parent = nullptr);
  bool isHovering() const { return fade_->hovering(); }
  QColor currentColor() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  HoverFade* fade_;
};

}  // namespace orvel
