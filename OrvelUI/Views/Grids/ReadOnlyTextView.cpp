#include "OrvelUI/Views/Grids/ReadOnlyTextView.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

#include <QFontDatabase>

namespace orvel {

ReadOnlyTextView::ReadOnlyTextView(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setFont(OrvelTheme::Typeface::fixedPitch());
  setFrameShape(QFrame::NoFrame);
  setViewportMargins(8, 8, 8, 8);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

MonospacedEditor::MonospacedEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(OrvelTheme::Typeface::fixedPitch());
  setViewportMargins(4, 4, 4, 4);
  // Return stays a line break in the text; Stage Change is the footer's button.
  setTabChangesFocus(false);
}

}  // namespace orvel
