#pragma once
// The progress of one running backup or restore, shown by the view that started it:
// the share done (none while the size of the work is unknown) and what is being worked
// on. Reports arrive from the working thread and are handed to the main actor before
// they reach update(). Main actor only.
#include <cstdint>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"

namespace orvel {

class BackupProgress {
 public:
  const std::optional<double>& fraction() const { return fraction_; }
  const std::optional<std::string>& label() const { return label_; }
  void setFraction(std::optional<double> fraction);
  void setLabel(std::optional<std::string> label);
  // fraction = done / total (none for a total below 1, not clamped); an empty label is none.
  void update(std::int64_t done, std::int64_t total, const std::string& label);

  // After a change of either field; an equal assignment is silent.
  Signal<> changed;

 private:
  std::optional<double> fraction_;
  std::optional<std::string> label_;
};

}  // namespace orvel
