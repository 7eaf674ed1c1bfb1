#pragma once
// The third stage of the MongoDB shell language: one parsed statement to the read or the
// writes it means. A fixed list of collection methods is accepted and every other one is
// refused by name; argument checks are shallow, the rest is for the server to judge. Runs
// nothing and knows no session. Pure; callable from any thread.
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "OrvelDataSourceKit/DataSourceModel.h"
#include "OrvelDataSourceKit/MongoShellParser.h"

namespace orvel {

class MongoShellAction {
 public:
  enum class Kind { query, write, writeMany };

  static MongoShellAction query(DataSourceQuery query) { return MongoShellAction(std::move(query)); }
  static MongoShellAction write(DataSourceChangeSet change) { return MongoShellAction(std::move(change)); }
  // Applied in list order; the list may be empty.
  static MongoShellAction writeMany(std::vector<DataSourceChangeSet> changes) {
    return MongoShellAction(std::move(changes));
  }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const DataSourceQuery& queryValue() const { return std::get<0>(payload_); }
  const DataSourceChangeSet& writeValue() const { return std::get<1>(payload_); }
  const std::vector<DataSourceChangeSet>& writeManyValue() const { return std::get<2>(payload_); }

 private:
  template <class T>
  explicit MongoShellAction(T payload) : payload_(std::move(payload)) {}
  std::variant<DataSourceQuery, DataSourceChangeSet, std::vector<DataSourceChangeSet>> payload_;
};

class MongoShellResolveError : public std::exception {
 public:
  enum class Kind { unsupportedMethod, invalidArguments };

  static MongoShellResolveError unsupportedMethod(std::string method) {
    return {Kind::unsupportedMethod, std::move(method)};
  }
  static MongoShellResolveError invalidArguments(std::string message) {
    return {Kind::invalidArguments, std::move(message)};
  }

  Kind kind() const { return kind_; }
  // The refused method's name, or the argument message.
  const std::string& text() const { return text_; }

  bool operator==(const MongoShellResolveError& other) const { return kind_ == other.kind_ && text_ == other.text_; }
  // What the shell tab shows, in words naming the method: The shell does not support the
  // method "count"; an argument message as it is.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  MongoShellResolveError(Kind kind, std::string text);
  Kind kind_;
  std::string text_;
  std::string description_;
};

class MongoShellResolver {
 public:
  MongoShellResolver() = delete;
  // Throws MongoShellResolveError for a refused method or bad arguments.
  static MongoShellAction resolve(const MongoShellStatement& statement);
};

}  // namespace orvel
