#pragma once
// Images held in byte cells. Whether bytes are an image is told from their header alone;
// decoding is bounded (an image whose pixels would need more than the allocation limit is
// refused rather than allocated), and large values are decoded away from the main thread.
#include <QImage>
#include <functional>
#include <string_view>

class QObject;

namespace orvel::cellimage {

inline constexpr int allocationLimitMB = 256;
// Values above this size are decoded on a worker thread.
inline constexpr std::size_t inlineDecodeBytes = 1 << 20;

// From the header: a format Qt reads, and a size it can give.
bool looksLikeImage(std::string_view bytes);
// The image, or a null image when the bytes do not decode within the limit.
QImage decode(std::string_view bytes);
// Decodes once: at once for small values, else on a worker thread; `show` runs on the
// main thread, and not at all when `owner` is gone by then.
void decodeFor(QObject* owner, std::string_view bytes, std::function<void(QImage)> show);

}  // namespace orvel::cellimage
