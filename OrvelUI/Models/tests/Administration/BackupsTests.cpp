// The backups folder of a connection and what its listing shows.
#include <fstream>

#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

namespace orvel::testing {
namespace {
namespace fs = std::filesystem;

class Backups : public WorkspaceTest {
 protected:
  // Creates the parent folders first, so one call can make a nested file such as
  // bundle/manifest.json. The stream is a temporary and closes at the end of its statement; the
  // time is set back after that, as the write itself would stamp the file with now.
  void touch(const fs::path& file, int minutesAgo) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  }
};

TEST(BackupsFolderNames, KeepLettersDigitsAndThreeMarks) {
  struct Case {
    std::string key;
    std::string folder;
  };
  // Each mark that is not kept turns into one underscore: in "my db/prod copy" the two spaces and
  // the slash give "my_db_prod_copy". Letters outside ASCII stay as they are.
  for (const auto& c : std::vector<Case>{{"default", "default"},
                                         {"my db/prod copy", "my_db_prod_copy"},
                                         {"Ünïcode-ok_1.2", "Ünïcode-ok_1.2"},
                                         {"", "default"}}) {
    EXPECT_EQ(BackupsFolder::folderName(c.key), c.folder) << c.key;
  }
}

TEST_F(Backups, ListsSQLFilesAndManifestFoldersNewestFirst) {
  auto folder = model->administration().backupDirectory();
  EXPECT_EQ(folder, dir / "data" / "DizuvAD" / "backups" / "default");
  // Checked before the first touch, which would create the folder itself and hide that it was not
  // there.
  EXPECT_TRUE(fs::is_directory(folder));
  touch(folder / "old.sql", 30);
  touch(folder / "NEW.SQL", 1);
  // The youngest entry of all, so it would head the list if its extension let it in.
  touch(folder / "notes.txt", 0);
  touch(folder / "bundle" / "manifest.json", 10);
  // Writing the manifest changed the folder's own time to now, so that is set back as well to
  // place the bundle between the files aged 1 and 30 minutes.
  fs::last_write_time(folder / "bundle", fs::file_time_type::clock::now() - std::chrono::minutes(10));
  fs::create_directories(folder / "empty-folder");

  bool done = false;
  // The refresh reports through its callback, so the list is read only after pump has seen done.
  model->administration().refreshBackups([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  std::vector<std::string> names;
  for (const auto& b : model->administration().backupFiles()) names.push_back(b.url.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"NEW.SQL", "bundle", "old.sql"}));
  EXPECT_TRUE(model->administration().backupFiles()[1].isBundle);

  // Walks a copy, because the model's list is expected to shrink with the deletions.
  for (const auto& backup : std::vector<BackupFile>(model->administration().backupFiles())) {
    // Reset before each deletion; a true left from the previous round would end the wait at once.
    done = false;
    model->administration().deleteBackup(backup, [&] { done = true; });
    ASSERT_TRUE(pump([&] { return done; }));
  }
  EXPECT_TRUE(model->administration().backupFiles().empty());
}

TEST_F(Backups, APartialSQLBackupIsMarkedInTheList) {
  auto folder = model->administration().backupDirectory();
  touch(folder / "nightly.sql", 5);
  touch(folder / "nightly.partial.sql", 1);
  bool done = false;
  model->administration().refreshBackups([&] { done = true; });
  ASSERT_TRUE(pump([&] { return done; }));
  const auto& files = model->administration().backupFiles();
  ASSERT_EQ(files.size(), 2u);
  // One minute old against five, so the partial file comes first.
  EXPECT_EQ(files[0].url.filename(), "nightly.partial.sql");
  EXPECT_TRUE(files[0].isPartial);
  EXPECT_FALSE(files[1].isPartial);
}

TEST_F(Backups, AStoredProfileKeysItsFolderByItsId) {
  auto profile = sqliteProfile(makeDatabase("b.sqlite", "CREATE TABLE t (x);"));
  connect(profile);
  ASSERT_TRUE(model->connection().session());
  // The key and the folder name are held to the same string, so an upper-case id must pass through
  // the folder naming unchanged.
  EXPECT_EQ(model->administration().backupKey(), profile.id.uppercaseString());
  EXPECT_EQ(model->administration().backupDirectory().filename(), profile.id.uppercaseString());
}

}  // namespace
}  // namespace orvel::testing
