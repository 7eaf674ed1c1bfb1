// The replay half of BackupService: a script file run statement by statement.
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Error.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

std::string readUTF8File(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::filesystem::filesystem_error("Cannot read the file", path,
                                            std::make_error_code(std::errc::no_such_file_or_directory));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad())
    throw std::filesystem::filesystem_error("Cannot read the file", path, std::make_error_code(std::errc::io_error));
  if (!unicode::isValidUTF8(text))
    throw std::filesystem::filesystem_error("The file is not UTF-8 text", path,
                                            std::make_error_code(std::errc::illegal_byte_sequence));
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a byte-order mark is no part of the first statement
  return text;
}

}  // namespace

BackupService::RestoreResult BackupService::restoreSQL(const Session& session, const std::filesystem::path& path,
                                                       bool stopOnError, const Progress& progress) {
  const std::string script = readUTF8File(path);
  // Each statement keeps the comments before it; a piece of comments alone is sent too.
  const auto statements = StatementSplitter::splitUTF8(script, session.config.driver, session.sqlMode());
  RestoreResult result;
  const auto total = static_cast<std::int64_t>(statements.size());
  const std::int64_t step = total < 100 ? 1 : total / 100;
  for (std::int64_t i = 0; i < total; ++i) {
    const std::string sql(statements[static_cast<std::size_t>(i)]);
    try {
      GeneratedStatements::run(sql, session, false, true);
      ++result.executed;
    } catch (...) {
      result.failures.push_back({sql, errorDescription(std::current_exception())});
      if (stopOnError) return result;
    }
    const std::int64_t done = i + 1;
    if (progress && (done % step == 0 || done == total)) progress(done, total, "");
  }
  return result;
}

}  // namespace orvel
