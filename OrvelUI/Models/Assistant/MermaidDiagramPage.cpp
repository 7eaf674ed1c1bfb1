/*
 * Builds the HTML page that draws a diagram and interprets what the page reports back. html()
 * joins styles, the escaped diagram text and the scripts in an order the scripts depend on. The
 * page then talks to the host through console lines made by post(), which parseMessage() decodes,
 * while the host changes the zoom of a live page by running the text from setZoomScript(). The
 * message marker and the two message names are written in the scripts and read in parseMessage(),
 * so they must change together.
 */
#include "OrvelUI/Models/Assistant/MermaidDiagramPage.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace orvel {

namespace {

// Fixed mode: the drawing keeps its natural scale; the block follows its height.
constexpr std::string_view fixedZoomScript = R"JS(
window.mermaidSetZoom = function (z) {
  zoomLevel = z;
  if (el) el.style.transform = 'scale(' + z + ')';
};
)JS";

// Zoomable mode: drag pans, middle-drag and pinch zoom, the wheel pans; the page never
// scrolls by itself. Every zoom the page makes itself is told to the host.
constexpr std::string_view zoomableZoomScript = R"JS(
var panX = 0, panY = 0, lastX = 0, lastY = 0, panning = false, zoomDragging = false;
var minZoom = 0.1, maxZoom = 5.0;
// A view shown before it is laid out may load with no room at all; fitting then would
// shrink the drawing to the least zoom. The fit waits for the first size with room, unless
// the user zooms or pans first.
var fitWaiting = false, roomToFit = 80;
function clampZoom(z) { return Math.min(maxZoom, Math.max(minZoom, z)); }
function applyTransform() {
  if (el) el.style.transform = 'translate(-50%, -50%) translate(' + panX + 'px, ' + panY + 'px) scale(' + zoomLevel + ')';
}
function notifyZoomChanged() { post('zoomChanged', zoomLevel); }
document.body.addEventListener('mousedown', function (e) {
  fitWaiting = false;
  lastX = e.clientX; lastY = e.clientY;
  if (e.button === 1) { zoomDragging = true; e.preventDefault(); }
  else { panning = true; document.body.style.cursor = 'grabbing'; }
});
window.addEventListener('mousemove', function (e) {
  if (panning) { panX += e.clientX - lastX; panY += e.clientY - lastY; applyTransform(); }
  else if (zoomDragging) {
    var dy = lastY - e.clientY;
    zoomLevel = clampZoom(zoomLevel + dy * 0.01); applyTransform(); notifyZoomChanged();
  }
  lastX = e.clientX; lastY = e.clientY;
});
window.addEventListener('mouseup', function () {
  panning = false; zoomDragging = false; document.body.style.cursor = 'grab';
});
document.body.addEventListener('wheel', function (e) {
  e.preventDefault();
  fitWaiting = false;
  if (e.ctrlKey) { zoomLevel = clampZoom(zoomLevel - e.deltaY * 0.01); applyTransform(); notifyZoomChanged(); }
  else { panX -= e.deltaX; panY -= e.deltaY; applyTransform(); }
}, { passive: false });
window.mermaidSetZoom = function (z) {
  if (z !== zoomLevel) fitWaiting = false;
  zoomLevel = z; applyTransform();
};
// The library sizes the drawing to its container's width, and the centred container gets
// only half the page: the drawing is set to its own size, so that zoom 1 is its natural
// scale and the fit measures the drawing rather than the page.
function naturalSize(svg) {
  var box = svg.viewBox && svg.viewBox.baseVal;
  if (!box || !(box.width > 0 && box.height > 0)) return null;
  svg.style.width = box.width + 'px';
  svg.style.height = box.height + 'px';
  return box;
}
function fitToView() {
  var svg = el ? el.querySelector('svg') : null;
  if (!svg) return;
  var box = naturalSize(svg);
  if (window.innerWidth <= roomToFit || window.innerHeight <= roomToFit) { fitWaiting = true; return; }
  fitWaiting = false;
  if (box) {
    var fit = Math.max(minZoom, Math.min(1, (window.innerWidth - 40) / box.width, (window.innerHeight - 40) / box.height));
    if (fit < 1) { zoomLevel = fit; applyTransform(); notifyZoomChanged(); }
  }
}
window.addEventListener('resize', function () { if (fitWaiting) fitToView(); });
)JS";

// The height follows every resize of the body: the view may load before it has its
// real width, and the first drawing is then measured against the wrong page.
constexpr std::string_view heightScript = R"JS(
function reportHeight() { post('sizeChanged', Math.ceil(document.body.scrollHeight) + 4); }
new ResizeObserver(function () { reportHeight(); }).observe(document.body);
)JS";

// A rejected text replaces the page with the library's message, inserted as text.
constexpr std::string_view runScript = R"JS(
(async function () {
  try {
    await mermaid.run();
  } catch (e) {
    var box = document.createElement('div');
    box.className = 'err';
    box.textContent = (e && e.message) ? e.message : String(e);
    document.body.replaceChildren(box);
  }
  %FIT%
  if (window.mermaidSetZoom) window.mermaidSetZoom(zoomLevel);
  reportHeight();
})();
)JS";

// The search resumes behind the inserted text, so a replacement may contain what it replaces, as
// "&amp;" contains "&". The searched text must not be empty, or the loop would never end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// The ampersand has to go first: done last, it would turn the "&lt;" made from "<" into
// "&amp;lt;". The text "A-->B" becomes "A--&gt;B".
std::string MermaidDiagramPage::escapedSource(std::string_view source) {
  std::string text(source);
  text = replaced(std::move(text), "&", "&amp;");
  text = replaced(std::move(text), "<", "&lt;");
  return replaced(std::move(text), ">", "&gt;");
}

