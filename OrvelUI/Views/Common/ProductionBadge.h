#pragma once
// The small red "PROD" label of a connection to a production database.
#include <QLabel>

namespace orvel {

class ProductionBadge : public QLabel {
  Q_OBJECT

 public:
  explicit ProductionBadge(QWidget* parent = nullptr);
};

}  // namespace orvel
