#pragma once
// What the tests of backups and restores on the real servers share: statements run on a
// session, a client command's output, a file's text.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OrvelCore/ConnectionManager.h"

namespace orvel::testing {

// Every row `sql` returns on `on`.
inline std::vector<Row> rows(const Session& on, const std::string& sql) {
  auto stream = on.connection->execute(sql);
  std::vector<Row> out;
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}
inline void exec(const Session& on, const std::string& sql) { rows(on, sql); }
inline std::string text(const Row& row, std::size_t i) { return row.at(i).displayString().value_or("NULL"); }

// What a command prints on its standard output; the command names only fixed tools and
// paths and names the tests made. One that fails is run again up to `tries` times in all
// (a busy machine may refuse a client's connection), then fails the test if it must succeed.
inline std::string commandOutput(const std::string& command, bool mustSucceed = true, int tries = 1) {
  std::string out;
  int status = -1;
  for (int attempt = 0; attempt < tries && status != 0; ++attempt) {
    out.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) continue;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    status = pclose(pipe);
  }
  if (mustSucceed) {
    EXPECT_EQ(status, 0) << command;
  }
  return out;
}

inline std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace orvel::testing
