// The CSV import sheet's state over real files: a preview read from the head of the file
// only, header, delimiter and the column mapping; then the import the window runs, which
// reads the whole file into a real SQLite file.
#include <fstream>

#include "OrvelUI/Models/Table/ImportCSVState.h"
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {

using D = ImportCSVState::DelimiterOption;

class ImportCSV : public WorkspaceTest {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    auto path = dir / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }
  // Rows "n,name n" for n in 1...count, after a header.
  static std::string numbered(int count) {
    std::string text = "id,name\n";
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + ",name " + std::to_string(i) + "\n";
    return text;
  }
  std::string import(const ImportCSVState& state) {
    std::string text;
    bool finished = false;
    model->schema().runImport(*state.file(), ImportCSVState::character(state.delimiter()), state.hasHeader(),
                              *state.table, state.mapping(), state.batchSize, state.fileCheck(),
                              [&](std::string outcome) {
                                text = std::move(outcome);
                                finished = true;
                              });
    EXPECT_TRUE(pump([&] { return finished; }));
    return text;
  }
};

TEST_F(ImportCSV, MapsByHeaderNameThenByPosition) {
  ImportCSVState state;
  ASSERT_EQ(state.openFile(write("a.csv", "\xEF\xBB\xBFName;ID;extra\nann;1;x\n\"b;b\";2;y\n")), std::nullopt);
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Name;ID;extra"}));  // comma: one column
  state.setDelimiter(D::semicolon);
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Name", "ID", "extra"}));
  state.setTableColumns({"id", "name"});
  EXPECT_EQ(state.targets(), (std::vector<std::string>{"name", "id", ""}));  // by name, ignoring case
  EXPECT_EQ(state.mapping(), (std::vector<CSVImporter::ColumnMapping>{{0, "name"}, {1, "id"}}));
  ASSERT_EQ(state.previewRecords().size(), 2u);
  EXPECT_EQ(state.previewRecords()[1].fields[0], "b;b");
  EXPECT_EQ(state.previewRecords()[1].line, 3);
  EXPECT_TRUE(state.previewIsWhole());

  state.setHasHeader(false);  // no names: by position
  EXPECT_EQ(state.csvColumns(), (std::vector<std::string>{"Column 1", "Column 2", "Column 3"}));
  EXPECT_EQ(state.targets(), (std::vector<std::string>{"id", "name", ""}));
  EXPECT_EQ(state.previewRecords().size(), 3u);
  state.map(2, "name");
  state.map(1, "");
  EXPECT_EQ(state.mapping(), (std::vector<CSVImporter::ColumnMapping>{{0, "id"}, {2, "name"}}));

  EXPECT_FALSE(state.canImport());  // no table yet
  state.table = SchemaObject{SchemaObjectKind::table, "t", std::nullopt};
  EXPECT_TRUE(state.canImport());
  EXPECT_EQ(ImportCSVState::character(D::tab), U'\t');
}

TEST_F(ImportCSV, ThePreviewIsTheHeadOfTheFileOnly) {
  // Longer than the bytes the preview reads, in UTF-16 so the head ends inside code units.
  const std::string text = numbered(40000);
  ASSERT_GT(text.size() * 2, ImportCSVState::kPreviewBytes);
  std::string wide = "\xFE\xFF";
  for (char c : text) wide += std::string{'\0', c};
  ImportCSVState state;
  ASSERT_EQ(state.openFile(write("wide.csv", wide)), std::nullopt);
  EXPECT_EQ(state.fileCheck()->head.size(), ImportCSVState::kPreviewBytes);
  EXPECT_EQ(state.fileCheck()->size, wide.size());
  auto preview = state.previewRecords();
  ASSERT_EQ(preview.size(), ImportCSVState::kPreviewRecords);
  EXPECT_EQ(preview.back(), (CSVParser::Record{101, {"100", "name 100"}}));
  EXPECT_FALSE(state.previewIsWhole());
  state.setHasHeader(false);
  EXPECT_EQ(state.previewRecords().front().fields, (std::vector<std::string>{"id", "name"}));
  EXPECT_EQ(state.previewRecords().size(), ImportCSVState::kPreviewRecords);

  // Exactly as many records as the preview holds: all of them, and no more to read.
  ASSERT_EQ(state.openFile(write("exact.csv", numbered(static_cast<int>(ImportCSVState::kPreviewRecords)))),
            std::nullopt);
  state.setHasHeader(true);
  EXPECT_EQ(state.previewRecords().size(), ImportCSVState::kPreviewRecords);
  EXPECT_TRUE(state.previewIsWhole());
  state.setHasHeader(false);  // the header counts as a record now: one too many to show
  EXPECT_FALSE(state.previewIsWhole());
}

TEST_F(ImportCSV, AFileThatIsNotTextOrCannotBeReadSaysWhy) {
  ImportCSVState state;
  state.table = SchemaObject{SchemaObjectKind::table, "t", std::nullopt};
  state.setTableColumns({"a"});
  ASSERT_EQ(state.openFile(write("good.csv", "a\n1\n")), std::nullopt);
  EXPECT_TRUE(state.canImport());

  auto missing = state.openFile(dir / "absent.csv");  // the chosen file stays
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->unreadable);
  EXPECT_TRUE(state.canImport());

  auto error = state.openFile(write("odd.csv", std::string("\xFF\xFE\x00", 3)));
  ASSERT_TRUE(error);
  EXPECT_FALSE(error->unreadable);
  EXPECT_EQ(error->message, "The file's UTF-16 text has an odd number of bytes");
  EXPECT_FALSE(state.file());
  EXPECT_TRUE(state.previewRecords().empty());
  EXPECT_FALSE(state.canImport());

  // A quote that is never closed in a file read whole: the preview says so.
  ASSERT_EQ(state.openFile(write("open.csv", "a\n\"never closed\n")), std::nullopt);
  EXPECT_EQ(state.previewProblem(), "The quoted field that starts on line 2 is not closed");
  EXPECT_FALSE(state.canImport());
}

TEST_F(ImportCSV, TheWindowImportsTheWholeFileAndRefusesOneThatChanged) {
  const auto database = makeDatabase("data.sqlite", "CREATE TABLE people (id INTEGER PRIMARY KEY, name TEXT)");
  connect(sqliteProfile(database));
  ASSERT_TRUE(model->connection().session());
  const int count = 20000;  // far more than the preview reads
  const auto path = write("people.csv", numbered(count));
  ImportCSVState state;
  ASSERT_EQ(state.openFile(path), std::nullopt);
  state.table = SchemaObject{SchemaObjectKind::table, "people", std::nullopt};
  state.setTableColumns({"id", "name"});
  ASSERT_TRUE(state.canImport());
  EXPECT_EQ(import(state), "Imported " + std::to_string(count) + " rows");

  // Changed after the preview: nothing goes in and the failure says why.
  std::string grown = numbered(count + 1);
  grown.replace(0, 7, "ID,NAME");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << grown;
  EXPECT_EQ(import(state), "Import failed at line 0: people.csv changed after it was opened; choose it again to "
                           "import it");
  execute(database, "DELETE FROM people");
  ASSERT_EQ(state.openFile(path), std::nullopt);  // opened again, it imports
  EXPECT_EQ(import(state), "Imported " + std::to_string(count + 1) + " rows");
}

}  // namespace
}  // namespace orvel::testing
