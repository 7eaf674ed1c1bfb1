/*
 * Turns pane sizes into shares of the available extent and moves share between two neighbouring
 * panes. Dragging and collapsing keep the sum of the pair, so the other panes stay put and the
 * total does not change.
 */
#include "OrvelUI/Models/Editor/EditorSplitMath.h"

#include <algorithm>
#include <numeric>

namespace orvel {

std::vector<double> SplitMath::normalized(const std::vector<double>& shares, int count) {
  if (count <= 0) return {};
  std::vector<double> equal(static_cast<std::size_t>(count), 1.0 / count);
  if (shares.size() != static_cast<std::size_t>(count)) return equal;
  double sum = std::accumulate(shares.begin(), shares.end(), 0.0);
  bool negative = std::any_of(shares.begin(), shares.end(), [](double s) { return s < 0; });
  if (sum <= 0.001 || negative) return equal;
  std::vector<double> out;
  for (double s : shares) out.push_back(s / sum);
  return out;
}

std::vector<double> SplitMath::collapsed(std::vector<double> shares, int pane, double minFraction) {
  if (pane < 0 || static_cast<std::size_t>(pane) + 1 >= shares.size()) return shares;
  auto i = static_cast<std::size_t>(pane);
  double a = shares[i], b = shares[i + 1];
  double half = (a + b) * 0.5;
  double lo = std::min(minFraction, half);
  // The 0.005 tolerance lets a pane count as collapsed despite rounding. With shares 0.5 and 0.5
  // and a minimum of 0.2, the first call gives 0.2 and 0.8, the next 0.5 and 0.5.
  if (a <= lo + 0.005) {
    shares[i] = half;
    shares[i + 1] = half;
  } else {
    shares[i] = lo;
    shares[i + 1] = a + b - lo;
  }
  return shares;
}

std::vector<double> SplitMath::dragged(std::vector<double> base, int pane, double translation, double available,
                                       double minFraction) {
  if (pane < 0 || static_cast<std::size_t>(pane) + 1 >= base.size()) return base;
  auto i = static_cast<std::size_t>(pane);
  double pair = base[i] + base[i + 1];
  double lo = std::min(pair * 0.5, minFraction);
  // From 0.5 and 0.5 with a minimum of 0.1, moving 100 of 400 points gives 0.75 and 0.25; moving
  // 300 would give 1.25 and stops at 0.9.
  double p = std::min(std::max(base[i] + translation / available, lo), pair - lo);
  base[i] = p;
  base[i + 1] = pair - p;
  return base;
}

double SplitMath::minFraction(double minExtent, double available) { return std::min(minExtent / available, 0.9); }

double SplitMath::available(double length, int count, double dividerExtent) {
  double value = length - dividerExtent * std::max(count - 1, 0);
  return value <= 1 ? 1 : value;
}

}  // namespace orvel
