#include "OrvelDriverKit/SQLSessionMode.h"

namespace orvel {

std::optional<long> versionCommentNumber(const char* versionText) {
  if (!versionText) return std::nullopt;
  // major.minor.patch, each part a run of digits; minor and patch take two digits each.
  long parts[3] = {0, 0, 0};
  const char* p = versionText;
  for (int k = 0; k < 3; ++k) {
    if (*p < '0' || *p > '9') return std::nullopt;
    long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + (*p - '0');
      if (value > 9999) return std::nullopt;
    }
    parts[k] = value;
    if (k < 2) {
      if (*p != '.') return std::nullopt;
      ++p;
    }
  }
  if (parts[1] > 99 || parts[2] > 99) return std::nullopt;
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

}  // namespace orvel
