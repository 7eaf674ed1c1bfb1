#pragma once
// The content of a search query tab: Run, Stop and Save above the editor of the tab's
// JSON operation, and the documents of the last run (or the error panel) below it. The
// editor offers no completion.
#include <memory>

#include "OrvelUI/Views/DataSource/JSONQueryTabView.h"

namespace orvel {

class ElasticsearchQueryTabView : public JSONQueryTabView {
  Q_OBJECT
 public:
  ElasticsearchQueryTabView(std::shared_ptr<ElasticsearchQueryTabState> state, JSONQueryTabInputs inputs,
                            QWidget* parent = nullptr);
};

}  // namespace orvel
