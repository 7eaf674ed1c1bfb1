#pragma once
// The page that draws one Mermaid diagram: the document text (styles, the diagram text,
// the page script), the call that changes the zoom of a live page, and the messages the
// page sends back ("sizeChanged" with its height, "zoomChanged" with its zoom). The
// library itself is not part of the text; the web view adds it to the page before the
// page's own scripts run. Plain text building, shared by the inline block and the tab.
#include <optional>
#include <string>
#include <string_view>

namespace orvel {

struct MermaidDiagramPage {
  // How the page posts a message: one console line starting with this marker, then
  // "<name>:<number>".
  static constexpr std::string_view messageMarker = "orvel-mermaid:";

  struct Message {
    enum class Name { sizeChanged, zoomChanged };
    Name name;
    double value;
  };

  static std::string html(std::string_view source, bool isDark, bool zoomable, double zoom);
  // "&", "<" and ">" as entities, in that order; nothing else changes.
  static std::string escapedSource(std::string_view source);
  // The shortest decimal text that reads back as the same double, "1.0" for 1.
  static std::string zoomLiteral(double zoom);
  static std::string setZoomScript(double zoom);
  // A console line of the page as a message; none for any other line or a non-number.
  static std::optional<Message> parseMessage(std::string_view line);
  // The height a view gives itself for a reported page height: never below 24 points.
  static double viewHeight(double reported);
};

// The diagram tab's zoom steps, bounds and read-out.
struct MermaidZoom {
  static constexpr double minimum = 0.1;
  static constexpr double maximum = 5.0;
  static constexpr double step = 1.25;

  static double zoomedIn(double zoom);
  static double zoomedOut(double zoom);
  static bool canZoomIn(double zoom) { return zoom < maximum; }
  static bool canZoomOut(double zoom) { return zoom > minimum; }
  static bool canReset(double zoom) { return zoom != 1.0; }
  // The nearest whole percent (halves away from zero) and a percent sign: "125%".
  static std::string readout(double zoom);
};

}  // namespace orvel
