#include "OrvelUI/Views/DataSource/ElasticsearchQueryTabView.h"

#include "OrvelUI/Views/DataSource/MongoShellTextView.h"

namespace orvel {

ElasticsearchQueryTabView::ElasticsearchQueryTabView(std::shared_ptr<ElasticsearchQueryTabState> state,
                                                     JSONQueryTabInputs inputs, QWidget* parent)
    : JSONQueryTabView(std::move(state), std::move(inputs), parent) {
  setObjectName("elasticsearchQueryTab");
  placeEditor(editor());
}

}  // namespace orvel
