#pragma once
// Short texts shown as chips in a grid whose column count follows the width (each column
// at least 80 points, 6 points apart), each chip offering "Remove" in its context menu
// when the owner allows removal.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QGridLayout;
class QLabel;

namespace orvel {

class KeyValueFlowChips : public QWidget {
  Q_OBJECT

 public:
  static constexpr int minimumColumnWidth = 80;
  static constexpr int spacing = 6;

  // `onRemove` empty: the chips offer no command.
  KeyValueFlowChips(std::vector<std::string> items, std::function<void(const std::string&)> onRemove,
                    QWidget* parent = nullptr);

  // How many columns fit `width`; at least one.
  static int columnsFitting(int width);
  int columnCount() const { return columns_; }
  const std::vector<QLabel*>& chips() const { return chips_; }
  // What right-clicking the chip at `index` offers: "Remove", or nothing.
  QStringList menuCommands(std::size_t index) const;
  // What the chip's "Remove" does.
  void removeAt(std::size_t index);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layOut(int columns);
  void showMenu(std::size_t index, const QPoint& at);

  std::vector<std::string> items_;
  std::function<void(const std::string&)> onRemove_;
  std::vector<QLabel*> chips_;
  QGridLayout* grid_;
  int columns_ = 0;
};

}  // namespace orvel
