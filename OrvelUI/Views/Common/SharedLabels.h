#pragma once
// The labels views build again and again: a bold heading, a centred notice for an empty
// state, and an error line; and the sunken line between a sheet's parts. An error line shows text from servers and files, so it is
// always plain text.
#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace orvel {

QLabel* boldLabel(const QString& text, QWidget* parent);
// A centred, wrapped two-line notice: the title over its description.
QLabel* noticeLabel(const QString& title, const QString& description, QWidget* parent, const char* objectName);
// A red, wrapped, plain-text line, hidden until it has something to say.
QLabel* errorLabel(QWidget* parent, const char* objectName);
QFrame* lineDivider(QWidget* parent = nullptr);

}  // namespace orvel
