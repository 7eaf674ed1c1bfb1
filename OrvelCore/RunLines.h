#pragma once
// The file line of each run an import has sent since its last flush, for naming the record
// a driver reports by its run. Kept as the places where a line does not follow the one
// before (a record that spans lines, a header skipped), so a load of a million one-line
// records holds a few bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {

class RunLines {
 public:
  void add(std::int64_t line) {
    if (count_ == 0 || line != last_ + 1) jumps_.push_back({count_, line});
    last_ = line;
    ++count_;
  }
  std::size_t size() const { return count_; }
  // How many places are held: what the lines cost.
  std::size_t jumps() const { return jumps_.size(); }
  void clear() {
    jumps_.clear();
    count_ = 0;
  }
  // The line of run `run`, counted from 0; 0 when no such run was sent.
  std::int64_t line(std::size_t run) const {
    if (run >= count_) return 0;
    const auto after = std::upper_bound(jumps_.begin(), jumps_.end(), run,
                                        [](std::size_t r, const Jump& jump) { return r < jump.run; });
    const Jump& from = *(after - 1);  // the first jump is run 0
    return from.line + static_cast<std::int64_t>(run - from.run);
  }

 private:
  struct Jump {
    std::size_t run;
    std::int64_t line;
  };
  std::vector<Jump> jumps_;
  std::size_t count_ = 0;
  std::int64_t last_ = 0;
};

}  // namespace orvel
