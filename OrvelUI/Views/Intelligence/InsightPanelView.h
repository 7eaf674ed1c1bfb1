#pragma once
// The insights tool tab: the connection's insights by severity with the architecture
// score, the latest daily review, and per insight Reveal, Open Fix in Editor and Dismiss.
// The panel only shows; the operations it is given do the work.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OrvelGraph/DailyReview.h"
#include "OrvelGraph/Insight.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orvel {

class InsightPanelView : public QWidget {
  Q_OBJECT

 public:
  struct Operations {
    std::function<void(std::function<void(std::vector<Insight>)>)> load;
    std::function<std::optional<DailyReviewSummary>()> dailyReview;
    std::function<void(const std::string&)> onReveal;
    std::function<void(const std::string&)> onOpenSQL;
    std::function<void(const std::string&)> onApply;
    std::function<void(const std::string&)> onDismissInsight;
    std::function<void()> onClose;
  };
  explicit InsightPanelView(Operations operations, QWidget* parent = nullptr);

  const std::vector<Insight>& insights() const { return insights_; }
  bool isLoading() const { return loading_; }
  QLabel* scoreBadge() const { return score_; }
  QPushButton* refreshButton() const { return refresh_; }
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuild();
  QWidget* row(const Insight& insight);

  Operations ops_;
  std::vector<Insight> insights_;
  std::optional<DailyReviewSummary> summary_;
  bool loading_ = false;
  QLabel* score_;
  QLabel* busy_;
  QPushButton* refresh_;
  QWidget* summaryBox_;
  QLabel* summaryText_;
  QScrollArea* listArea_;
  QVBoxLayout* list_;
  QLabel* empty_;
};

}  // namespace orvel
