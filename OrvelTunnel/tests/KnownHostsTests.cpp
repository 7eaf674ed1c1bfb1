#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelPlatform/AppPaths.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelTunnel/TOFUHostKeyValidator.h"
#include "TestSupport.h"

using namespace orvel;
using namespace orvel::test;
using Decision = KnownHostsStore::Decision;

namespace {
const std::string kFP1 = "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";
const std::string kFP2 = "SHA256:ypeBEsobvcr6wjGzmiPcTaeG7/gUfE5yuYB3ha/uSLs";
}  // namespace

TEST(KnownHostsStore, FirstUseThenTrustedThenMismatchThenTrust) {
  TempDir dir;
  KnownHostsStore store(dir.path / "known_hosts");
  EXPECT_EQ(store.evaluate("db.example", 22, kFP1), Decision::recordedFirstUse());
  const std::string oneLine = "db.example\t22\t" + kFP1 + "\n";
  EXPECT_EQ(readFile(store.fileURL()), oneLine);
  EXPECT_EQ(store.evaluate("db.example", 22, kFP1), Decision::trusted());
  EXPECT_EQ(readFile(store.fileURL()), oneLine);

  EXPECT_EQ(store.evaluate("db.example", 22, kFP2), Decision::mismatch(kFP1));
  EXPECT_EQ(readFile(store.fileURL()), oneLine);

  store.trust("db.example", 22, kFP2);
  EXPECT_EQ(readFile(store.fileURL()), "db.example\t22\t" + kFP2 + "\n");
  EXPECT_EQ(store.evaluate("db.example", 22, kFP2), Decision::trusted());
  EXPECT_EQ(store.storedFingerprint("db.example", 22), kFP2);
}

TEST(KnownHostsStore, FileIsPrivateAndItsFolderIsCreated) {
  TempDir dir;
  KnownHostsStore store(dir.path / "nested" / "DizuvAD" / "known_hosts");
  store.trust("h", 22, kFP1);
  struct stat st {};
  ASSERT_EQ(::stat(store.fileURL().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(store.fileURL().parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing is left beside it by the atomic write.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.fileURL().parent_path()), {}), 1);
}

TEST(KnownHostsStore, StandardFileIsInTheDataFolder) {
  EXPECT_EQ(KnownHostsStore::standard().fileURL(), paths::dataDirectory() / "known_hosts");
}

TEST(KnownHostsStore, MissingFileHasNothingAndIsNotCreatedByALookUp) {
  TempDir dir;
  KnownHostsStore store(dir.path / "known_hosts");
  EXPECT_EQ(store.storedFingerprint("h", 22), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(store.fileURL()));
  writeFile(store.fileURL(), "");
  EXPECT_EQ(store.storedFingerprint("h", 22), std::nullopt);
}

// Each case: the file as found, then trust("new", 22, kFP1); the file afterwards.
TEST(KnownHostsStore, FileFormat) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string fp = kFP1;
  const Case cases[] = {
      {"sorted by host in byte order, then port",
       "alpha\t2222\tA\nZeta\t22\tZ\nalpha\t22\tB\n",
       "Zeta\t22\tZ\nalpha\t22\tB\nalpha\t2222\tA\nnew\t22\t" + fp + "\n"},
      {"ports compare as numbers", "new\t100\tX\nnew\t9\tY\n", "new\t9\tY\nnew\t22\t" + fp + "\nnew\t100\tX\n"},
      {"later duplicate wins", "h\t22\tOLD\nh\t22\tNEW\n", "h\t22\tNEW\nnew\t22\t" + fp + "\n"},
      {"fourth field stays in the fingerprint", "h\t22\tfp\textra\n", "h\t22\tfp\textra\nnew\t22\t" + fp + "\n"},
      {"blank lines and a missing final LF", "\n\nh\t22\tfp", "h\t22\tfp\nnew\t22\t" + fp + "\n"},
      {"carriage returns are dropped", "h\t22\tfp\r\n", "h\t22\tfp\nnew\t22\t" + fp + "\n"},
      {"host names are exact", "DB.example\t22\tA\ndb.example\t22\tB\n",
       "DB.example\t22\tA\ndb.example\t22\tB\nnew\t22\t" + fp + "\n"},
      {"host containing colons", "fe80::1\t22\tA\n", "fe80::1\t22\tA\nnew\t22\t" + fp + "\n"},
      {"signed port", "h\t+22\tA\n", "h\t22\tA\nnew\t22\t" + fp + "\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    KnownHostsStore store(dir.path / "known_hosts");
    writeFile(store.fileURL(), c.before);
    store.trust("new", 22, fp);
    EXPECT_EQ(readFile(store.fileURL()), c.after) << c.name;
  }
}

