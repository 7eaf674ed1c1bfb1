#pragma once
#include <QWidget>

class QTimer;

namespace orvel {

// Three pulsing dots and "Preparing response…", in the reply's place until it begins.
class TypingIndicator : public QWidget {
  Q_OBJECT
 public:
  explicit TypingIndicator(QWidget* parent = nullptr);
  // The opacity of dot `index` at `seconds` (one pulse every 0.6 s, each dot a third behind).
  static double dotOpacity(double seconds, int index);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* frames_;
};

}  // namespace orvel
