// CSV: any text parses or fails with an error naming a line; the rows our encoder writes
// read back as the same fields.
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "OrvelCore/CSVParser.h"
#include "OrvelCore/RowEncoder.h"

using namespace orvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const char delimiters[] = {',', ';', '\t', '|'};
  // The first byte picks the delimiter and the rest is the text: a first byte of 6 gives 6 % 4 =
  // 2, the tab. An input of one byte parses the empty text.
  const char delimiter = delimiters[data[0] % 4];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<CSVParser::Record> records;
  try {
    records = CSVParser::parse(text, static_cast<char32_t>(delimiter));
  } catch (const std::invalid_argument& error) {
    FUZZ_CHECK(std::string(error.what()).find(" on line ") != std::string::npos, "the error names its line");
    return 0;
  }
  // The same text fed in three pieces reads as the whole.
  {
    std::vector<CSVParser::Record> pieces;
    CSVParser::Reader reader(static_cast<char32_t>(delimiter), [&](CSVParser::Record&& r) { pieces.push_back(std::move(r)); });
    // The cuts ignore the content, so they may fall inside a quoted field or a multi-byte
    // character. Ten bytes are cut at 3 and 8, into pieces of 3, 5 and 2; below 3 bytes the first
    // and last pieces are empty. second is never below first, so their difference cannot wrap.
    const std::size_t first = text.size() / 3, second = text.size() - text.size() / 5;
    reader.feed(std::string_view(text).substr(0, first));
    reader.feed(std::string_view(text).substr(first, second - first));
    reader.feed(std::string_view(text).substr(second));
    reader.finish();
    FUZZ_CHECK(pieces == records, "pieces read as the whole");
  }
  // Write the fields back out, then read them again.
  std::size_t width = 0;
  for (const auto& record : records) width = std::max(width, record.fields.size());
  if (width == 0) return 0;
  std::vector<ColumnMeta> columns;
  for (std::size_t i = 0; i < width; ++i) columns.push_back({"c" + std::to_string(i), "TEXT"});
  CSVRowEncoder encoder(std::string(1, delimiter), false, TextEncoding::utf8);
  std::string written = encoder.begin(columns).value_or("");
  // Holds data rows alone, so a header record in the written text would fail the count check
  // below.
  std::vector<std::vector<std::string>> expected;
  for (const auto& record : records) {
    Row row;
    std::vector<std::string> fields = record.fields;
    // Short records are padded with empty fields to the widest one, in the row and in the
    // expectation alike: after {a, b}, a record {c} is written and expected as {c, ""}.
    fields.resize(width);
    for (const auto& field : fields) row.push_back(OrvelValue::text(field));
    written += encoder.encode(row);
    expected.push_back(fields);
  }
  const auto again = CSVParser::parse(written, static_cast<char32_t>(delimiter));
  FUZZ_CHECK(again.size() == expected.size(), "as many records read back as written");
  for (std::size_t i = 0; i < again.size(); ++i) FUZZ_CHECK(again[i].fields == expected[i], "the same fields");
  return 0;
}
