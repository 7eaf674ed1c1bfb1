#include <gtest/gtest.h>
#include <optional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "OrvelPlatform/AppPaths.h"
#include "OrvelPlatform/InstanceRendezvous.h"
#include "OrvelPlatform/RawEnum.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"

using namespace orvel;
namespace fs = std::filesystem;

TEST(Unicode, CanonicalEquivalence) {
  const std::string composed = "caf\xC3\xA9";     // é as one code point
  const std::string decomposed = "cafe\xCC\x81";  // e + combining acute
  EXPECT_TRUE(unicode::canonicallyEqual(composed, decomposed));
  EXPECT_EQ(unicode::canonicalHash(composed), unicode::canonicalHash(decomposed));
  EXPECT_EQ(unicode::nfc(decomposed), composed);
  EXPECT_EQ(unicode::nfd(composed), decomposed);
  EXPECT_FALSE(unicode::canonicallyEqual("cafe", composed));
  EXPECT_FALSE(unicode::canonicallyEqual("abc", "abd"));
  // Invalid UTF-8 compares by bytes and survives normalisation unchanged.
  EXPECT_EQ(unicode::nfc("\xFF\xFE"), "\xFF\xFE");
  EXPECT_FALSE(unicode::isValidUTF8("\xC3"));
}

TEST(Unicode, ValidUTF8AtEveryPlaceInLongerText) {
  // A character or a fault before, inside and after runs of eight ASCII bytes.
  const std::pair<std::string, bool> pieces[] = {
      {"\xC3\xA9", true},         {"\xF0\x9F\x98\x80", true}, {"\xE2\x82\xAC", true},  {"\xC3", false},
      {"\xFF", false},             {"\xED\xA0\x80", false},     {"\xC0\xAF", false},        {"\xF0\x9F\x98", false},
      {"\xF4\x90\x80\x80", false}, {"\x80", false},
  };
  for (const auto& [piece, valid] : pieces)
    for (std::size_t before = 0; before <= 17; before += 1) {
      const std::string text = std::string(before, 'a') + piece + std::string(before % 9, 'z');
      EXPECT_EQ(unicode::isValidUTF8(text), valid) << before << " " << text;
      EXPECT_EQ(unicode::isValidUTF8(std::string(before, 'a') + piece), valid) << "at the end, " << before;
    }
  EXPECT_TRUE(unicode::isValidUTF8(std::string(1000, 'x')));
  EXPECT_TRUE(unicode::isValidUTF8(""));
}

TEST(Unicode, ASCIIAtEveryLengthAndPlace) {
  // Texts of every length up to three words, with one high byte at each place in turn.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string plain(length, 'a');
    EXPECT_TRUE(unicode::isASCII(plain)) << length;
    EXPECT_TRUE(unicode::isValidUTF8(plain)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string text = plain;
      text[at] = '\x80';
      EXPECT_FALSE(unicode::isASCII(text)) << length << " at " << at;
      EXPECT_FALSE(unicode::isValidUTF8(text)) << length << " at " << at;
    }
  }
}

TEST(Unicode, UTF16RoundTrip) {
  const std::string text = "a\xF0\x9F\x98\x80z";  // a, U+1F600, z
  auto u16 = unicode::toUTF16(text);
  EXPECT_EQ(u16.size(), 4u);  // the emoji takes a surrogate pair
  EXPECT_EQ(unicode::toUTF8(u16), text);
}

TEST(Uuid, ParseFormatAndRandom) {
  auto u = Uuid::parse("123E4567-E89B-12D3-A456-426614174000");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->string(), "123e4567-e89b-12d3-a456-426614174000");
  EXPECT_EQ(u->uppercaseString(), "123E4567-E89B-12D3-A456-426614174000");
  for (const char* bad : {"", "123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400g",
                          "123e4567-e89b-12d3-a456_426614174000"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  auto a = Uuid::random(), b = Uuid::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.string()[14], '4');
}

