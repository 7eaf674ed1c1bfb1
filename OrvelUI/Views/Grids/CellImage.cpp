/*
 * Recognises and decodes images in raw bytes with Qt's image reader. Decoding weighs the announced
 * size against the limit before any pixel is read, and the asynchronous path wraps that same
 * decode.
 */
#include "OrvelUI/Views/Grids/CellImage.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPointer>

#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"

namespace orvel::cellimage {
namespace {

QByteArray copyOf(std::string_view bytes) { return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())); }

}  // namespace

bool looksLikeImage(std::string_view bytes) {
  // Wraps the caller's memory without copying, so the bytes must stay alive until this returns.
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.canRead() && reader.size().isValid();
}

QImage decode(std::string_view bytes) {
  QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(allocationLimitMB);
  // At four bytes per pixel, 8192 x 8192 is exactly 256 MB and passes, while 8192 x 8193 is
  // refused. The product is taken in double because int could overflow.
  QSize size = reader.size();
  // Checked here too: not every image plug-in honours the reader's limit.
  if (!size.isValid() || static_cast<double>(size.width()) * size.height() * 4 > allocationLimitMB * 1024.0 * 1024.0)
    return {};
  return reader.read();
}

void decodeFor(QObject* owner, std::string_view bytes, std::function<void(QImage)> show) {
  if (bytes.size() <= inlineDecodeBytes) return show(decode(bytes));
  QPointer<QObject> guard(owner);
  // The worker owns a copy, since the caller's bytes may be gone before it runs.
  runDetached([data = copyOf(bytes), guard, show = std::move(show)] {
    QImage image = decode(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    MainActor::post([guard, show, image] {
      if (guard) show(image);
    });
  });
}

}  // namespace orvel::cellimage
