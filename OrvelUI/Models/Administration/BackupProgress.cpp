/*
 * Stores progress and signals each real change; update() sets the fraction before the label, so a
 * listener can see the new fraction beside the old label.
 */
#include "OrvelUI/Models/Administration/BackupProgress.h"

namespace orvel {

void BackupProgress::setFraction(std::optional<double> fraction) {
  if (fraction == fraction_) return;
  fraction_ = fraction;
  changed();
}

void BackupProgress::setLabel(std::optional<std::string> label) {
  if (label == label_) return;
  label_ = std::move(label);
  changed();
}

void BackupProgress::update(std::int64_t done, std::int64_t total, const std::string& label) {
  // Done 3 of total 4 gives 0.75; a total of 0 never reaches the division.
  setFraction(total < 1 ? std::nullopt : std::optional(static_cast<double>(done) / static_cast<double>(total)));
  setLabel(label.empty() ? std::nullopt : std::optional(label));
}

}  // namespace orvel
