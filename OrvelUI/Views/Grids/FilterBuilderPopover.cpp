/*
 * Edits a list of filter conditions in a popup and hands the caller the resulting WHERE text. The
 * list of conditions is the truth and the row widgets are a view of it: adding, removing or
 * setting conditions changes the list and then rebuilds every row. Edits inside a row go straight
 * back into its condition, found by id, without a rebuild. Applying, by button or by Return,
 * builds the text from the list, clearing sends an empty text, and both close the popup through
 * the same last step.
 */
#include "OrvelUI/Views/Grids/FilterBuilderPopover.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

using Operator = FilterBuilder::Operator;

FilterBuilderPopover::FilterBuilderPopover(std::vector<std::string> columns, std::shared_ptr<const SQLDialect> dialect,
                                           std::function<void(const std::string&)> onApply, QWidget* parent)
    : QWidget(parent, Qt::Popup),
      columns_(std::move(columns)),
      dialect_(std::move(dialect)),
      onApply_(std::move(onApply)) {
  setFixedWidth(440);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(8);
  auto* heading = new QLabel(L("Filter rows"));
  auto headline = heading->font();
  headline.setBold(true);
  heading->setFont(headline);
  layout->addWidget(heading);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(8);
  layout->addLayout(rows_);

  auto* add = new QToolButton;
  add->setObjectName("addCondition");
  add->setText(L("Add condition"));
  add->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
  add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  add->setAutoRaise(true);
  connect(add, &QToolButton::clicked, this, &FilterBuilderPopover::addCondition);
  layout->addWidget(add, 0, Qt::AlignLeft);

  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  auto* buttons = new QHBoxLayout;
  auto* clear = new QPushButton(L("Clear"));
  clear->setObjectName("clearFilter");
  clear->setAutoDefault(false);
  connect(clear, &QPushButton::clicked, this, &FilterBuilderPopover::clearFilter);
  auto* apply = new QPushButton(L("Apply Filter"));
  apply->setObjectName("applyFilter");
  // Qt lets a default button answer Return only inside a QDialog. This is a plain widget, so
  // keyPressEvent does that work.
  apply->setDefault(true);
  connect(apply, &QPushButton::clicked, this, &FilterBuilderPopover::applyFilter);
  buttons->addWidget(clear);
  buttons->addStretch();
  buttons->addWidget(apply);
  layout->addLayout(buttons);

  // The popup opens with one condition to fill in. The rows' layout has to exist by now, since
  // rebuildRows fills it.
  conditions_.push_back(freshCondition());
  rebuildRows();
}

QString FilterBuilderPopover::label(Operator op) {
  switch (op) {
    case Operator::equals: return QStringLiteral("=");
    case Operator::notEquals: return QString(QChar(0x2260));
    case Operator::greater: return QStringLiteral(">");
    case Operator::greaterOrEqual: return QString(QChar(0x2265));
    case Operator::less: return QStringLiteral("<");
    case Operator::lessOrEqual: return QString(QChar(0x2264));
    case Operator::contains: return L("contains");
    case Operator::startsWith: return L("starts with");
    case Operator::isNull: return L("is null");
    case Operator::isNotNull: return L("is not null");
  }
  // Reached only by a value outside the cases above. Leaving out a default lets the compiler warn
  // about an operator without a label.
  return {};
}

FilterBuilder::Condition FilterBuilderPopover::freshCondition() const {
  return {Uuid::random(), columns_.empty() ? std::string() : columns_.front(), Operator::equals, {}};
}

// The row handlers keep an id and look it up on each edit, because adding or removing conditions
// can move the elements of the vector. Use the pointer at once and do not store it; it is null
// when the condition is gone.
FilterBuilder::Condition* FilterBuilderPopover::condition(const Uuid& id) {
  for (auto& c : conditions_)
    if (c.id == id) return &c;
  return nullptr;
}

void FilterBuilderPopover::popUp(QWidget* anchor) {
  if (anchor) move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  show();
}

void FilterBuilderPopover::setConditions(std::vector<FilterBuilder::Condition> conditions) {
  // An empty list is ignored, so the popup keeps the rows it has instead of showing none.
  if (conditions.empty()) return;
  conditions_ = std::move(conditions);
  rebuildRows();
}

void FilterBuilderPopover::addCondition() {
  conditions_.push_back(freshCondition());
  rebuildRows();
}

void FilterBuilderPopover::removeCondition(const Uuid& id) {
  std::erase_if(conditions_, [&](const auto& c) { return c.id == id; });
  rebuildRows();
}

void FilterBuilderPopover::applyFilter() { finish(FilterBuilder::whereClause(conditions_, *dialect_)); }

