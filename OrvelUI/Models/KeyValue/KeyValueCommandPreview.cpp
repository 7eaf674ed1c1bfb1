/*
 * Turns a change set into one line of Redis command text. render visits the variant inside the
 * change set, and the lambda for its alternative assembles the line through CommandText, which
 * puts one space before each argument. Whether an argument is quoted depends on the method that
 * appends it, so each lambda has to pick text for stored data and word for command syntax.
 */
#include "OrvelUI/Models/KeyValue/KeyValueCommandPreview.h"

#include <fmt/format.h>

#include <string_view>
#include <variant>

#include "OrvelUI/Models/KeyValue/KeyValueDisplayText.h"

namespace orvel {
namespace {

// Joins the lambdas into one visitor with an overload per alternative. None of them is generic, so
// an alternative without a matching lambda stops the build instead of going unrendered.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};

// Arguments are either store texts, which are quoted, or words and numbers of the
// command itself, which are not.
class CommandText {
 public:
  explicit CommandText(std::string_view word) : text_(word) {}
  CommandText& text(std::string_view raw) {
    text_ += ' ';
    text_ += quotedForDisplay(raw);
    return *this;
  }
  CommandText& word(std::string_view word) {
    text_ += ' ';
    text_ += word;
    return *this;
  }
  // A time of 90.7 is written as 90; an infinite one has no whole seconds and is written as inf.
  CommandText& seconds(double ttl) {
    auto whole = truncatedSeconds(ttl);
    return word(whole ? std::to_string(*whole) : fmt::format("{}", ttl));
  }
  // Moves the text out, so it has to be the last call on the object.
  std::string done() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string KeyValueCommandPreview::render(const KeyValueChangeSet& change) {
  using C = KeyValueChangeSet;
  // The 0 in LREM is its count argument, which makes Redis remove every element equal to the
  // value.
  return std::visit(
      Overloaded{
          [](const C::Set& c) {
            CommandText command("SET");
            command.text(c.key).text(c.value);
            if (c.ttl) command.word("EX").seconds(*c.ttl);
            return command.done();
          },
          [](const C::Delete& c) { return CommandText("DEL").text(c.key).done(); },
          [](const C::Expire& c) { return CommandText("EXPIRE").text(c.key).seconds(c.ttl).done(); },
          [](const C::HashFieldSet& c) { return CommandText("HSET").text(c.key).text(c.field).text(c.value).done(); },
          [](const C::HashFieldDelete& c) { return CommandText("HDEL").text(c.key).text(c.field).done(); },
          [](const C::ListPush& c) {
            return CommandText(c.end == ListEnd::head ? "LPUSH" : "RPUSH").text(c.key).text(c.value).done();
          },
          [](const C::ListRemove& c) { return CommandText("LREM").text(c.key).word("0").text(c.value).done(); },
          [](const C::SetAdd& c) { return CommandText("SADD").text(c.key).text(c.member).done(); },
          [](const C::SetRemove& c) { return CommandText("SREM").text(c.key).text(c.member).done(); },
          [](const C::SortedSetAdd& c) {
            return CommandText("ZADD").text(c.key).word(scoreText(c.score)).text(c.member).done();
          },
          [](const C::SortedSetRemove& c) { return CommandText("ZREM").text(c.key).text(c.member).done(); },
          [](const C::StreamAdd& c) {
            // The * asks the server to assign the entry's ID, so the ID is not known in the
            // preview.
            return CommandText("XADD").text(c.key).word("*").text(c.field).text(c.value).done();
          },
      },
      change.change());
}

}  // namespace orvel
