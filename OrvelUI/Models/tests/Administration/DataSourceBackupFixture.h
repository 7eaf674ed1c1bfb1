/*
 * Gives each test a temporary folder of its own, with helpers that open a session through a
 * driver, drain a query into documents and parse a backup's manifest. A test opens a session,
 * hands it to the backup service, and uses the readers to compare what was saved or restored.
 */
#pragma once
// A temporary folder for backups and sessions over real drivers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "OrvelPlatform/Uuid.h"
#include "OrvelUI/Models/Administration/DataSourceBackupService.h"

namespace orvel {

namespace fs = std::filesystem;
using JSON = nlohmann::ordered_json;

class DataSourceBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random part keeps tests that run at the same time out of each other's folders, since
    // TearDown removes the whole tree.
    dir = fs::temp_directory_path() / ("dizuvad-dsbackup-" + Uuid::random().uppercaseString());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static DataSourceSession session(const DataSourceDriver& driver, const ConnectionConfig& config) {
    DataSourceSession s;
    s.connection = driver.connect(config);
    s.kind = driver.kind();
    s.driverDisplayName = driver.displayName();
    s.displayName = "test";
    return s;
  }
  // Reads the stream to its end and keeps only the batches of items; events of another kind are
  // passed over.
  static std::vector<OrvelDocument> readAll(const DataSourceSession& s, DataSourceQuery query) {
    std::vector<OrvelDocument> out;
    auto stream = s.connection->query(std::move(query));
    while (auto event = stream.next())
      if (event->kind() == DataSourceEvent::Kind::items)
        out.insert(out.end(), event->itemBatch().begin(), event->itemBatch().end());
    return out;
  }
  static JSON manifest(const fs::path& folder) {
    std::ifstream in(folder / "manifest.json");
    return JSON::parse(in);
  }
  fs::path dir;
};


}  // namespace orvel