enum class Fruit { apple, pear };
template <>
struct orvel::RawEnumCases<Fruit> {
  static constexpr std::array<std::pair<Fruit, std::string_view>, 2> table{{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};
};

TEST(RawEnum, RawValuesAndCases) {
  EXPECT_EQ(rawValue(Fruit::pear), "pear");
  EXPECT_EQ(fromRawValue<Fruit>("apple"), Fruit::apple);
  EXPECT_FALSE(fromRawValue<Fruit>("Apple"));
  EXPECT_EQ(allCases<Fruit>().size(), 2u);
  EXPECT_EQ(allCases<Fruit>()[0], Fruit::apple);
}

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("orvel-paths-" + Uuid::random().string());
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(PathsTest, FoldersFollowTheXDGVariables) {
  const orvel::test::ScopedEnvironment home("HOME", root.string());
  {
    const orvel::test::ScopedEnvironment config("XDG_CONFIG_HOME", (root / "cfg").string());
    const orvel::test::ScopedEnvironment data("XDG_DATA_HOME", (root / "data").string());
    EXPECT_EQ(paths::configDirectory(), root / "cfg" / "DizuvAD");
    EXPECT_EQ(paths::dataDirectory(), root / "data" / "DizuvAD");
  }
  const orvel::test::ScopedEnvironment data("XDG_DATA_HOME", "relative/not/allowed");
  EXPECT_EQ(paths::dataDirectory(), root / ".local/share/DizuvAD");
}

TEST_F(PathsTest, PrivateTemporaryFolderIsTheUsersOwn) {
  {
    const orvel::test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", root.string());
    EXPECT_EQ(paths::privateTemporaryDirectory(), root);
  }
  const orvel::test::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", std::nullopt);
  auto dir = paths::privateTemporaryDirectory();
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// The data folder holds the store, the query history and whole database dumps: a fresh one
// is the user's alone, parents made on the way included, and one an earlier version left
// open to others is tightened, folders and files, when the application starts.
// One window's socket per store, whatever name its folder is reached by and whatever the
// settings folder, in a folder no other user can enter, short enough for a socket's address
// wherever the private folder is.
TEST_F(PathsTest, TheInstanceSocketIsOnePerStoreInAPrivateFolder) {
  std::optional<orvel::test::ScopedEnvironment> runtime;
  runtime.emplace("XDG_RUNTIME_DIR", root.string());
  auto at = [&](const std::string& data, const std::string& config) {
    const orvel::test::ScopedEnvironment dataHome("XDG_DATA_HOME", (root / data).string());
    const orvel::test::ScopedEnvironment configHome("XDG_CONFIG_HOME", (root / config).string());
    return instance::socketPath();
  };
  auto first = at("a", "c");
  EXPECT_EQ(first.parent_path(), root / "DizuvAD");
  EXPECT_EQ(modeOf(root / "DizuvAD"), 0700u);
  EXPECT_EQ(modeOf(root / "a" / "DizuvAD" / "instance.lock"), 0600u);
  EXPECT_EQ(at("a", "c"), first);
  EXPECT_EQ(at("a/", "c"), first);
  EXPECT_EQ(at("x/../a", "c"), first);
  EXPECT_EQ(at("a", "d"), first);
  EXPECT_NE(at("b", "c"), first);
  fs::create_directory_symlink(root / "a", root / "linked");
  EXPECT_EQ(at("linked", "c"), first);
  // Short enough for a socket's address wherever the private folder is.
  EXPECT_LT(first.filename().string().size(), 24u);
  const auto deep = root / std::string(120, 'r');
  fs::create_directories(deep);
  fs::permissions(deep, fs::perms::owner_all);
  runtime.emplace("XDG_RUNTIME_DIR", deep.string());
  const auto fromDeep = at("a", "c");
  EXPECT_LE(fromDeep.string().size(), 90u) << fromDeep;
  EXPECT_EQ(fromDeep.filename(), first.filename());
  runtime.emplace("XDG_RUNTIME_DIR", root.string());

  fs::permissions(root / "DizuvAD", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_THROW(at("a", "c"), std::runtime_error);
}

TEST_F(PathsTest, TheInstanceSocketIsTheUsersAlone) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(instance::peerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(instance::peerIsThisUser(-1));

  auto file = root / "plain";
  std::ofstream(file) << "x";
  fs::permissions(file, fs::perms::owner_all | fs::perms::others_all);
  instance::restrictToUser(file);  // not a socket: left alone
  EXPECT_EQ(modeOf(file), 0707u);
}

// The store is claimed by a lock one holder has at a time, released when it goes; the
// holder says in it which socket it listens on.
TEST_F(PathsTest, TheInstanceLockHasOneHolderAtATime) {
  const auto socket = root / "one.lock";
  auto first = instance::InstanceLock::tryTake(socket);
  ASSERT_TRUE(first);
  EXPECT_EQ(modeOf(root / "one.lock"), 0600u);
  EXPECT_EQ(instance::InstanceLock::published(socket), std::nullopt);
  first->publish(root / "window.sock");
  EXPECT_EQ(instance::InstanceLock::published(socket), root / "window.sock");
  EXPECT_FALSE(instance::InstanceLock::tryTake(socket));
  EXPECT_TRUE(instance::InstanceLock::tryTake(root / "other.lock"));
  auto moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(instance::InstanceLock::tryTake(socket));  // the moved-to value holds it still
  { auto gone = std::move(moved); }
  EXPECT_TRUE(instance::InstanceLock::tryTake(socket));
  EXPECT_THROW(instance::InstanceLock::tryTake(root / "missing" / "x.lock"), std::runtime_error);
}

TEST_F(PathsTest, TheDataFolderIsPrivateFreshOrTightenedOnStart) {
  const orvel::test::ScopedEnvironment data("XDG_DATA_HOME", (root / "fresh" / "share").string());
  auto fresh = paths::privateDataDirectory();
  EXPECT_EQ(fresh, root / "fresh" / "share" / "DizuvAD");
  EXPECT_EQ(modeOf(fresh), 0700u);
  EXPECT_EQ(modeOf(root / "fresh" / "share"), 0700u);

  const orvel::test::ScopedEnvironment old("XDG_DATA_HOME", (root / "old").string());
  auto folder = root / "old" / "DizuvAD";
  fs::create_directories(folder / "backups" / "profile");
  std::ofstream(folder / "store.sqlite") << "x";
  std::ofstream(folder / "backups" / "profile" / "dump.sql") << "x";
  auto outside = root / "outside.txt";
  std::ofstream(outside) << "x";
  fs::create_symlink(outside, folder / "link.txt");
  for (const auto& path : {folder, folder / "backups", folder / "backups" / "profile"}) ::chmod(path.c_str(), 0755);
  for (const auto& path : {folder / "store.sqlite", folder / "backups" / "profile" / "dump.sql", outside})
    ::chmod(path.c_str(), 0644);
  EXPECT_EQ(paths::privateDataDirectory(), folder);
  for (const auto& path : {folder, folder / "backups", folder / "backups" / "profile"})
    EXPECT_EQ(modeOf(path), 0700u) << path;
  for (const auto& path : {folder / "store.sqlite", folder / "backups" / "profile" / "dump.sql"})
    EXPECT_EQ(modeOf(path), 0600u) << path;
  EXPECT_EQ(modeOf(outside), 0644u);  // a link's target outside the tree is not the application's
}

TEST_F(PathsTest, UserDefaultsPersistAndIgnoreADamagedFile) {
  auto file = root / "cfg" / "settings.json";
  {
    UserDefaults d(file);
    EXPECT_TRUE(d.boolValue("orvel.warnDataDeletion", true));
    int changes = 0;
    auto c = d.changed.connect([&](const std::string& key) { changes += key == "orvel.shortcutsRev"; });
    d.set("orvel.warnDataDeletion", false);
    d.set("orvel.shortcutsRev", 3);
    d.set("orvel.ai.model", "m1");
    EXPECT_EQ(changes, 1);
    c.disconnect();
  }
  UserDefaults reread(file);
  EXPECT_FALSE(reread.boolValue("orvel.warnDataDeletion", true));
  EXPECT_EQ(reread.integerValue("orvel.shortcutsRev", 0), 3);
  EXPECT_EQ(reread.stringValue("orvel.ai.model"), "m1");
  EXPECT_EQ(reread.stringValue("orvel.shortcutsRev", "x"), "x");  // wrong type reads as unset
  reread.remove("orvel.ai.model");
  EXPECT_FALSE(UserDefaults(file).value("orvel.ai.model"));

  std::ofstream(file) << "{not json";
  UserDefaults damaged(file);
  EXPECT_TRUE(damaged.boolValue("orvel.warnDataDeletion", true));
}

// Settings saved into a folder that exists (say, a shared temporary folder) never take
// that folder's permissions away from others.
TEST(UserDefaultsFile, SavingIntoAnExistingFolderKeepsItsPermissions) {
  auto shared = std::filesystem::temp_directory_path() / ("dizuvad-shared-" + Uuid::random().string());
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  {
    UserDefaults defaults(shared / "settings.json");
    defaults.set("orvel.warnDataDeletion", false);
  }
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 01777u);
  std::filesystem::remove_all(shared);
}
