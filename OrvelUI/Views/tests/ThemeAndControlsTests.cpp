// The design tokens and the shared controls' looks, drawn by real widgets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFontInfo>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {

using OrvelTheme::Appearance;

// Gives the widget a palette of its own, with text that contrasts: a lightness under 128 gets
// white, so 0x20 (32) does and 0xEE (238) gets black. Text and background must agree, since tokens
// are resolved from the widget.
QWidget* withWindowColor(QWidget* widget, QColor color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  palette.setColor(QPalette::WindowText, color.lightness() < 128 ? Qt::white : Qt::black);
  widget->setPalette(palette);
  return widget;
}

// Sends the events straight to the widget, so its state has changed when this returns and the real
// pointer plays no part.
void hover(QWidget* widget, bool inside) {
  if (inside) {
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &enter);
  } else {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
  }
}

TEST(ThemeTokens, ColoursHaveOneValuePerAppearance) {
  struct Case {
    // A reference will do because a token outlives the call that returns it; the last check of
    // this test compares the addresses.
    const OrvelTheme::DynamicColor& token;
    unsigned light;
    unsigned dark;
  };
  const Case cases[] = {
      {OrvelTheme::canvas(), 0xF5F5F7, 0x1E1E1E},
      {OrvelTheme::accent(), 0x007AFF, 0x0A84FF},
      {OrvelTheme::bento(), 0xF2F2F5, 0x1F1F22},
  };
  for (const auto& c : cases) {
    // `fromRgb` ignores the top byte and makes the colour opaque, so six hex digits are enough.
    EXPECT_EQ(c.token.resolve(Appearance::light), QColor::fromRgb(c.light));
    EXPECT_EQ(c.token.resolve(Appearance::dark), QColor::fromRgb(c.dark));
    EXPECT_EQ(c.token.resolve(Appearance::dark).alpha(), 255);
  }
  // Both accents share the blue byte 0xFF.
  EXPECT_EQ(OrvelTheme::accent().resolve(Appearance::light).blue(), 255);
  EXPECT_EQ(OrvelTheme::accent().resolve(Appearance::dark).blue(), 255);
  // The same token is the same object at every read.
  EXPECT_EQ(&OrvelTheme::canvas(), &OrvelTheme::canvas());
}

// Both widgets live in one application and differ only in their palettes, so the appearance must
// come from the widget asked about and not from a setting for the whole application.
TEST(ThemeTokens, AWindowForcedToDarkDrawsTheDarkValues) {
  QWidget light;
  QWidget dark;
  withWindowColor(&light, QColor(0xEE, 0xEE, 0xEE));
  withWindowColor(&dark, QColor(0x20, 0x20, 0x20));
  EXPECT_EQ(OrvelTheme::appearance(&light), Appearance::light);
  EXPECT_EQ(OrvelTheme::appearance(&dark), Appearance::dark);
  EXPECT_EQ(OrvelTheme::canvas().resolve(&light), QColor::fromRgb(0xF5F5F7));
  EXPECT_EQ(OrvelTheme::canvas().resolve(&dark), QColor::fromRgb(0x1E1E1E));
  // The hover fill is the primary colour at 6 %: dark on light, light on dark.
  EXPECT_EQ(OrvelTheme::hover(&light).rgb() & 0xFFFFFF, 0x000000u);
  // The mask drops the alpha byte, which `rgb` fills with 0xFF, and leaves red, green and blue.
  EXPECT_EQ(OrvelTheme::hover(&dark).rgb() & 0xFFFFFF, 0xFFFFFFu);
  // The tolerance leaves room for rounding: in 8 bits the nearest alpha is 15 of 255, or 0.0588.
  EXPECT_NEAR(OrvelTheme::hover(&dark).alphaF(), 0.06, 0.005);
}

