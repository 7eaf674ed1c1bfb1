// OP_MSG replies: any bytes decode to a reply or fail with a framing or BSON error.
#include "FuzzSupport.h"
#include "OrvelDriverMongo/BSON.h"
#include "OrvelDriverMongo/MongoOpMsg.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BSON::Bytes bytes(data, data + size);
  try {
    MongoOpMsg::decodeHeader(bytes);
  } catch (const MongoOpMsg::FramingError&) {
  } catch (const BSONError&) {
  }
  try {
    MongoOpMsg::decodeReply(bytes);
  } catch (const MongoOpMsg::FramingError&) {
  } catch (const BSONError&) {
  }
  return 0;
}
