#pragma once
// The arithmetic of a resizable split of panes (SplitMath): shares of the space the
// dividers leave, cleaned up for a pane count, moved by a divider drag, and toggled by a
// double click on a divider. Pure.
#include <cstddef>
#include <vector>

namespace orvel {

class SplitMath {
 public:
  SplitMath() = delete;
  // Equal shares unless `shares` has `count` elements, none negative, summing above 0.001;
  // then each divided by the sum.
  static std::vector<double> normalized(const std::vector<double>& shares, int count);
  // After a double click on the divider behind `pane`: that pane shrinks to its minimum,
  // or, when already there, it and the next pane split their total equally.
  static std::vector<double> collapsed(std::vector<double> shares, int pane, double minFraction);
  // The shares during a drag of the divider behind `pane` by `translation` points, from
  // the shares at the drag's start; neither neighbour goes below its minimum.
  static std::vector<double> dragged(std::vector<double> base, int pane, double translation, double available,
                                     double minFraction);
  // The minimum share for `minExtent` points of `available`, at most 0.9.
  static double minFraction(double minExtent, double available);
  // The extent the panes share: the length less the dividers, at least 1.
  static double available(double length, int count, double dividerExtent);
};

}  // namespace orvel
