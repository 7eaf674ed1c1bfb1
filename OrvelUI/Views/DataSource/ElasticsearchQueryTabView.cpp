#include "OrvelUI/Views/DataSource/ElasticsearchQueryTabView.h"

#include "OrvelUI/Views/DataSource/DataSourceResultPane.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"

namespace orvel {

ElasticsearchQueryTabView::ElasticsearchQueryTabView(std::shared_ptr<ElasticsearchQueryTabState> state,
                                                     JSONQueryTabInputs inputs, QWidget* parent)
    : JSONQueryTabView(std::move(state), std::move(inputs), parent) {
  setObjectName("elasticsearchQueryTab");
  placeEditor(editor());
  // A hit's stored document shows field by field, as a document store's documents do.
  results()->spreadObjectsUnder(CollectionTabState::fieldsKey(DataSourceKind::search));
}

}  // namespace orvel
