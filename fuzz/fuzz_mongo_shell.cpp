// MongoDB shell scripts as pasted: parsed, or refused with a lex or parse error.
#include <string>

#include "FuzzSupport.h"
#include "OrvelDataSourceKit/MongoShellLexer.h"
#include "OrvelDataSourceKit/MongoShellParser.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string script(reinterpret_cast<const char*>(data), size);
  try {
    MongoShellParser::parse(script);
  } catch (const MongoShellParseError&) {
  } catch (const MongoShellLexError&) {
  }
  return 0;
}
