#pragma once
// The small form in which a table tab's row filter is built from rows of column,
// operator and value. "Apply Filter" hands the WHERE condition text (without WHERE) to
// the caller, "Clear" the empty text; any other way of closing calls nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "OrvelCore/FilterBuilder.h"

class QVBoxLayout;

namespace orvel {

class FilterBuilderPopover : public QWidget {
  Q_OBJECT

 public:
  FilterBuilderPopover(std::vector<std::string> columns, std::shared_ptr<const SQLDialect> dialect,
                       std::function<void(const std::string&)> onApply, QWidget* parent = nullptr);

  // "=", "≠", ">", "≥", "<", "≤", "contains", "starts with", "is null", "is not null".
  static QString label(FilterBuilder::Operator op);

  const std::vector<FilterBuilder::Condition>& conditions() const { return conditions_; }
  // Shows these conditions (the filter in force) for editing; none keeps one fresh row.
  void setConditions(std::vector<FilterBuilder::Condition> conditions);
  // Shows the popover under `anchor`.
  void popUp(QWidget* anchor);

  void addCondition();
  void removeCondition(const Uuid& id);
  void applyFilter();
  void clearFilter();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void finish(const std::string& text);
  FilterBuilder::Condition freshCondition() const;
  void rebuildRows();
  QWidget* makeRow(std::size_t index);
  FilterBuilder::Condition* condition(const Uuid& id);

  std::vector<std::string> columns_;
  std::shared_ptr<const SQLDialect> dialect_;
  std::function<void(const std::string&)> onApply_;
  std::vector<FilterBuilder::Condition> conditions_;
  QVBoxLayout* rows_;
};

}  // namespace orvel
