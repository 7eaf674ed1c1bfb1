#pragma once
// An image drawn as large as fits, its aspect ratio kept, centred.
#include <QImage>
#include <QWidget>

namespace orvel {

class ScaledImageView : public QWidget {
  Q_OBJECT

 public:
  explicit ScaledImageView(QWidget* parent = nullptr);
  void setImage(QImage image);
  const QImage& image() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace orvel
