#pragma once
// A test of PostgreSQL backups on the real server: databases of its own (dropped at the
// end), pg_dump's description of one, a psql replay of a file, every row of relations.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "ServerTestSupport.h"

namespace orvel::testing {

class PostgresRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { DriverRegistry::registerDriver<PostgresDriver>(); }
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("orvel-pg-roundtrip-" + Uuid::random().string());
    std::filesystem::create_directories(dir);
    suffix = Uuid::random().string().substr(0, 8);
  }
  void TearDown() override {
    for (auto cleanup = cleanups.rbegin(); cleanup != cleanups.rend(); ++cleanup) {
      try {
        (*cleanup)();
      } catch (const std::exception&) {
      }
    }
    manager.closeAll();
    std::filesystem::remove_all(dir);
  }

  Session open(const ConnectionConfig& config) { return manager.open(config, std::nullopt, false, false); }

  static std::string setting(const Session& on, const std::string& name) {
    return text(rows(on, "SELECT current_setting('" + name + "')").at(0), 0);
  }

  // A database of the test's own named after `tag`, with `settings` ("search_path = a")
  // set on it, so that every session of it starts in them, and `createOptions` after
  // CREATE DATABASE (" ENCODING ..."); dropped at the end.
  ConnectionConfig freshDatabase(const std::string& tag, const std::vector<std::string>& settings,
                                 const std::string& createOptions = "") {
    ConnectionConfig config = testPostgresConfig("admin");
    const std::string database = "orvel_pgrt_" + suffix + tag;
    {
      Session admin = open(config);
      exec(admin, "CREATE DATABASE " + database + createOptions);
      for (const auto& setting : settings) exec(admin, "ALTER DATABASE " + database + " SET " + setting);
    }
    cleanups.push_back([this, config, database] {
      Session admin = open(config);
      exec(admin, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    });
    config.database = database;
    config.name = "Shop";
    return config;
  }

  static std::string connectionOptions(const ConnectionConfig& config) {
    return " -h " + config.host.value_or("") + " -p " + std::to_string(config.port.value_or(5432)) + " -U " +
           config.username.value_or("");
  }
  static std::string pgDumpCommand(const ConnectionConfig& config, const std::string& options) {
    // pg_dump writes for the server's reading: one reading for every database compared.
    return "PGOPTIONS='-c standard_conforming_strings=on' PGPASSWORD=" + config.password.value_or("") +
           " pg_dump --no-sync " + options + connectionOptions(config) +
           " " + config.database.value_or("");
  }
  // pg_dump's whole text of the database (schema, privileges, rows), without its restrict
  // lines, which carry a key of their own each run.
  static std::string dump(const ConnectionConfig& config, const std::string& options = "") {
    std::string out;
    std::istringstream in(commandOutput(pgDumpCommand(config, options)));
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("\\restrict") && !line.starts_with("\\unrestrict")) out += line + "\n";
    return out;
  }
  // Replays `file` with psql into the database of `config`, stopping at the first error.
  static void psqlReplay(const ConnectionConfig& config, const std::filesystem::path& file) {
    commandOutput("PGPASSWORD=" + config.password.value_or("") + " psql -X -q -v ON_ERROR_STOP=1" +
                  connectionOptions(config) + " -d " + config.database.value_or("") + " -f " + file.string() +
                  " > /dev/null");
  }
  // Restores `file` and fails the test with each failed statement and the file's text.
  static void restoreWhole(const Session& into, const std::filesystem::path& file) {
    const auto result = BackupService::restoreSQL(into, file, false);
    std::string failures;
    for (const auto& failure : result.failures) failures += failure.statement + "\n  -> " + failure.message + "\n";
    EXPECT_TRUE(result.failures.empty()) << failures << "\n--- the file:\n" << fileText(file);
  }
  // Every row of each relation as the server writes it whole, in that order.
  static std::vector<std::string> everyRow(const Session& on, const std::vector<std::string>& relations) {
    std::vector<std::string> out;
    for (const auto& relation : relations) {
      out.push_back("relation " + relation);
      for (const auto& row : rows(on, "SELECT r::text FROM " + relation + " AS r ORDER BY 1")) out.push_back(text(row, 0));
    }
    return out;
  }

  ConnectionManager manager;
  std::filesystem::path dir;
  std::string suffix;
  std::vector<std::function<void()>> cleanups;
};

}  // namespace orvel::testing
