#pragma once
// A fenced code block: its language, "Open in Editor", a copy button and the code in
// the fixed-pitch font.
#include <QWidget>
#include <optional>
#include <string>

#include "OrvelUI/Views/Assistant/ChatViewSupport.h"

namespace orvel {

class CodeBlockView : public QWidget {
  Q_OBJECT
 public:
  CodeBlockView(const std::optional<std::string>& language, const std::string& code, const ChatActions& actions,
                QWidget* parent = nullptr);
};

}  // namespace orvel
