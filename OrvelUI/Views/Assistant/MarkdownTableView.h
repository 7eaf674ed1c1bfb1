#pragma once
// A Markdown table as a grid of plain-text cells, with "Copy table".
#include <QWidget>
#include <string>
#include <vector>

namespace orvel {

class MarkdownTableView : public QWidget {
  Q_OBJECT
 public:
  MarkdownTableView(std::vector<std::string> header, std::vector<std::vector<std::string>> rows,
                    QWidget* parent = nullptr);
  // What "Copy table" copies.
  QString tsv() const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace orvel
