/*
 * Fills a query tab with its first script and runs whatever the script says when asked. A run
 * parses the current text and then takes one of two roads, a streamed read or a batch of writes.
 */
#include "OrvelUI/Models/DataSource/ElasticsearchQueryScript.h"
#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"

namespace orvel {

std::shared_ptr<ElasticsearchQueryTabState> ElasticsearchQueryTabState::make(Uuid id, std::string title,
                                                                              std::string rawJSON, std::string index) {
  auto state = std::shared_ptr<ElasticsearchQueryTabState>(new ElasticsearchQueryTabState(id, std::move(title)));
  // Given text wins over an index name; the name is used only when there is no text.
  if (!rawJSON.empty()) {
    state->scriptText = std::move(rawJSON);
  } else if (!index.empty()) {
    state->scriptText = ElasticsearchQueryScript::json(ElasticsearchQuery::Scroll{index, OrvelDocument::null()});
  } else {
    state->scriptText = "{\n  \"index\": \"\"\n}";
  }
  return state;
}

void ElasticsearchQueryTabState::run(const DataSourceSession& session, Write write, std::function<void()> onComplete) {
  // While a run is in progress this returns at once, and the new onComplete is not called.
  if (!begin(session)) return;
  std::optional<ElasticsearchQuery> query;
  try {
    query = ElasticsearchQueryScript::parse(scriptText);
  } catch (const ElasticsearchQueryError& e) {
    return refuse(e.description());
  }
  // A write gives no read query, so reaching the next statement means there are change sets to
  // send.
  if (auto read = query->readQuery()) return startRead(session, std::move(*read), std::move(onComplete));
  startWrites(session, query->changeSets().value_or(std::vector<DataSourceChangeSet>{}), std::move(write),
              std::move(onComplete));
}

}  // namespace orvel
