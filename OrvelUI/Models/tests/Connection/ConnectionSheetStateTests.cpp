// The connection form without widgets: engine order, fields per engine, validation, the
// profile and secrets it makes, editing, and the MongoDB connection string.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "OrvelUI/Models/Connection/ConnectionSheetState.h"
#include "OrvelUI/Models/Connection/MongoConnectionURI.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Copies the cases into the vector that the state's constructor takes, for tests in which every
// engine is on offer.
std::vector<DriverID> allEngines() {
  auto all = allCases<DriverID>();
  return {all.begin(), all.end()};
}

// MySQL and PostgreSQL lead whatever order they are given in; the rest sort by raw value, here
// dynamodb, redis, sqlite.
TEST(ConnectionSheetState, OrdersMySQLAndPostgresFirstThenByRawValue) {
  std::vector<DriverID> given{DriverID::sqlite, DriverID::redis, DriverID::postgres, DriverID::dynamodb,
                              DriverID::mysql};
  EXPECT_EQ(ConnectionSheetState::orderedDrivers(given),
            (std::vector<DriverID>{DriverID::mysql, DriverID::postgres, DriverID::dynamodb, DriverID::redis,
                                   DriverID::sqlite}));
  ConnectionSheetState onlySQLite(std::nullopt, {DriverID::sqlite});
  EXPECT_EQ(onlySQLite.form.driver, DriverID::sqlite);  // the first offered is the default
  // Even a single engine on offer does not skip the choosing step.
  EXPECT_EQ(onlySQLite.step(), ConnectionSheetState::Step::chooseEngine);
}

// One row per engine, so a new engine needs a row here. Mind the uneven ones: SQL Server has TLS
// modes but no client certificate, and DynamoDB counts as a server engine yet offers no SSH.
// SQLite's port 0 means that it has none.
TEST(ConnectionSheetState, FieldsPerEngine) {
  struct Case {
    DriverID driver;
    bool file, server, ssh, tlsModes, clientCertificate, mongo, apiKey;
    int port;
  };
  const Case cases[] = {
      {DriverID::sqlite, true, false, false, false, false, false, false, 0},
      {DriverID::postgres, false, true, true, true, true, false, false, 5432},
      {DriverID::mysql, false, true, true, true, true, false, false, 3306},
      {DriverID::sqlserver, false, true, true, true, false, false, false, 1433},
      {DriverID::redis, false, true, true, false, false, false, false, 6379},
      {DriverID::mongodb, false, true, true, false, false, true, false, 27017},
      {DriverID::qdrant, false, true, true, false, false, false, false, 6333},
      {DriverID::elasticsearch, false, true, true, false, false, false, true, 9200},
      {DriverID::dynamodb, false, true, false, false, false, false, false, 443},
  };
  for (const auto& c : cases) {
    // Names the engine in a failure message, since the expectations in the loop read the same for
    // every row.
    SCOPED_TRACE(std::string(rawValue(c.driver)));
    auto f = ConnectionEngineFields::of(c.driver);
    EXPECT_EQ(f.file, c.file);
    EXPECT_EQ(f.server, c.server);
    EXPECT_EQ(f.ssh, c.ssh);
    EXPECT_EQ(f.tlsModes, c.tlsModes);
    EXPECT_EQ(f.tlsClientCertificate, c.clientCertificate);
    EXPECT_EQ(f.mongo, c.mongo);
    EXPECT_EQ(f.elasticsearchAPIKey, c.apiKey);
    EXPECT_EQ(f.defaultPort, c.port);
  }
  EXPECT_EQ(ConnectionEngineFields::of(DriverID::dynamodb).databaseLabel, "Region");
  EXPECT_EQ(ConnectionEngineFields::of(DriverID::qdrant).passwordLabel, "API Key");
}