// std::to_chars ignores the locale, so the decimal separator is a point, as JavaScript needs.
std::string MermaidDiagramPage::zoomLiteral(double zoom) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, zoom);
  std::string text(buffer, ec == std::errc() ? end : buffer);
  // A whole number such as "2" becomes "2.0". Text with a point or an exponent is left alone, and
  // the "n" does the same for "inf" and "nan".
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

// The guard before the call makes the script do nothing on a page that has not defined the
// function yet.
std::string MermaidDiagramPage::setZoomScript(double zoom) {
  return "window.mermaidSetZoom && window.mermaidSetZoom(" + zoomLiteral(zoom) + ")";
}

// The two modes differ in layout as well as script. The fixed page lets the drawing set its
// height, while the zoomable one fills the view and places the drawing absolutely so that it can
// be moved and scaled.
std::string MermaidDiagramPage::html(std::string_view source, bool isDark, bool zoomable, double zoom) {
  std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>";
  page += "html,body { margin:0; padding:8px; background:transparent; ";
  page += zoomable ? "overflow:hidden; height:100%; cursor:grab; " : "overflow:hidden; ";
  page += "font-family:-apple-system,system-ui,sans-serif; }\n";
  page += ".mermaid { ";
  // Top and left put only the container's corner at the middle of the page. The translate(-50%,
  // -50%) in applyTransform() completes the centring, so the transform must be applied at least
  // once even at zoom 1.
  page += zoomable ? "position:absolute; top:50%; left:50%; " : "display:flex; justify-content:center; ";
  page += "transform-origin:center center; }\n";
  // An inline max-width on the drawing would cap the width that naturalSize() sets, and a style
  // sheet overrides an inline style only with !important.
  if (zoomable) page += ".mermaid svg { max-width: none !important; }\n";
  page += ".err { color:#e5534b; font:12px/1.4 ui-monospace,monospace; white-space:pre-wrap; }\n";
  // The container comes before the script because the script looks it up as soon as it runs.
  page += "</style></head><body><div class=\"mermaid\">";
  page += escapedSource(source);
  page += "</div><script>\n";
  // The doubled braces are fmt's escape for single ones. A zoom of 1.25 is logged as
  // "orvel-mermaid:zoomChanged:1.25".
  page += fmt::format("function post(name, value) {{ console.log('{}' + name + ':' + value); }}\n", messageMarker);
  // Both variables are shared by the scripts that follow, which read them without declaring them.
  page += "var zoomLevel = " + zoomLiteral(zoom) + ";\nvar el = document.querySelector('.mermaid');\n";
  // The zoomable script also defines fitToView(), which only shrinks. A 1600 by 400 drawing in an
  // 840 by 640 window gets min(1, 800 / 1600, 600 / 400) = 0.5, and the host is told of it.
  page += zoomable ? zoomableZoomScript : fixedZoomScript;
  page += heightScript;
  // Automatic start is off so that the run script alone starts the drawing and can catch its
  // errors, fit the result and report the height afterwards.
  page += fmt::format("mermaid.initialize({{ startOnLoad: false, theme: '{}', securityLevel: 'strict' }});\n",
                      isDark ? "dark" : "default");
  // The fit runs after the drawing exists, since it measures the svg. The mermaidSetZoom() call
  // behind it passes the current zoom, which applies the transform without cancelling a fit that
  // still waits for room. In fixed mode the placeholder becomes empty and that call applies the
  // starting zoom.
  page += replaced(std::string(runScript), "%FIT%", zoomable ? "fitToView();" : "");
  page += "</script></body></html>";
  return page;
}

// Splits at the first colon after the marker, so "orvel-mermaid:sizeChanged:120" gives the name
// "sizeChanged" and the value 120.
std::optional<MermaidDiagramPage::Message> MermaidDiagramPage::parseMessage(std::string_view line) {
  if (!line.starts_with(messageMarker)) return std::nullopt;
  line.remove_prefix(messageMarker.size());
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto name = line.substr(0, colon);
  auto number = line.substr(colon + 1);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The number must use up the rest of the line, so "12px" is refused. The finite check is needed
  // because std::from_chars also accepts "inf" and "nan".
  if (number.empty() || ec != std::errc() || end != number.data() + number.size() || !std::isfinite(value))
    return std::nullopt;
  if (name == "sizeChanged") return Message{Message::Name::sizeChanged, value};
  if (name == "zoomChanged") return Message{Message::Name::zoomChanged, value};
  return std::nullopt;
}

double MermaidDiagramPage::viewHeight(double reported) { return reported <= 24 ? 24 : reported; }

// Clamping returns the bound itself, so canZoomIn() and canZoomOut() turn false exactly there.
// From 4.5 a step gives 5.625, cut to 5.0; the step back then leads to 4.0, not 4.5.
double MermaidZoom::zoomedIn(double zoom) { return std::min(zoom * step, maximum); }
double MermaidZoom::zoomedOut(double zoom) { return std::max(zoom / step, minimum); }

// A zoom of 1.5625 is 156.25 and reads "156%"; 0.125 is 12.5 and reads "13%".
std::string MermaidZoom::readout(double zoom) { return std::to_string(static_cast<long long>(std::round(zoom * 100))) + "%"; }

}  // namespace orvel
