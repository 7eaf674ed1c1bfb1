#pragma once
// The progress of one running backup or restore, shown by the view that started it:
// the share done (none while the size of the work is unknown) and what is being worked
// on. Reports arrive from the working thread and are handed to the main actor before
// they reach update(). Main actor only, but for the stop token, which the working thread
// reads: requestStop() asks the work to stop at its next statement.
#include <cstdint>
#include <optional>
#include <stop_token>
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

  void requestStop() { stop_.request_stop(); }
  bool stopRequested() const { return stop_.stop_requested(); }
  std::stop_token stopToken() const { return stop_.get_token(); }
  // A new run: a stop asked of the last one is forgotten.
  void restart() { stop_ = std::stop_source(); }

  // After a change of either field; an equal assignment is silent.
  Signal<> changed;

 private:
  std::stop_source stop_;
  std::optional<double> fraction_;
  std::optional<std::string> label_;
};

}  // namespace orvel
