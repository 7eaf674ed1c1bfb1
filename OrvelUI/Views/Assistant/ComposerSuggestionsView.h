#pragma once
// The list a composer palette shows above the prompt field: one row per entry with an
// optional symbol, a title and a quieter detail, and one highlighted row. The composer
// owns the highlight and the choice; a click reports the row. Used for slash commands and
// for mentions alike.
#include <QListWidget>
#include <functional>
#include <string>
#include <vector>

namespace orvel {

class ComposerSuggestionsView : public QListWidget {
  Q_OBJECT
 public:
  struct Row {
    QString symbol;  // empty: none
    QString title;
    QString detail;
  };
  ComposerSuggestionsView(const QString& objectName, QWidget* parent = nullptr);
  // Shows the rows with `selected` highlighted (none when out of range); hidden when empty.
  void present(const std::vector<Row>& rows, int selected);
  std::function<void(int row)> onSelect;
};

}  // namespace orvel
