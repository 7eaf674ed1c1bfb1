/*
 * Checks the diagnostic log by reading back the bytes it leaves on disk. Each fixture test gets a
 * fresh temporary directory, drives a log through events, ticks and section starts, then compares
 * the file line by line or as a whole. Events and ticks are followed by a flush before the file is
 * read, while a section start is expected to reach the file without one. Time stamps vary from run
 * to run, so they are matched by pattern and the rest of the line by content.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/AppPaths.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

const std::string kMarker = "\u2026older entries trimmed\u2026";

class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a mutable string;
    // afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "diagnostic-log-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "diagnostics.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A file that does not exist reads as an empty string, so lines() then returns no lines.
  std::string contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces what the file held. The temporary stream closes at the end of the statement, so the
  // bytes are written out before a log opens the file.
  void write(const std::string& text) const { std::ofstream(file_, std::ios::binary) << text; }
  // The file's lines, each without its line feed; fails the test when the file does not
  // end in one.
  std::vector<std::string> lines() const {
    std::string text = contents();
    EXPECT_TRUE(text.empty() || text.back() == '\n') << text;
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        out.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    return out;
  }

  // SetUp only names file_ and does not create it, so a test starts with no log file unless it
  // calls write().
  fs::path dir_, file_;
};

// The line is a time stamp, a space and `rest` (a regular expression).
::testing::AssertionResult stampedLine(const std::string& line, const std::string& rest) {
  // regex_match must cover the whole line, so trailing text or a stray space fails. Literal dots
  // and parentheses in `rest` need escaping.
  if (std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d )" + rest))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "line \"" << line << "\" is not a stamp followed by " << rest;
}

}  // namespace

TEST_F(DiagnosticLogTest, EventLinesWithAndWithoutDetail) {
  DiagnosticLog log(file_);
  log.event("turn end", "(stream EOF) thread=42");
  log.event("no detail");
  log.event("empty detail", "");
  log.flush();
  auto got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_TRUE(stampedLine(got[0], R"(turn end \(stream EOF\) thread=42)"));
  EXPECT_TRUE(stampedLine(got[1], "no detail"));
  // An empty detail still brings its separating space, unlike a call with no detail at all.
  EXPECT_TRUE(stampedLine(got[2], "empty detail "));
}

TEST_F(DiagnosticLogTest, RepeatedTicksFoldIntoOneLineBeforeTheNextEvent) {
  DiagnosticLog log(file_);
  log.tick("message.delta");
  log.tick("message.delta");
  log.tick("message.delta");
  log.event("turn end");
  log.flush();
  auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(stampedLine(got[0], R"(message\.delta x3 over \d+ms)"));
  EXPECT_TRUE(stampedLine(got[1], "turn end"));
}

TEST_F(DiagnosticLogTest, RunsAreWrittenInTheOrderOfTheirFirstTick) {
  DiagnosticLog log(file_);
  log.tick("A");
  log.tick("B");
  // This tick joins the run of A that is still open although B came between, giving A x2 and then
  // B x1.
  log.tick("A");
  log.flush();
  auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(stampedLine(got[0], R"(A x2 over \d+ms)"));
  EXPECT_TRUE(stampedLine(got[1], R"(B x1 over \d+ms)"));
}

TEST_F(DiagnosticLogTest, OneTickIsARunOfOneOverNoTime) {
  DiagnosticLog log(file_);
  log.tick("ping");
  log.flush();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(stampedLine(got[0], "ping x1 over 0ms"));
  log.flush();  // the run is closed: nothing more
  EXPECT_EQ(lines().size(), 1u);
}

TEST_F(DiagnosticLogTest, SectionHeaderClosesRunsFirst) {
  DiagnosticLog log(file_);
  log.tick("A");
  log.startSection("Chat turn");
  auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(stampedLine(got[0], R"(A x1 over \d+ms)"));
  EXPECT_TRUE(std::regex_match(got[1], std::regex("\u2500\u2500\u2500\u2500 \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d Chat turn "
                                                  "\u2500\u2500\u2500\u2500")))
      << got[1];
}

TEST_F(DiagnosticLogTest, TrimsOnlyFilesOverTheLimitAtSectionStart) {
  std::string manyLines;  // 1001 lines of 300 bytes: 1002 pieces, the last empty
  std::vector<std::string> lineTexts;
  for (int i = 0; i < 1001; ++i) {
    std::string line = "line " + std::to_string(i);
    line.resize(299, '.');
    lineTexts.push_back(line);
    manyLines += line + "\n";
  }
  std::string lastHalf;
  for (int i = 501; i < 1001; ++i) lastHalf += lineTexts[i] + "\n";

  struct Case {
    const char* what;
    std::string before;
    std::string after;  // without the section header
  };
  // The limit is 262144 bytes: 262143 + 1 stays whole, 131072 + 1 + 131072 = 262145 is trimmed.
  // Half the pieces are kept, rounded down, so a single piece leaves only the marker and two
  // pieces leave the second.
  const Case cases[] = {
      {"many lines", manyLines, kMarker + "\n" + lastHalf},
      {"one line without a line feed", std::string(300000, 'x'), kMarker + "\n"},
      {"exactly the limit", std::string(262143, 'x') + "\n", std::string(262143, 'x') + "\n"},
      {"one byte over", std::string(131072, 'a') + "\n" + std::string(131072, 'b'),
       kMarker + "\n" + std::string(131072, 'b')},
  };
  for (const auto& c : cases) {
    write(c.before);
    DiagnosticLog log(file_);
    log.startSection("S");
    std::string text = contents();
    // The header's closing rule is followed by a line feed, not a space, so the backward search
    // passes it and stops at the opening rule.
    const std::size_t header = text.rfind("\u2500\u2500\u2500\u2500 ", text.size() - 2);
    ASSERT_NE(header, std::string::npos) << c.what;
    EXPECT_EQ(text.substr(0, header), c.after) << c.what;
  }
}

TEST_F(DiagnosticLogTest, CreatesAPrivateFileAndRecreatesItAfterDeletion) {
  DiagnosticLog log(file_);
  EXPECT_FALSE(fs::exists(file_));  // making the log touches nothing
  log.event("first");
  log.flush();
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  fs::remove(file_);
  log.event("second");
  log.flush();
  auto got = lines();
  // The same log object makes the file anew, and the line written before the deletion does not
  // come back.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(stampedLine(got[0], "second"));
}

TEST_F(DiagnosticLogTest, DoesNotFollowASymbolicLink) {
  const fs::path target = dir_ / "elsewhere";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, file_);
  DiagnosticLog log(file_);
  log.event("redirected");
  // Both ways of writing are tried, since a section start also looks at the file's size for
  // trimming.
  log.startSection("S");
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "kept\n");
}

TEST_F(DiagnosticLogTest, DropsALineThatIsNotUTF8) {
  DiagnosticLog log(file_);
  // \xC3 opens a two-byte sequence that never finishes, so the whole line is dropped; with \xA9
  // after it the sequence is complete. The later line is still written.
  log.event("bad", "\xC3");
  log.event("good", "\xC3\xA9");
  log.flush();
  auto got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(stampedLine(got[0], "good \xC3\xA9"));
}

TEST(DiagnosticLogFile, TestRunsWriteToTheirOwnFileInThePrivateFolder) {
  EXPECT_EQ(DiagnosticLog::fileName(false), "dizuvad-diagnostics.log");
  EXPECT_EQ(DiagnosticLog::fileName(true), "dizuvad-diagnostics-tests.log");
  // This executable's name ends in "Tests", so it is a test run whatever the environment.
  EXPECT_EQ(DiagnosticLog::shared().filePath(), paths::privateTemporaryDirectory() / "dizuvad-diagnostics-tests.log");
}
