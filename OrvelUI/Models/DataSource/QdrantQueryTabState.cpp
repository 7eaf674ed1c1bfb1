/*
 * Keeps a query tab's form fields and script text in step, and runs the script. What runs is
 * always the script: form edits only set formEdited_, and syncFormToJSON writes them into
 * scriptText when the mode changes to JSON or a run starts in form mode. syncJSONToForm goes the
 * other way and clears the flag once the fields match the script.
 */
#include <charconv>
#include <cmath>

#include "OrvelUI/Models/DataSource/DataSourceTabStates.h"
#include "OrvelUI/Models/DataSource/QdrantQueryScript.h"

namespace orvel {
namespace {

// The form's threshold: a number taking up the whole text between spaces and tabs;
// none for empty, unreadable or infinite text.
std::optional<double> threshold(const std::string& text) {
  auto start = text.find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  auto end = text.find_last_not_of(" \t") + 1;
  const char* first = text.data() + start;
  const char* last = text.data() + end;
  if (*first == '+') {  // from_chars takes a minus sign only
    ++first;
    // Dropping the plus would otherwise let "+-1" through as -1; a lone plus is refused as well.
    if (first == last || *first == '-') return std::nullopt;
  }
  double value = 0;
  auto [at, error] = std::from_chars(first, last, value);
  // "0.5x" stops short of the end, and from_chars reads "inf" and "nan" as numbers, hence the last
  // test.
  if (error != std::errc() || at != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The shortest text that reads back as the same value, always with a fraction or an
// exponent: 1 gives "1.0".
std::string thresholdText(double value) {
  char digits[64];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  std::string text(digits, error == std::errc() ? end : digits);
  // The finite test keeps "inf" from becoming "inf.0".
  if (text.find_first_of(".e") == std::string::npos && std::isfinite(value)) text += ".0";
  return text;
}

}  // namespace

std::shared_ptr<QdrantQueryTabState> QdrantQueryTabState::make(Uuid id, std::string title, std::string rawJSON,
                                                               std::string collection) {
  auto state = std::shared_ptr<QdrantQueryTabState>(new QdrantQueryTabState(id, std::move(title)));
  bool given = !rawJSON.empty();
  if (given) {
    state->scriptText = std::move(rawJSON);
  } else if (!collection.empty()) {
    state->scriptText = QdrantQueryScript::json(QdrantQuery::Scroll{collection, std::nullopt});
  } else {
    // An empty collection does not parse, so this starting text leaves the form's fields as they
    // are.
    state->scriptText = "{\n  \"collection\": \"\"\n}";
  }
  state->collection_ = std::move(collection);
  // Comes after collection_ is set, so that a collection read from the script replaces the one
  // passed in.
  state->syncJSONToForm();
  // A script the form cannot show (a write, or text that does not parse) opens as JSON,
  // where running it runs what it says.
  if (given) {
    bool shown = false;
    try {
      // Parsed once more because syncJSONToForm does not report whether it could fill the form.
      shown = !QdrantQueryScript::parse(state->scriptText).isWrite();
    } catch (const QdrantQueryError&) {
    }
    if (!shown) state->mode_ = Mode::json;
  }
  return state;
}

// Setting an equal value changes nothing: formEdited_ stays as it was, and no rewrite of a
// hand-typed script is triggered.
template <class T>
void QdrantQueryTabState::setField(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  formEdited_ = true;
  changed.emit();
}

void QdrantQueryTabState::setCollection(std::string value) { setField(collection_, std::move(value)); }
void QdrantQueryTabState::setVectorText(std::string value) { setField(vectorText_, std::move(value)); }
void QdrantQueryTabState::setTopK(std::int64_t value) { setField(topK_, value); }
void QdrantQueryTabState::setScoreThresholdText(std::string value) { setField(scoreThresholdText_, std::move(value)); }
void QdrantQueryTabState::setPayloadFilterText(std::string value) { setField(payloadFilterText_, std::move(value)); }

void QdrantQueryTabState::setMode(Mode value) {
  if (mode_ == value) return;
  mode_ = value;
  if (value == Mode::form) {
    syncJSONToForm();
  } else {
    syncFormToJSON();
  }
  // Emitted here too, as either sync may return early without a signal.
  changed.emit();
}

// A script that does not parse, or is a write, leaves the fields and formEdited_ untouched. A
// scroll clears the vector, because an empty one is what makes the form a scroll, but leaves topK_
// and the threshold as they were.
void QdrantQueryTabState::syncJSONToForm() {
  std::optional<QdrantQuery> query;
  try {
    query = QdrantQueryScript::parse(scriptText);
  } catch (const QdrantQueryError&) {
    return;
  }
  auto filterText = [](const std::optional<OrvelDocument>& filter) {
    return filter ? QdrantQueryScript::jsonText(*filter) : std::string();
  };
  if (auto scroll = std::get_if<QdrantQuery::Scroll>(&query->value())) {
    collection_ = scroll->collection;
    vectorText_.clear();
    payloadFilterText_ = filterText(scroll->filter);
  } else if (auto search = std::get_if<QdrantQuery::Search>(&query->value())) {
    collection_ = search->collection;
    vectorText_ = QdrantQueryScript::jsonForVector(search->vector);
    topK_ = search->topK;
    scoreThresholdText_ = search->scoreThreshold ? thresholdText(*search->scoreThreshold) : std::string();
    payloadFilterText_ = filterText(search->filter);
  } else {
    return;  // a write: the form has no place for it
  }
  formEdited_ = false;
  changed.emit();
}

void QdrantQueryTabState::syncFormToJSON() {
  // Without edits the script stands as typed, with its own layout and key order.
  if (!formEdited_) return;
  auto filter = QdrantQueryScript::parseFilter(payloadFilterText_);
  auto vector = QdrantQueryScript::parseVector(vectorText_);
  std::optional<QdrantQuery> query;
  // [0.5, 1] in the vector field gives a search; blank text gives a scroll, which carries neither
  // topK_ nor the threshold.
  if (vector && !vector->empty()) {
    query = QdrantQuery::Search{collection_, *vector, filter, topK_, threshold(scoreThresholdText_)};
  } else {
    query = QdrantQuery::Scroll{collection_, filter};
  }
  scriptText = QdrantQueryScript::json(*query);
  formEdited_ = false;
  changed.emit();
}

void QdrantQueryTabState::run(const DataSourceSession& session, Write write, std::function<void()> onComplete) {
  if (!begin(session)) return;
  // The form goes into the script first, so that both modes pass through the same parse and its
  // checks, such as the one for an empty collection.
  if (mode_ == Mode::form) syncFormToJSON();
  std::optional<QdrantQuery> query;
  try {
    query = QdrantQueryScript::parse(scriptText);
  } catch (const QdrantQueryError& e) {
    return refuse(e.description());
  }
  if (auto read = query->readQuery()) return startRead(session, std::move(*read), std::move(onComplete));
  // readQuery has a value for both reads, so only a write gets here, and for a write changeSets
  // has a value too.
  startWrites(session, query->changeSets().value_or(std::vector<DataSourceChangeSet>{}), std::move(write),
              std::move(onComplete));
}

}  // namespace orvel
