#pragma once
// The list inside the completion popup: one 24-point row per item (symbol, label with the
// typed letters in bold orange, or yellow on the highlighted row, and the detail at the
// right), the highlighted row in the accent colour and scrolled into view. A click on a
// row accepts that row's item at once.
#include <functional>
#include <vector>

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Editor/CompletionPopupModel.h"

namespace orvel {

class CompletionListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { displayRole = Qt::UserRole + 1, insertRole, iconRole, detailRole, queryRole, selectedRole };
  explicit CompletionListModel(CompletionPopupModel* model, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  CompletionPopupModel* model_;
  ScopedConnection items_;
  ScopedConnection selection_;
};

class CompletionRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The UTF-16 ranges of the label's characters that the query matches.
  static std::vector<std::pair<int, int>> highlightedRanges(const QString& query, const QString& label);
  // Where a row's label and detail go, left of each other, never overlapping: the label
  // keeps its whole advance as far as the row allows, the detail gets what is left after
  // a gap (elided to it), none when too little is left. `left` is where the label starts.
  struct Columns {
    int labelLeft, labelWidth, detailLeft, detailWidth;
  };
  static Columns columns(const QRect& row, int left, int labelAdvance, int detailAdvance);
  // The columns of one row of a list drawn in `listFont`: the label is given its advance
  // in bold (its matched letters are drawn so), the detail its advance in its own font.
  static Columns place(const QRect& row, const QString& label, const QString& detail, const QFont& listFont);
  // The width a row needs to show `label` (in bold where it matches) and `detail` whole, in
  // a list drawn in `listFont`.
  static int rowWidth(const QString& label, const QString& detail, const QFont& listFont);
  // The label's font (its matched letters in its bold) and the detail's, after the list's.
  static QFont labelFont();
  static QFont detailFont(const QFont& listFont);
};

class CompletionListView : public QListView {
  Q_OBJECT
 public:
  static constexpr int rowHeight = 24;
  CompletionListView(CompletionPopupModel* model, std::function<void(const CompletionItem&)> onAccept,
                     QWidget* parent = nullptr);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  CompletionPopupModel* model_;
  std::function<void(const CompletionItem&)> onAccept_;
  ScopedConnection selection_;
};

}  // namespace orvel