TEST(ThemeTokens, SizesMotionAndFonts) {
  EXPECT_EQ((std::vector<qreal>{OrvelTheme::Space::xs, OrvelTheme::Space::sm, OrvelTheme::Space::md,
                                OrvelTheme::Space::lg, OrvelTheme::Space::xl}),
            (std::vector<qreal>{4, 8, 12, 16, 24}));
  EXPECT_EQ(OrvelTheme::Radius::control, 6);
  EXPECT_EQ(OrvelTheme::Radius::bento, 8);
  EXPECT_EQ(OrvelTheme::Metric::control, 24);
  EXPECT_EQ(OrvelTheme::Metric::splitHeader, 28);
  EXPECT_EQ(OrvelTheme::Metric::hairline, 1);
  EXPECT_EQ(OrvelTheme::Motion::hover.durationMilliseconds, 180);
  EXPECT_EQ(OrvelTheme::Motion::hover.curve, QEasingCurve::InOutQuad);

  QFont mono = OrvelTheme::Typeface::mono(12);
  EXPECT_EQ(mono.pointSizeF(), 12);
  EXPECT_EQ(mono.weight(), QFont::Normal);
  // `QFontInfo` describes the font the machine really uses, which can differ from the family asked
  // for, so this catches a silent substitution by a proportional font.
  EXPECT_TRUE(QFontInfo(mono).fixedPitch()) << QFontInfo(mono).family().toStdString();
  EXPECT_EQ(QFontInfo(mono).family(), QFontInfo(OrvelTheme::Typeface::fixedPitch()).family());
  QFont ui = OrvelTheme::Typeface::ui(13, QFont::Medium);
  EXPECT_EQ(ui.pointSizeF(), 13);
  EXPECT_EQ(ui.weight(), QFont::Medium);
  EXPECT_EQ(OrvelTheme::Typeface::sidebarRow().pointSizeF(), 12);
  EXPECT_EQ(OrvelTheme::Typeface::sidebarSection().pointSizeF(), 11);
  EXPECT_EQ(OrvelTheme::Typeface::sidebarSection().weight(), QFont::DemiBold);
}

// The fixed-pitch family is chosen from what a machine has: the system fixed font when it
// is fixed pitch, else a known family, else any installed one that is.
TEST(ThemeTokens, ChoosesAFixedPitchFamilyFromWhatIsInstalled) {
  // The families the callback calls fixed pitch. "Noto Sans Mono" is left out on purpose, so
  // despite its name it must never be chosen.
  const QStringList fixed{"DejaVu Sans Mono", "Liberation Mono", "Terminus"};
  auto isFixed = [&](const QString& family) { return fixed.contains(family); };
  struct Case {
    QString system;
    bool systemFixed;
    QStringList installed;
    QString chosen;
  };
  // In order: the system font wins on its flag alone, as the callback does not know "Hack"; DejaVu
  // beats Liberation though listed after it, so the order of preference is not that of
  // installation; Liberation is next; "Terminus" is found through the callback; with nothing fixed
  // the answer is empty.
  const Case cases[] = {
      {"Hack", true, {"Hack", "DejaVu Sans Mono"}, "Hack"},
      {"Noto Sans Mono", false, {"Noto Sans Mono", "Liberation Mono", "DejaVu Sans Mono"}, "DejaVu Sans Mono"},
      {"Noto Sans Mono", false, {"Noto Sans Mono", "Liberation Mono"}, "Liberation Mono"},
      {"Noto Sans Mono", false, {"Cantarell", "Terminus", "Noto Sans Mono"}, "Terminus"},
      {"Noto Sans Mono", false, {"Cantarell", "Noto Sans Mono"}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OrvelTheme::Typeface::chooseFixedPitchFamily(c.system, c.systemFixed, c.installed, isFixed), c.chosen)
        << c.system.toStdString() << " " << c.installed.join(",").toStdString();
}

TEST(SharedControls, ButtonLooksByState) {
  struct Case {
    bool enabled, hovering, pressed;
    ControlLook icon;
    ControlLook compact;
    ControlLook prominent;
  };
  using F = ControlFill;
  // Hovering changes the fill, while pressing or disabling sets the opacity. A press without
  // hovering gives the icon and compact buttons the hover fill but leaves the prominent one at its
  // plain accent.
  const Case cases[] = {
      {true, false, false, {F::clear, 1}, {F::clear, 1}, {F::accent, 1}},
      {true, true, false, {F::hover, 1}, {F::hover, 1}, {F::accentHovered, 1}},
      {true, false, true, {F::hover, 0.7}, {F::hover, 0.85}, {F::accent, 0.85}},
      {false, false, false, {F::clear, 0.3}, {F::clear, 0.4}, {F::accent, 0.4}},
      // A disabled compact button still draws the hover fill; the icon button does not.
      {false, true, false, {F::clear, 0.3}, {F::hover, 0.4}, {F::accentHovered, 0.4}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ((IconButtonStyle{13, false, false}.look(c.enabled, c.hovering, c.pressed)), c.icon);
    EXPECT_EQ((CompactButtonStyle{false}.look(c.enabled, c.hovering, c.pressed)), c.compact);
    EXPECT_EQ((CompactButtonStyle{true}.look(c.enabled, c.hovering, c.pressed)), c.prominent);
    // An active icon button keeps its accent fill in every state.
    auto active = IconButtonStyle{13, false, true}.look(c.enabled, c.hovering, c.pressed);
    EXPECT_EQ(active.fill, F::accentActive);
    // Being active replaces the fill only: a disabled active button is still dimmed to 0.3.
    EXPECT_EQ(active.opacity, c.icon.opacity);
  }
}

TEST(SharedControls, IconButtonSizeFollowsItsLabel) {
  SharedIconButton plain("plus", "Add", IconButtonStyle{11, false, false});
  // Without a label the text "Add" serves as the tooltip only and takes no room in the button.
  EXPECT_EQ(plain.sizeHint(), QSize(24, 20));
  EXPECT_EQ(plain.toolTip(), "Add");
  SharedIconButton labelled("plus", "Add something", IconButtonStyle{11, true, false});
  EXPECT_GT(labelled.sizeHint().width(), 24 + 12);
  EXPECT_EQ(labelled.sizeHint().height(), 20);
  SharedCompactButton compact("Apply", CompactButtonStyle{true});
  EXPECT_EQ(compact.sizeHint().height(), 24);
  // The width is the text's advance in the button's own font plus 24 pixels in all, so it follows
  // the font in use.
  EXPECT_EQ(compact.sizeHint().width(), compact.fontMetrics().horizontalAdvance("Apply") + 24);
}

TEST(SharedControls, PointerTrackingOfButtonsHighlightsAndDividers) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* button = new SharedIconButton("plus", "Add", IconButtonStyle{13, false, false}, &host);
  auto* divider = new SharedHoverDivider(Qt::Horizontal, &host);
  auto* vertical = new SharedHoverDivider(Qt::Vertical, &host);
  auto* plainWidget = new QWidget(&host);
  auto* highlight = HoverHighlight::install(plainWidget, 4);
  for (auto* w : std::initializer_list<QWidget*>{button, divider, vertical, plainWidget}) layout->addWidget(w);
  host.resize(300, 200);
  // Showing the host runs its layout, so the sizes below can be read at once.
  host.show();
  EXPECT_EQ(divider->height(), 1);
  // The divider fills the row between the layout's margins; the hint of its thickness applies
  // across it only.
  EXPECT_EQ(divider->width(), host.contentsRect().width() - layout->contentsMargins().left() -
                                  layout->contentsMargins().right());
  EXPECT_EQ(vertical->width(), 1);

  EXPECT_EQ(button->currentLook().fill, ControlFill::clear);
  EXPECT_EQ(divider->currentColor(), OrvelTheme::hairline(divider));
  // The vertical divider is left out: it is here for its width alone.
  for (auto* w : std::initializer_list<QWidget*>{button, divider, plainWidget}) hover(w, true);
  EXPECT_EQ(button->currentLook().fill, ControlFill::hover);
  EXPECT_EQ(divider->currentColor(), OrvelTheme::accent().resolve(divider));
  EXPECT_TRUE(highlight->hovering());
  button->setEnabled(false);
  // Disabled while the pointer is still inside: the hover fill goes at once, without waiting for a
  // leave event.
  EXPECT_EQ(button->currentLook(), (ControlLook{ControlFill::clear, 0.3}));
  for (auto* w : std::initializer_list<QWidget*>{button, divider, plainWidget}) hover(w, false);
  EXPECT_FALSE(highlight->hovering());
  EXPECT_EQ(divider->currentColor(), OrvelTheme::hairline(divider));
}

}  // namespace
}  // namespace orvel

