// The diagram page's text, the zoom call, the page's messages and the tab's zoom steps.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Assistant/MermaidDiagramPage.h"

namespace orvel {
namespace {

using Page = MermaidDiagramPage;

// Escaping touches `&`, `<` and `>` and leaves quotes alone, because Mermaid labels need them and
// the text lands in element content, not in an attribute. Text that already looks escaped is
// escaped again: `&lt;` becomes `&amp;lt;`, so the diagram shows just what the source says.
TEST(MermaidDiagramPage, EscapesOnlyMarkupCharacters) {
  EXPECT_EQ(Page::escapedSource("a<b & c>d"), "a&lt;b &amp; c&gt;d");
  EXPECT_EQ(Page::escapedSource("A[\"it's\"] --> B"), "A[\"it's\"] --&gt; B");
  EXPECT_EQ(Page::escapedSource("&lt;"), "&amp;lt;");
  const auto page = Page::html("graph TD; A[\"<img src=x onerror=alert(1)>\"]-->B", false, false, 1.0);
  // The closing `</div>` is part of the search, so the source must sit in the element whole, with
  // nothing added around it.
  EXPECT_NE(page.find("<div class=\"mermaid\">graph TD; A[\"&lt;img src=x onerror=alert(1)&gt;\"]--&gt;B</div>"),
            std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
}

TEST(MermaidDiagramPage, ModesThemeAndStrictSecurity) {
  // Each row names one text that its mode must contain and one that it must not, so a page that
  // mixed both modes or both themes would fail.
  struct Case {
    bool dark, zoomable;
    const char* present;
    const char* absent;
  } cases[] = {
      {false, false, "theme: 'default', securityLevel: 'strict'", "fitToView();"},
      {true, false, "theme: 'dark', securityLevel: 'strict'", "max-width: none"},
      {false, true, "fitToView();\n  if (window.mermaidSetZoom)", "display:flex"},
      {true, true, ".mermaid svg { max-width: none !important; }", "theme: 'default'"},
  };
  for (const auto& c : cases) {
    const auto page = Page::html("graph TD; A-->B", c.dark, c.zoomable, 1.0);
    EXPECT_NE(page.find(c.present), std::string::npos) << c.present;
    EXPECT_EQ(page.find(c.absent), std::string::npos) << c.absent;
    EXPECT_NE(page.find("startOnLoad: false"), std::string::npos);
  }
  EXPECT_NE(Page::html("x", false, true, 2.0).find("var zoomLevel = 2.0;"), std::string::npos);
}

// The literal is pasted into JavaScript: whole numbers keep a `.0`, and 1.25 * 1.25 is written out
// in full as 1.5625. The `&&` makes the call do nothing while the page has not yet defined the
// function.
TEST(MermaidDiagramPage, ZoomLiteralAndCall) {
  EXPECT_EQ(Page::zoomLiteral(1.0), "1.0");
  EXPECT_EQ(Page::zoomLiteral(0.5), "0.5");
  EXPECT_EQ(Page::zoomLiteral(0.4625), "0.4625");
  EXPECT_EQ(Page::zoomLiteral(1.25 * 1.25), "1.5625");
  EXPECT_EQ(Page::setZoomScript(5.0), "window.mermaidSetZoom && window.mermaidSetZoom(5.0)");
}

TEST(MermaidDiagramPage, MessagesFromThePage) {
  auto size = Page::parseMessage("orvel-mermaid:sizeChanged:222");
  ASSERT_TRUE(size);
  EXPECT_EQ(size->name, Page::Message::Name::sizeChanged);
  EXPECT_EQ(size->value, 222);
  auto zoom = Page::parseMessage("orvel-mermaid:zoomChanged:0.37");
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->name, Page::Message::Name::zoomChanged);
  EXPECT_DOUBLE_EQ(zoom->value, 0.37);
  // A message counts only with the prefix, a known name and a value that is a number to its end,
  // so `3px` is refused rather than read as 3.
  for (const char* ignored : {"orvel-mermaid:sizeChanged:abc", "orvel-mermaid:other:3", "sizeChanged:3",
                              "orvel-mermaid:sizeChanged:", "orvel-mermaid:sizeChanged:3px", "a log line"})
    EXPECT_FALSE(Page::parseMessage(ignored)) << ignored;
  // Heights below 24 are raised to 24; 24 and above pass unchanged.
  EXPECT_EQ(Page::viewHeight(12), 24);
  EXPECT_EQ(Page::viewHeight(24), 24);
  EXPECT_EQ(Page::viewHeight(300), 300);
}

TEST(MermaidZoom, StepsClampAndReadOut) {
  double zoom = 1.0;
  std::vector<std::string> in;
  while (MermaidZoom::canZoomIn(zoom)) in.push_back(MermaidZoom::readout(zoom = MermaidZoom::zoomedIn(zoom)));
  // Each step multiplies by 1.25 and is then capped: the seventh gives about 4.77, the eighth
  // would give 5.96 and stops at 5.0, where canZoomIn turns false and ends the loop.
  EXPECT_EQ(in, (std::vector<std::string>{"125%", "156%", "195%", "244%", "305%", "381%", "477%", "500%"}));
  zoom = 1.0;
  std::vector<std::string> out;
  while (MermaidZoom::canZoomOut(zoom)) out.push_back(MermaidZoom::readout(zoom = MermaidZoom::zoomedOut(zoom)));
  // Going out divides by 1.25: the tenth step gives about 0.107, and the eleventh would give 0.086
  // but is held at 0.1.
  EXPECT_EQ(out, (std::vector<std::string>{"80%", "64%", "51%", "41%", "33%", "26%", "21%", "17%", "13%", "11%", "10%"}));
  zoom = MermaidZoom::zoomedIn(MermaidZoom::zoomedOut(1.0));
  // Compared exactly, since one step out and one in must land on 1.0 itself for the reset to count
  // as unneeded.
  EXPECT_EQ(zoom, 1.0);
  EXPECT_FALSE(MermaidZoom::canReset(zoom));
  EXPECT_EQ(MermaidZoom::readout(0.37), "37%");
  EXPECT_DOUBLE_EQ(MermaidZoom::zoomedIn(0.37), 0.4625);
  EXPECT_EQ(MermaidZoom::readout(0.4625), "46%");
}

}  // namespace
}  // namespace orvel
