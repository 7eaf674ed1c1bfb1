// BSON documents from a server: decoding any bytes fails cleanly or yields a document
// that encodes and decodes to itself.
#include "FuzzSupport.h"
#include "OrvelDriverMongo/BSON.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const BSON::Bytes bytes(data, data + size);
  std::size_t position = 0;
  OrvelDocument::Object fields;
  try {
    fields = BSON::decodeDocumentFields(bytes, position);
  } catch (const BSONError&) {
    return 0;
  }
  // Compared as bytes: a NaN double equals nothing, itself included.
  const BSON::Bytes again = BSON::encodeDocument(fields);
  std::size_t start = 0;
  const auto reread = BSON::decodeDocumentFields(again, start);
  FUZZ_CHECK(BSON::encodeDocument(reread) == again, "encoding then decoding gives the document");
  return 0;
}
