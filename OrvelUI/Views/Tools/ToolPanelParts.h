#pragma once
// The pieces every tool panel shares: the header with its symbol, title and optional
// search field, the empty state, and the question asked before a destructive action.
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLineEdit;

namespace orvel {

// Symbol and title, then whatever the panel adds; the search field when a placeholder is given.
QWidget* makeToolHeader(const QString& symbol, const QString& title, QWidget* parent, QLineEdit** search = nullptr,
                        const QString& searchPlaceholder = {});
QHBoxLayout* headerRow(QWidget* header);
// The panel's "nothing here" view: a symbol, a title and a description.
QWidget* makeToolEmptyState(const QString& symbol, const QString& title, const QString& description, QWidget* parent);
// Asks before a destructive action and runs `confirmed` only on consent. With `typedWord`,
// the action's button stays disabled until exactly that text is typed.
void confirmDestructive(QWidget* parent, const QString& title, const QString& message, const QString& actionTitle,
                        std::function<void()> confirmed, const QString& typedWord = {});

}  // namespace orvel
