// Build tool: renders the application's SVG icon to the PNG sizes of the hicolor theme,
// so the one drawing is the source of every size.
// Usage: dizuvad_render_icon ICON.svg OUTPUT_FOLDER SIZE...  (writes SIZExSIZE/apps/NAME.png)
#include <QFileInfo>
#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  auto arguments = QCoreApplication::arguments();
  if (arguments.size() < 4) {
    std::fputs("usage: dizuvad_render_icon ICON.svg OUTPUT_FOLDER SIZE...\n", stderr);
    return 2;
  }
  QSvgRenderer svg(arguments[1]);
  if (!svg.isValid()) {
    std::fprintf(stderr, "dizuvad_render_icon: %s is no valid SVG\n", qPrintable(arguments[1]));
    return 1;
  }
  const QString name = QFileInfo(arguments[1]).completeBaseName() + QStringLiteral(".png");
  for (qsizetype i = 3; i < arguments.size(); ++i) {
    bool ok = false;
    int size = arguments[i].toInt(&ok);
    if (!ok || size <= 0) {
      std::fprintf(stderr, "dizuvad_render_icon: %s is no size\n", qPrintable(arguments[i]));
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg.render(&painter);
    painter.end();
    QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments[2]).arg(size);
    if (!QDir().mkpath(folder) || !image.save(folder + QLatin1Char('/') + name)) {
      std::fprintf(stderr, "dizuvad_render_icon: cannot write %s\n", qPrintable(folder + QLatin1Char('/') + name));
      return 1;
    }
  }
  return 0;
}
