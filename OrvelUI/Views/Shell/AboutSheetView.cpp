/*
 * Builds the About sheet once, in the constructor, from the fixed texts below and the application
 * object's version property. Small helpers make the labels, link-like buttons, bullet rows and
 * headed sections; the constructor stacks them as header, body and footer and sizes the frame
 * last, when the layout can tell how tall the wrapped texts are. Clicks leave through two
 * callables: the update action passed in, and `openURL`, which is read at click time, so a
 * replacement set after construction takes effect.
 */
#include "OrvelUI/Views/Shell/AboutSheetView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

// One row of the Links section: `label` is translated, `text` is shown as it stands, and `address`
// is parsed only when the row is clicked.
struct Link {
  const char* label;
  const char* text;
  const char* address;
};

// The maker's texts.
constexpr const char* tagline = "A fast, native client for SQL, document, search, vector and key-value stores";
constexpr const char* descriptionLines[] = {
    "Browse schemas, run queries and edit data across many database engines.",
    "Tunnel through SSH, verify TLS and keep secrets in the system keyring.",
    "Ask the built-in assistant about your schema and your queries.",
};
// `text` and `address` are kept apart because the click handler needs a scheme: the support row
// shows a bare mail address but opens a `mailto:` one.
constexpr Link links[] = {
    {"Website:", "dizuvad.example", "https://dizuvad.example/"},
    {"Support:", "support@dizuvad.example", "mailto:support@dizuvad.example"},
    {"Community:", "chat.dizuvad.example", "https://chat.dizuvad.example/"},
};
// Spelled as UTF-8 bytes, like the bullet, so both must be read with `QString::fromUtf8`.
constexpr const char* notice = "\xC2\xA9 DizuvAD contributors";
constexpr const char* bullet = "\xE2\x80\xA2";

// The width is final; the height is only the lower bound the constructor passes to `std::max`.
constexpr int sheetWidth = 450;
constexpr int sheetHeight = 452;

// Returns the colour as it is at the call. Labels painted with it do not follow a later palette
// change.
QColor secondary(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }

// The sheet's sizes are the design's points, one pixel each: in typographic points (a third
// larger at 96 dots per inch) its texts would not fit its fixed frame and would overlap.
QFont sheetFont(qreal size, QFont::Weight weight) {
  // The pixel size set next replaces the point size the typeface came with; weight and family
  // stay.
  QFont font = OrvelTheme::Typeface::ui(size, weight);
  font.setPixelSize(qRound(size));
  return font;
}

// Plain text is forced because QLabel otherwise guesses the format: a version or translation that
// looks like markup would be rendered instead of shown.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setFont(sheetFont(size, weight));
  l->setTextFormat(Qt::PlainText);
  return l;
}

// Sets both roles because labels draw with WindowText and buttons with ButtonText. Starting from
// the widget's own palette leaves its other roles alone.
void setColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, color);
  palette.setColor(QPalette::ButtonText, color);
  widget->setPalette(palette);
}

QPushButton* plainButton(const QString& title, QWidget* parent) {
  auto* button = new QPushButton(title, parent);
  button->setFlat(true);
  button->setFocusPolicy(Qt::NoFocus);
  // Push buttons in a QDialog are auto-default unless told otherwise; switching it off leaves
  // Return to the Close button.
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  button->setFont(sheetFont(12, QFont::Normal));
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: %1; }")
                            .arg(OrvelTheme::accent().resolve(parent).name()));
  return button;
}

// A bullet, a label in medium weight, then `value`.
QHBoxLayout* bulletRow(const QString& title, QWidget* value, QWidget* parent) {
  // Made without a parent; the layout it is added to takes it over, so a caller must pass the
  // result to `addLayout`.
  auto* row = new QHBoxLayout;
  row->setSpacing(6);
  auto* dot = label(QString::fromUtf8(bullet), 12, QFont::Normal, parent);
  setColor(dot, secondary(parent));
  row->addWidget(dot);
  row->addWidget(label(title, 12, QFont::Medium, parent));
  row->addWidget(value);
  // Takes the spare width, so that bullet, title and value stay together at the left.
  row->addStretch();
  return row;
}

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

// A section of the body: its heading, then its lines `spacing` points apart; the lines
// go into the returned layout.
QVBoxLayout* section(QVBoxLayout* body, const QString& heading, int spacing, QWidget* parent) {
  // Two nested layouts, because the gap under the heading is fixed at 6 while the gap between
  // lines varies: the description passes 3, the links 4.
  auto* stack = new QVBoxLayout;
  stack->setSpacing(6);
  stack->addWidget(label(heading, 13, QFont::Bold, parent));
  auto* lines = new QVBoxLayout;
  lines->setSpacing(spacing);
  stack->addLayout(lines);
  body->addLayout(stack);
  return lines;
}

}  // namespace

QString AboutSheetView::versionString(const std::optional<QVariantMap>& info) {
  // Gives none for a missing map, a missing key or a value of another type. The type is tested
  // first because `toString` would turn a number such as 87 into text.
  auto text = [&](const char* key) -> std::optional<QString> {
    if (!info) return std::nullopt;
    auto it = info->find(QLatin1String(key));
    if (it == info->end() || it->typeId() != QMetaType::QString) return std::nullopt;
    return it->toString();
  };
  auto version = text("CFBundleShortVersionString");
  auto build = text("CFBundleVersion");
  if (version && build) return *version + QStringLiteral(" (Build ") + *build + QStringLiteral(")");
  return L("Unknown");
}