// A file the store cannot understand is left as it is and trusts nothing.
TEST(KnownHostsStore, UnparsableFileFailsClosedAndNamesTheFile) {
  const std::string cases[] = {
      "h\t22x\tfp\n", "h\t\tfp\n", "h\t22\n", "h\n", "h\t 22\tfp\n", "h\t0\tfp\n", "h\t70000\tfp\n",
      "ok\t22\tfp\n\xff\xfe\t22\tfp\n",
  };
  for (const auto& text : cases) {
    TempDir dir;
    KnownHostsStore store(dir.path / "known_hosts");
    writeFile(store.fileURL(), text);
    for (int op = 0; op < 3; ++op) {
      try {
        if (op == 0) store.evaluate("new", 22, kFP1);
        if (op == 1) store.trust("new", 22, kFP1);
        if (op == 2) store.storedFingerprint("ok", 22);
        ADD_FAILURE() << "accepted: " << text;
      } catch (const DriverError& e) {
        EXPECT_EQ(e.kind(), DriverError::Kind::connectionFailed);
        EXPECT_NE(e.description().find(store.fileURL().string()), std::string::npos) << e.description();
      }
    }
    EXPECT_EQ(readFile(store.fileURL()), text);
  }
}

TEST(KnownHostsStore, UnreadableOrUnwritableFileIsAnError) {
  TempDir dir;
  // A folder where the file should be: it cannot be read.
  KnownHostsStore folderStore(dir.path / "known_hosts");
  std::filesystem::create_directory(folderStore.fileURL());
  try {
    folderStore.evaluate("h", 22, kFP1);
    ADD_FAILURE() << "a folder was read as a file";
  } catch (const DriverError& e) {
    EXPECT_NE(e.description().find("cannot be read"), std::string::npos) << e.description();
  }
  // A regular file where its folder should be: the first use cannot be recorded, and the
  // connection must not go ahead as if it had been.
  writeFile(dir.path / "blocker", "x");
  KnownHostsStore blocked(dir.path / "blocker" / "known_hosts");
  try {
    blocked.evaluate("h", 22, kFP1);
    ADD_FAILURE() << "first use answered although nothing was written";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description().rfind("Connection failed: SSH: the known-hosts file " + blocked.fileURL().string() +
                                        " cannot be written",
                                    0),
              0u)
        << e.description();
  }
}

TEST(KnownHostsStore, ConcurrentStoresOnOneFileLoseNothing) {
  TempDir dir;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      KnownHostsStore store(dir.path / "known_hosts");  // one store each, one shared lock
      for (int i = 0; i < 10; ++i) store.evaluate("host" + std::to_string(t), 1000 + i, kFP1);
    });
  for (auto& th : threads) th.join();
  KnownHostsStore store(dir.path / "known_hosts");
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(store.storedFingerprint("host" + std::to_string(t), 1000 + i), kFP1);
}

TEST(KnownHostsStore, FingerprintMatchesSshKeygen) {
  TempDir dir;
  for (const char* type : {"ed25519", "rsa", "ecdsa"}) {
    auto key = dir.path / (std::string("k_") + type);
    ASSERT_EQ(run({"ssh-keygen", "-q", "-t", type, "-N", "", "-f", key.string()}), 0);
    std::string listed;
    ASSERT_EQ(run({"ssh-keygen", "-l", "-E", "sha256", "-f", key.string() + ".pub"}, &listed), 0);
    std::string expected = listed.substr(listed.find("SHA256:"));
    expected = expected.substr(0, expected.find(' '));
    std::string fp = KnownHostsStore::fingerprintOfPublicKeyLine(readFile(key.string() + ".pub"));
    EXPECT_EQ(fp, expected) << type;
    EXPECT_EQ(fp.size(), 50u);
    EXPECT_EQ(fp.find('='), std::string::npos);
  }
  EXPECT_EQ(KnownHostsStore::fingerprintOfBlob(""), kFP1);  // SHA-256 of nothing
  EXPECT_THROW(KnownHostsStore::fingerprintOfPublicKeyLine("garbage"), std::invalid_argument);
}

TEST(TOFUHostKeyValidator, CapturesTheMismatch) {
  TempDir dir;
  KnownHostsStore store(dir.path / "known_hosts");
  TOFUHostKeyValidator first(store, "bastion", 2222);
  EXPECT_TRUE(first.validate(kFP1));
  EXPECT_FALSE(first.capturedMismatch());
  TOFUHostKeyValidator second(store, "bastion", 2222);
  EXPECT_FALSE(second.validate(kFP2));
  ASSERT_TRUE(second.capturedMismatch());
  EXPECT_EQ(second.capturedMismatch()->stored, kFP1);
  EXPECT_EQ(second.capturedMismatch()->presented, kFP2);
  EXPECT_EQ(store.storedFingerprint("bastion", 2222), kFP1);
}