void FilterBuilderPopover::clearFilter() { finish(std::string()); }

// The caller hears at most once per presentation, right before the popover closes.
void FilterBuilderPopover::finish(const std::string& text) {
  // The callback is taken out and cleared before it is called, so a second finish set off from
  // inside it finds nothing to call. The explicit null is needed because a moved-from
  // std::function has no defined content.
  auto apply = std::move(onApply_);
  onApply_ = nullptr;
  if (apply) apply(text);
  close();
}

// Return in the value field reaches here too, since the field passes it on.
// A picker passes Return on as well: it chose the picker's item and applies nothing.
void FilterBuilderPopover::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepting the event also stops it from travelling on to the parent widget.
    if (qobject_cast<QComboBox*>(focusWidget())) return event->accept();
    return applyFilter();
  }
  QWidget::keyPressEvent(event);
}

void FilterBuilderPopover::rebuildRows() {
  // takeAt hands over the layout item, which is deleted here, but not the widget in it. The widget
  // is only scheduled for deletion, as this may run inside the click of that very row's remove
  // button; hiding it keeps the old row from showing until then.
  while (auto* item = rows_->takeAt(0)) {
    if (auto* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    auto* row = makeRow(i);
    rows_->addWidget(row);
    row->show();  // at once, not when the layout gets round to it
  }
  // The width is fixed, so this fits the height to the number of rows.
  adjustSize();
}

QWidget* FilterBuilderPopover::makeRow(std::size_t index) {
  const auto& shown = conditions_[index];
  // Copied for the handlers, which outlive the reference to the condition.
  auto id = shown.id;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("condition%1").arg(index));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* column = new QComboBox;
  column->setObjectName("column");
  column->setFixedWidth(140);
  for (const auto& name : columns_) column->addItem(QString::fromStdString(name));
  column->setCurrentText(QString::fromStdString(shown.column));
  // Connected after the current entry is set, so filling the box does not write to the condition.
  // The operator box below follows the same order.
  connect(column, &QComboBox::currentIndexChanged, this, [this, id](int chosen) {
    if (auto* c = condition(id); c && chosen >= 0 && static_cast<std::size_t>(chosen) < columns_.size())
      c->column = columns_[chosen];
  });

  auto* op = new QComboBox;
  op->setObjectName("operator");
  op->setFixedWidth(96);
  // Each entry carries its operator as data, so selecting and reading back do not depend on the
  // order of the entries.
  for (auto each : allCases<Operator>()) op->addItem(label(each), static_cast<int>(each));
  op->setCurrentIndex(op->findData(static_cast<int>(shown.op)));

  auto* value = new QLineEdit(QString::fromStdString(shown.value));
  value->setObjectName("value");
  value->setPlaceholderText(L("value"));
  connect(value, &QLineEdit::textChanged, this, [this, id](const QString& text) {
    if (auto* c = condition(id)) c->value = text.toStdString();
  });
  auto* spacer = new QWidget;
  // Takes the value field's place, with the same stretch, when the operator needs no value, so the
  // remove button stays at the right edge.
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Hiding the value field keeps its text in the condition.
  connect(op, &QComboBox::currentIndexChanged, this, [this, id, op, value, spacer](int chosen) {
    auto* c = condition(id);
    if (!c || chosen < 0) return;
    c->op = static_cast<Operator>(op->itemData(chosen).toInt());
    value->setVisible(FilterBuilder::needsValue(c->op));
    spacer->setVisible(!FilterBuilder::needsValue(c->op));
  });

  auto* remove = new QToolButton;
  remove->setObjectName("remove");
  remove->setIcon(QIcon::fromTheme(QStringLiteral("list-remove")));
  if (remove->icon().isNull()) remove->setText(QStringLiteral("−"));
  remove->setAutoRaise(true);
  // The last remaining condition cannot be removed by its button. Since adding and removing
  // rebuild the rows, this is worked out again whenever the count changes.
  remove->setEnabled(conditions_.size() >= 2);
  connect(remove, &QToolButton::clicked, this, [this, id] { removeCondition(id); });

  layout->addWidget(column);
  layout->addWidget(op);
  layout->addWidget(value, 1);
  layout->addWidget(spacer, 1);
  layout->addWidget(remove);
  // Only once they are in the row: shown without a parent, a widget would be a window of
  // its own, and opening a window closes the popup the sheet is.
  value->setVisible(FilterBuilder::needsValue(shown.op));
  spacer->setVisible(!FilterBuilder::needsValue(shown.op));
  return row;
}

}  // namespace orvel
