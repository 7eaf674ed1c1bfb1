#pragma once
// The graph explorer tool tab: the tables of the harvested schema graph and, for the one
// chosen, what it depends on, what depends on it, how far a change reaches, and which
// recent statements a change would touch.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelGraph/ImpactSimulator.h"
#include "OrvelUI/Models/Intelligence/TableGraphOverview.h"
#include "OrvelUI/Views/Intelligence/ListDetailFrame.h"


namespace orvel {

class GraphExplorerView : public ListDetailFrame {
  Q_OBJECT

 public:
  struct Operations {
    std::function<std::vector<std::string>()> tables;
    std::function<TableGraphOverview(const std::string&)> overview;
    std::function<std::optional<ImpactSimulator::Report>(const std::string&)> simulateImpact;
    std::function<void(const std::string&)> onReveal;
    std::function<void()> onClose;
  };
  explicit GraphExplorerView(Operations operations, QWidget* parent = nullptr);

  QListWidget* tableList() const { return list(); }
  void select(const std::string& table);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void showDetail();
  QWidget* group(const QString& title, const char* symbol, const std::vector<std::string>& names,
                 const QString& empty);
  QWidget* impactGroup(const std::string& table);

  Operations ops_;
  std::optional<std::string> selected_;
};

}  // namespace orvel