// validate() returns one message, for the first problem it meets, or no value when the form can be
// used. Each row therefore fills in just enough to get past the earlier checks and reach the one
// it names.
TEST(ConnectionSheetState, ValidationNamesTheFirstProblem) {
  auto dir = fs::temp_directory_path() / ("orvel-sheet-" + Uuid::random().string());
  fs::create_directories(dir);
  // The content is not a certificate, and the `CA present` row still passes: validation asks only
  // whether the file exists.
  std::ofstream(dir / "ca.crt") << "x";
  struct Case {
    const char* label;
    DriverID driver;
    // Applied to a fresh form once the engine has been chosen.
    std::function<void(ConnectionForm&)> edit;
    // No value means that the form must be accepted.
    std::optional<std::string> problem;
  };
  // Supplies the host, without which most server rows would stop at the host message. The rows
  // capture this lambda and dir by reference, so both have to outlive the table.
  auto server = [](ConnectionForm& f) { f.host = "db.example"; };
  // Ports are tested at the edges: 0 and 65536 fail, 65535 passes even with blanks around it, and
  // `54x` is refused rather than read as 54. The SSH rows add one field at a time, so the message
  // moves from host to user to port or key file. DynamoDB is asked for its region and never for a
  // host.
  const std::vector<Case> cases = {
      {"no host", DriverID::postgres, [](ConnectionForm&) {}, "Host cannot be empty"},
      {"host only", DriverID::postgres, server, std::nullopt},
      {"port text", DriverID::postgres, [&](ConnectionForm& f) { server(f); f.port = "54x"; },
       "Port must be a whole number from 1 to 65535"},
      {"port zero", DriverID::mysql, [&](ConnectionForm& f) { server(f); f.port = "0"; },
       "Port must be a whole number from 1 to 65535"},
      {"port too big", DriverID::mysql, [&](ConnectionForm& f) { server(f); f.port = "65536"; },
       "Port must be a whole number from 1 to 65535"},
      {"port top", DriverID::mysql, [&](ConnectionForm& f) { server(f); f.port = " 65535 "; }, std::nullopt},
      {"missing CA", DriverID::postgres,
       [&](ConnectionForm& f) { server(f); f.tlsMode = TLSMode::verifyCA; f.caCertPath = (dir / "none.crt").string(); },
       "The CA certificate file " + (dir / "none.crt").string() + " does not exist"},
      {"CA present", DriverID::postgres,
       [&](ConnectionForm& f) { server(f); f.tlsMode = TLSMode::verifyCA; f.caCertPath = (dir / "ca.crt").string(); },
       std::nullopt},
      {"certificate without key", DriverID::mysql,
       [&](ConnectionForm& f) { server(f); f.clientCertPath = (dir / "ca.crt").string(); },
       "Give both the client certificate and its key, or neither"},
      {"ssh without host", DriverID::postgres, [&](ConnectionForm& f) { server(f); f.sshEnabled = true; },
       "SSH Host cannot be empty"},
      {"ssh without user", DriverID::postgres,
       [&](ConnectionForm& f) { server(f); f.sshEnabled = true; f.sshHost = "jump"; }, "SSH User cannot be empty"},
      {"ssh bad port", DriverID::postgres,
       [&](ConnectionForm& f) { server(f); f.sshEnabled = true; f.sshHost = "jump"; f.sshUsername = "u"; f.sshPort = "-1"; },
       "SSH Port must be a whole number from 1 to 65535"},
      {"ssh key missing", DriverID::postgres,
       [&](ConnectionForm& f) { server(f); f.sshEnabled = true; f.sshHost = "jump"; f.sshUsername = "u"; f.sshUseKey = true; },
       "Choose the SSH private key file"},
      {"sqlite no file", DriverID::sqlite, [](ConnectionForm&) {}, "Choose a database file"},
      {"sqlite missing file", DriverID::sqlite, [&](ConnectionForm& f) { f.filePath = (dir / "a.db").string(); },
       "The file " + (dir / "a.db").string() + " does not exist (choose Create New File to make it)"},
      {"sqlite new file", DriverID::sqlite,
       [&](ConnectionForm& f) { f.filePath = (dir / "a.db").string(); f.createFile = true; }, std::nullopt},
      {"sqlite new file in missing folder", DriverID::sqlite,
       [&](ConnectionForm& f) { f.filePath = (dir / "no" / "a.db").string(); f.createFile = true; },
       "The folder " + (dir / "no").string() + " does not exist"},
      {"redis database text", DriverID::redis, [&](ConnectionForm& f) { server(f); f.database = "two"; },
       "Database Number must be a whole number from 0 upward"},
      {"dynamo no region", DriverID::dynamodb, [](ConnectionForm&) {}, "Region cannot be empty"},
      {"dynamo no key", DriverID::dynamodb, [](ConnectionForm& f) { f.database = "eu-west-1"; f.username = "AK"; },
       "Secret Access Key cannot be empty"},
      {"dynamo complete", DriverID::dynamodb,
       [](ConnectionForm& f) { f.database = "eu-west-1"; f.username = "AK"; f.password = "SK"; }, std::nullopt},
      {"es key enabled but blank", DriverID::elasticsearch,
       [&](ConnectionForm& f) { server(f); f.elasticsearchAPIKeyEnabled = true; }, "API Key cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new state for each row keeps one row's edits out of the next.
    ConnectionSheetState state(std::nullopt, allEngines());
    // The engine is chosen before the edit so that the row's own values have the last word.
    state.chooseEngine(c.driver);
    c.edit(state.form);
    EXPECT_EQ(state.validate(), c.problem);
  }
  // Validation accepts a file that is still to be made; createFileIfAsked is the step that makes
  // it. No value means success, and the file must then exist on disk.
  ConnectionSheetState create(std::nullopt, allEngines());
  create.chooseEngine(DriverID::sqlite);
  create.form.filePath = (dir / "made.db").string();
  create.form.createFile = true;
  EXPECT_EQ(create.createFileIfAsked(), std::nullopt);
  EXPECT_TRUE(fs::is_regular_file(dir / "made.db"));
  fs::remove_all(dir);
}

// Follows one full form into its two outputs: profile() for what may be stored openly and
// secrets() for the passwords. The 7 passed to the constructor comes back as the sort order.
TEST(ConnectionSheetState, BuildsTheProfileAndKeepsSecretsOutOfIt) {
  ConnectionSheetState state(std::nullopt, allEngines(), 7);
  state.chooseEngine(DriverID::postgres);
  auto& f = state.form;
  // The blanks around the name are trimmed, so the profile is called `Orders`.
  f.name = " Orders ";
  f.groupName = "Prod";
  f.environment = "production";
  f.host = "db.example";
  f.port = "6543";
  f.username = "ann";
  f.password = "db-secret";
  f.database = "shop";
  f.tlsMode = TLSMode::verifyFull;
  f.caCertPath = "/ca.crt";
  f.sshEnabled = true;
  f.sshHost = "jump";
  f.sshUsername = "bob";
  f.sshPassword = "ssh-secret";
  // sshUseKey stays off, so this passphrase belongs to a login method that is not in use and must
  // not reach secrets().
  f.sshPassphrase = "unused-because-password-login";
  auto p = state.profile();
  EXPECT_EQ(p.driverID, "postgres");
  EXPECT_EQ(p.name, "Orders");
  EXPECT_EQ(p.groupName, "Prod");
  EXPECT_EQ(p.envColor, "production");
  EXPECT_EQ(p.sortOrder, 7);
  EXPECT_EQ(p.host, "db.example");
  EXPECT_EQ(p.port, 6543);
  EXPECT_EQ(p.username, "ann");
  EXPECT_EQ(p.database, "shop");
  EXPECT_EQ(p.tlsMode, "verifyFull");
  EXPECT_EQ(p.tlsCACertPath, "/ca.crt");
  EXPECT_TRUE(p.sshEnabled);
  // No SSH port was typed, and the profile records that as no value instead of filling in a
  // number.
  EXPECT_EQ(p.sshPort, std::nullopt);
  EXPECT_EQ(p.sshKeyPath, std::nullopt);
  // Only the two passwords in use are filled. The other two members have no value, which differs
  // from an empty string.
  EXPECT_EQ(state.secrets(), (ConnectionSecrets{"db-secret", "ssh-secret", std::nullopt, std::nullopt}));
  EXPECT_EQ(state.profile().id, p.id);  // fixed for the sheet's life

  // A profile carries nothing that holds a typed secret.
  for (const auto& [column, value] : p.columns()) {
    SCOPED_TRACE(std::string(column));
    // Columns hold values of several types, and only text could carry a password. Both typed
    // passwords contain the word `secret`, so one search per column is enough to find either.
    auto* text = std::get_if<std::string>(&value);
    if (!text) continue;
    EXPECT_EQ(text->find("secret"), std::string::npos);
  }

  // Fields of another engine are dropped: switching to SQLite keeps no host or SSH.
  state.chooseEngine(DriverID::sqlite);
  state.form.filePath = "/data/app.sqlite";
  state.form.name = "";
  auto file = state.profile();
  EXPECT_EQ(file.host, std::nullopt);
  EXPECT_FALSE(file.sshEnabled);
  // With a blank name the profile takes the file's name, `app.sqlite` from `/data/app.sqlite`.
  EXPECT_EQ(file.name, "app.sqlite");
  // The passwords typed for PostgreSQL and SSH are not handed out once the engine is SQLite, so
  // they cannot be saved under a profile that has no use for them.
  EXPECT_EQ(state.secrets(), ConnectionSecrets{});
}

// A state made from a stored profile skips the engine choice and copies the profile into the form,
// turning the port from a number into text. Secrets are not part of a profile, so the password
// field starts blank.
TEST(ConnectionSheetState, EditingStartsOnTheFormWithBlankSecrets) {
  ConnectionProfile stored;
  stored.id = Uuid::random();
  stored.driverID = "mongodb";
  stored.name = "Docs";
  stored.host = "m1";
  stored.port = 27018;
  stored.username = "ann";
  stored.mongoAdditionalHosts = "m2:27017";
  stored.mongoReplicaSet = "rs0";
  stored.sortOrder = 3;
  stored.tlsMode = "disable";
  ConnectionSheetState state(stored, allEngines());
  EXPECT_EQ(state.step(), ConnectionSheetState::Step::form);
  EXPECT_TRUE(state.isEditing());
  EXPECT_EQ(state.form.driver, DriverID::mongodb);
  EXPECT_EQ(state.form.port, "27018");
  EXPECT_EQ(state.form.password, "");
  EXPECT_EQ(state.secrets(), ConnectionSecrets{});  // blank keeps the stored secret
  state.backToEngines();
  EXPECT_EQ(state.step(), ConnectionSheetState::Step::form);  // an edited profile keeps its engine
  // The rebuilt profile must keep the stored id and sort order, or saving it would add a second
  // profile or move it in the list. Neither is a field of the form, so the state has to carry them
  // over.
  auto again = state.profile();
  EXPECT_EQ(again.id, stored.id);
  EXPECT_EQ(again.sortOrder, 3);
  EXPECT_EQ(again.mongoAdditionalHosts, "m2:27017");
  EXPECT_EQ(again.mongoReplicaSet, "rs0");
}

// The first host fills the host and port fields and the others go into the additional hosts as one
// text. `m2` has no port and gets 27017, while the IPv6 address keeps its brackets there so that
// its port can still be told apart.
TEST(ConnectionSheetState, FillsTheFormFromAMongoConnectionString) {
  ConnectionSheetState state(std::nullopt, allEngines());
  state.chooseEngine(DriverID::mongodb);
  state.form.mongoURI = "mongodb://ann:p%40ss@m1:27018,m2,[::1]:27020/shop?replicaSet=rs0&tls=true";
  EXPECT_EQ(state.applyMongoURI(), std::nullopt);
  EXPECT_EQ(state.form.host, "m1");
  EXPECT_EQ(state.form.port, "27018");
  EXPECT_EQ(state.form.username, "ann");
  // The password is percent-decoded: `%40` becomes `@`, which written plainly would be confused
  // with the end of the login part.
  EXPECT_EQ(state.form.password, "p@ss");
  EXPECT_EQ(state.form.database, "shop");
  EXPECT_EQ(state.form.tlsMode, TLSMode::require);
  EXPECT_EQ(state.form.mongoAdditionalHosts, "m2:27017,[::1]:27020");
  EXPECT_EQ(state.form.mongoReplicaSet, "rs0");
  // The string names no authSource, so the field stays empty; the database `shop` is not copied
  // into it.
  EXPECT_EQ(state.form.mongoAuthSource, "");
  EXPECT_EQ(state.form.mongoURI, "");  // not kept: it held the password
  EXPECT_EQ(state.secrets().dbPassword, "p@ss");

  state.form.mongoURI = "http://m1";
  // A failure comes back as the message to show, while success, as above, returns no value.
  EXPECT_EQ(state.applyMongoURI(), "A connection string starts with mongodb:// or mongodb+srv://");
  EXPECT_EQ(state.form.host, "m1");  // a failed read changes nothing
}

// parse() returns either the fields or a message, so each row pins down a whole result, including
// the fields that must stay unset.
TEST(MongoConnectionURI, ParsesAndRejects) {
  using Fields = MongoConnectionURI::ParsedFields;
  struct Case {
    const char* uri;
    std::variant<Fields, std::string> expected;
  };
  // Small differences matter here. `u@h` leaves the password unset, while `u:@h` gives an empty
  // one. A missing port means 27017, but `h:` with nothing after the colon is an error.
  // `ssl=false` turns TLS off, and the srv form requires TLS without being asked. A bracketed IPv6
  // host loses its brackets, and one without them is refused, since its colons could also begin a
  // port.
  const Case cases[] = {
      {"mongodb://localhost", Fields{"localhost", 27017}},
      {"mongodb://h:1234/", Fields{"h", 1234}},
      {"mongodb://u@h", Fields{"h", 27017, "u"}},
      {"mongodb://u:@h", Fields{"h", 27017, "u", ""}},
      {"mongodb://h/db?authSource=admin", Fields{"h", 27017, std::nullopt, std::nullopt, "db", std::nullopt, {},
                                                 std::nullopt, "admin"}},
      {"mongodb://h/?authSource=admin", Fields{"h", 27017, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                               std::nullopt, "admin"}},
      {"mongodb://h/?ssl=false", Fields{"h", 27017, std::nullopt, std::nullopt, std::nullopt, TLSMode::disable}},
      {"mongodb+srv://u:p@cluster.example/app",
       Fields{"cluster.example", 27017, "u", "p", "app", TLSMode::require}},
      {"mongodb://[::1]:27019", Fields{"::1", 27019}},
      {"mongodb://", std::string("Missing host")},
      {"mongodb://h:0", std::string("Invalid port \"0\" (use 1 to 65535)")},
      {"mongodb://h:", std::string("Invalid port \"\" (use 1 to 65535)")},
      {"mongodb://::1", std::string("Write the IPv6 address ::1 in brackets")},
      {"mongodb://u:p%zz@h", std::string("Invalid percent-encoding in the password")},
      {"mongodb+srv://h:27017", std::string("A mongodb+srv:// string names its host without a port")},
      {"postgres://h", std::string("A connection string starts with mongodb:// or mongodb+srv://")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    // Comparing variants checks which alternative is held before its value, so a message can never
    // pass for a set of fields.
    EXPECT_EQ(MongoConnectionURI::parse(c.uri), c.expected);
  }
}

}  // namespace
}  // namespace orvel
