#pragma once
// A server reply copied out of the client library, so that nothing above the client
// sees its types. Texts are the reply's bytes unchanged.
#include <string>
#include <vector>

namespace orvel {

struct RedisReply {
  enum class Kind { string, status, integer, nil, array, error };

  Kind kind = Kind::nil;
  std::string text;  // string, status and error replies
  long long integer = 0;
  std::vector<RedisReply> elements;  // array replies

  bool isText() const { return kind == Kind::string || kind == Kind::status; }
};

}  // namespace orvel
