#pragma once
// The sheet that creates a collection, an index or a vector collection: its name and, for
// a vector store, the vector size and distance. It checks the input first, then hands the
// creation to the host and closes on success or shows the host's error in place.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "OrvelUI/Models/DataSource/NewCollectionForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvel {

class NewCollectionSheet : public QDialog {
  Q_OBJECT

 public:
  static constexpr int formWidth = 360;  // the least width of the sheet
  using Create = std::function<void(const CollectionRef&, const OrvelDocument&,
                                    std::function<void(std::optional<std::string>)>)>;
  NewCollectionSheet(DataSourceKind kind, std::vector<CollectionRef> existing, Create onCreate,
                     QWidget* parent = nullptr);

  void submit();
  QString errorText() const;

 private:
  void setCreating(bool creating);

  DataSourceKind kind_;
  std::vector<CollectionRef> existing_;
  Create onCreate_;
  QLineEdit* name_;
  QLineEdit* vectorSize_ = nullptr;
  QComboBox* distance_ = nullptr;
  QLabel* error_;
  QPushButton* create_;
};

}  // namespace orvel
