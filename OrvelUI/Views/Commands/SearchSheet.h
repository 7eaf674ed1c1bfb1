#pragma once
// What the command palette and the go-to sheet share: a sheet with a search field over a
// list, driven from the keyboard without leaving the field (Down and Up move the highlight,
// Return chooses, Escape closes), and the highlight kept by the id of its item.
#include <QDialog>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QVBoxLayout;

namespace orvel {

class SearchSheet : public QDialog {
  Q_OBJECT

 public:
  struct Names {
    const char* sheet;
    const char* search;
  };
  SearchSheet(const QString& title, int width, const QString& placeholder, Names names, QWidget* parent = nullptr);

  std::optional<std::string> selectedID() const { return selectedID_; }

 protected:
  // The field and the line under it are laid out; the owner adds its body below.
  QVBoxLayout* sheetLayout() const { return layout_; }
  QLineEdit* searchField() const { return search_; }
  // A list for the body: at most 320 pixels tall, never focused (keys stay in the field).
  QListWidget* makeList(QWidget* parent, const char* name);

  virtual void moveHighlight(int step) = 0;
  virtual void choose() = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The item `step` places from the highlighted one, kept within the list; from before the
  // first item when nothing is highlighted.
  template <class Item>
  void stepHighlight(const std::vector<Item>& items, int step) {
    if (items.empty()) return;
    int at = step > 0 ? -1 : 0;
    for (std::size_t k = 0; k < items.size(); ++k)
      if (selectedID_ == items[k].id()) at = static_cast<int>(k);
    selectedID_ = items[static_cast<std::size_t>(std::clamp(at + step, 0, static_cast<int>(items.size()) - 1))].id();
  }
  // The highlighted item, or the first when the highlighted one has gone.
  template <class Item>
  const Item* highlighted(const std::vector<Item>& items) const {
    if (items.empty()) return nullptr;
    for (const auto& item : items)
      if (selectedID_ == item.id()) return &item;
    return &items.front();
  }

  std::optional<std::string> selectedID_;

 private:
  QVBoxLayout* layout_;
  QLineEdit* search_;
};

}  // namespace orvel
