// The CSV import sheet's state: records, header, delimiter and the column mapping.
#include <gtest/gtest.h>

#include "OrvelUI/Models/ImportCSVState.h"

namespace orvel {
namespace {

using D = ImportCSVState::DelimiterOption;

TEST(ImportCSVState, MapsByHeaderNameThenByPosition) {
  ImportCSVState state;
  // The input begins with the three bytes of a UTF-8 byte order mark. They must be dropped before
  // the header is read, or the first name would not equal "Name" and would not match the table's
  // "name" below.
  ASSERT_EQ(state.setFileBytes("\xEF\xBB\xBFName;ID;extra\nann;1;x\n\"b;b\";2;y\n"), std::nullopt);
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Name;ID;extra"}));  // comma: one column
  state.setDelimiter(D::semicolon);
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Name", "ID", "extra"}));
  state.setTableColumns({"id", "name"});
  // There is one target for each CSV column, and "extra" matches no table column, so its target is
  // empty and mapping() leaves it out.
  EXPECT_EQ(state.targets(), (std::vector<std::string>{"name", "id", ""}));  // by name, ignoring case
  EXPECT_EQ(state.mapping(), (std::vector<CSVImporter::ColumnMapping>{{0, "name"}, {1, "id"}}));
  ASSERT_EQ(state.dataRecords().size(), 2u);
  EXPECT_EQ(state.dataRecords()[1].fields[0], "b;b");
  // Lines count from 1 and include the header: header 1, ann 2, "b;b" 3.
  EXPECT_EQ(state.dataRecords()[1].line, 3);

  state.setHasHeader(false);  // no names: by position
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(state.targets(), (std::vector<std::string>{"id", "name", ""}));
  EXPECT_EQ(state.dataRecords().size(), 3u);
  // Column 2 takes "name" and column 1 is then emptied, so the mapping skips index 1 and keeps the
  // CSV positions 0 and 2.
  state.map(2, "name");
  state.map(1, "");
  EXPECT_EQ(state.mapping(), (std::vector<CSVImporter::ColumnMapping>{{0, "id"}, {2, "name"}}));

  EXPECT_FALSE(state.canImport());  // no table yet
  state.table = SchemaObject{SchemaObjectKind::table, "t", std::nullopt};
  EXPECT_TRUE(state.canImport());
  state.setDelimiter(D::tab);
  EXPECT_EQ(ImportCSVState::character(D::tab), U'\t');
}

TEST(ImportCSVState, BytesThatAreNotTextSayWhy) {
  ImportCSVState state;
  // The length is given because the bytes end in a zero, where a plain C string would stop after
  // two.
  auto error = state.setFileBytes(std::string("\xFF\xFE\x00", 3));
  EXPECT_TRUE(error.has_value());
  EXPECT_TRUE(state.dataRecords().empty());
}

}  // namespace
}  // namespace orvel