std::optional<QVariantMap> AboutSheetView::mainBundleInfo() {
  if (!QCoreApplication::instance()) return std::nullopt;
  // An unset property comes back as an invalid QVariant, so the type test below covers both "not
  // set" and "set to something else".
  QVariant info = QCoreApplication::instance()->property("bundleInfo");
  if (info.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return info.toMap();
}

AboutSheetView::AboutSheetView(std::function<void()> checkForUpdates, QWidget* parent)
    : QDialog(parent), openURL([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  setObjectName("aboutSheet");
  setWindowTitle(L("About DizuvAD"));
  setFocusPolicy(Qt::NoFocus);

  auto* stack = new QVBoxLayout(this);
  stack->setSpacing(18);
  stack->setContentsMargins(24, 24, 24, 24);

  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  // Decides which logo is shown: the application's icon when it has one, else a text symbol.
  QIcon appIcon = QApplication::windowIcon();
  auto* logo = new QLabel(this);
  logo->setObjectName("aboutLogo");
  if (!appIcon.isNull()) {
    logo->setPixmap(appIcon.pixmap(64, 64));
    logo->setFixedSize(64, 64);
    auto* shadow = new QGraphicsDropShadowEffect(logo);
    // An opacity of 15%: 0.15 * 255 is 38.25, cut to an alpha of 38.
    shadow->setColor(QColor(0, 0, 0, static_cast<int>(0.15 * 255)));
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    logo->setGraphicsEffect(shadow);
  } else {
    // The cylinder symbol, 48 points, in the accent colour.
    logo->setText(QString::fromUtf8("\xE2\x9B\x81"));
    logo->setFont(sheetFont(48, QFont::Normal));
    setColor(logo, OrvelTheme::accent().resolve(this));
    logo->setProperty("symbol", QStringLiteral("cylinder.split.1x2.fill"));
  }
  header->addWidget(logo);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  titles->addWidget(label(QStringLiteral("DizuvAD"), 22, QFont::Bold, this));
  auto* taglineLabel = label(L(tagline), 12, QFont::Normal, this);
  taglineLabel->setWordWrap(true);
  setColor(taglineLabel, secondary(this));
  titles->addWidget(taglineLabel);
  // The stretch of 1 gives the titles all the width the logo leaves, and the tagline wraps within
  // it.
  header->addLayout(titles, 1);
  stack->addLayout(header);
  stack->addWidget(divider(this));

  auto* body = new QVBoxLayout;
  body->setSpacing(16);
  auto* information = section(body, L("DizuvAD Information"), 6, this);
  version_ = label(versionString(mainBundleInfo()), 12, QFont::Normal, this);
  version_->setObjectName("aboutVersion");
  setColor(version_, secondary(this));
  information->addLayout(bulletRow(L("Version:"), version_, this));
  checkForUpdates_ = plainButton(L("Check for Updates\xE2\x80\xA6"), this);
  checkForUpdates_->setObjectName("checkForUpdates");
  // The action is copied into the handler. It may be empty, and calling an empty `std::function`
  // throws, hence the test.
  connect(checkForUpdates_, &QPushButton::clicked, this, [checkForUpdates] {
    if (checkForUpdates) checkForUpdates();
  });
  information->addLayout(bulletRow(L("Updates:"), checkForUpdates_, this));

  auto* description = section(body, L("Description"), 3, this);
  for (const char* line : descriptionLines) {
    auto* l = label(L(line), 12, QFont::Normal, this);
    l->setWordWrap(true);
    setColor(l, secondary(this));
    description->addWidget(l);
  }
  auto* linkRows = section(body, L("Links"), 4, this);
  for (const auto& link : links) {
    auto* button = plainButton(QString::fromUtf8(link.text), this);
    button->setObjectName(QStringLiteral("aboutLink"));
    QString address = QString::fromUtf8(link.address);
    // `address` is captured by value since the loop's local is gone by the time of a click. Strict
    // parsing makes a malformed address invalid, and such an address, one without a scheme, or an
    // empty `openURL` makes the click do nothing.
    connect(button, &QPushButton::clicked, this, [this, address] {
      QUrl url(address, QUrl::StrictMode);
      if (url.isValid() && !url.scheme().isEmpty() && openURL) openURL(url);
    });
    linkRows->addLayout(bulletRow(L(link.label), button, this));
  }
  stack->addLayout(body);
  // Absorbs the height left over when the texts need less than the minimum, keeping the footer at
  // the bottom.
  stack->addStretch();
  stack->addWidget(divider(this));

  auto* footer = new QHBoxLayout;
  auto* noticeLabel = label(QString::fromUtf8(notice), 10, QFont::Normal, this);
  QColor tertiary = secondary(this);
  // Replaces the colour's alpha rather than scaling it, so the notice is drawn at 60% whatever
  // alpha the palette colour had.
  tertiary.setAlphaF(0.6f);
  setColor(noticeLabel, tertiary);
  footer->addWidget(noticeLabel);
  footer->addStretch();
  close_ = new QPushButton(L("Close"), this);
  close_->setObjectName("aboutClose");
  close_->setFocusPolicy(Qt::NoFocus);
  // Return reaches the default button even though Close itself takes no keyboard focus.
  close_->setDefault(true);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  footer->addWidget(close_);
  stack->addLayout(footer);
  // 450 by 452 points, taller when the wrapped texts need more at that width (this
  // platform's fonts run larger): a fixed frame would squeeze them over one another.
  setFixedSize(sheetWidth, std::max(sheetHeight, stack->totalHeightForWidth(sheetWidth)));
}

}  // namespace orvel