#include <QTranslator>

#include "OrvelUI/Views/Common/Localized.h"

namespace {

// Stands in for an installed catalogue.
class GermanCatalogue : public QTranslator {
 public:
  // A translator with no file loaded reports itself empty, and `installTranslator` then returns
  // false and announces no language change. This one has texts without a file, so it must say
  // otherwise.
  bool isEmpty() const override { return false; }
  // Only the source text is compared; the context and the plural count are ignored.
  QString translate(const char*, const char* source, const char*, int) const override {
    if (QString::fromUtf8(source) == "History") return QStringLiteral("Verlauf");
    if (QString::fromUtf8(source) == "%lld rows") return QStringLiteral("%lld Zeilen");
    // A null string means "not found", which makes Qt fall back to the source text. That is how
    // "Saved Queries" stays English.
    return {};
  }
};

TEST(Localized, LooksTextsUpInAnInstalledCatalogueElseShowsEnglish) {
  EXPECT_EQ(orvel::L("History"), "History");
  GermanCatalogue german;
  QCoreApplication::installTranslator(&german);
  EXPECT_EQ(orvel::L("History"), "Verlauf");
  // The lookup uses the pattern with its placeholder, and the number goes into the translated text
  // afterwards. Formatting first would look up "3 rows", which no catalogue has.
  EXPECT_EQ(orvel::L("%lld rows", 3), "3 Zeilen");
  EXPECT_EQ(orvel::L("Saved Queries"), "Saved Queries");  // not in the catalogue
  // The catalogue is a local object and the application outlives it, so it is taken out here. The
  // check after it shows that the German text was not kept from the earlier lookup.
  QCoreApplication::removeTranslator(&german);
  EXPECT_EQ(orvel::L("History"), "History");
}

}  // namespace
