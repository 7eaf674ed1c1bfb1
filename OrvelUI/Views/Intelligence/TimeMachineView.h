#pragma once
// The time machine tool tab: the recorded snapshots of the schema graph, newest first,
// and for the one chosen what was added or removed since the snapshot before it,
// grouped by table.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelGraph/TimeMachine.h"
#include "OrvelStore/GraphRecords.h"
#include "OrvelUI/Views/Intelligence/ListDetailFrame.h"


namespace orvel {

class TimeMachineView : public ListDetailFrame {
  Q_OBJECT

 public:
  struct Operations {
    std::function<std::vector<GraphSnapshotRecord>()> snapshots;
    std::function<std::vector<TimelineChange>(StoreDate from, StoreDate to)> changes;
    std::function<void(const std::string&)> onReveal;
    std::function<void()> onClose;
  };
  explicit TimeMachineView(Operations operations, QWidget* parent = nullptr);

  QListWidget* snapshotList() const { return list(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showDetail();

  Operations ops_;
  std::vector<GraphSnapshotRecord> snapshots_;
  std::optional<Uuid> selectedID_;
};

}  // namespace orvel
