#pragma once
// The difference between two designs of one existing table as ALTER TABLE, DROP INDEX and
// CREATE INDEX statements for an engine. Only additions and removals are expressed;
// edits it cannot express are listed as warnings. Items pair by their exact names; a
// column that keeps its id under a new name is renamed in place (RENAME COLUMN, sp_rename
// on SQL Server). A foreign key pairs with one that points the same way with the same
// actions; a changed key is replaced under its own name, in place where the engine allows
// it, otherwise dropped by its constraint name and added anew.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelCore/TableDesign.h"
#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelPlatform/Error.h"

namespace orvel {

// A statement of an alteration (or of a new table) failed after the ones before it had
// taken effect for good (MariaDB commits each DDL statement on its own; an engine without
// transactions keeps each statement): the first `applied` of the `total` statements hold,
// the next one failed with the description this error carries, and the rest did not run.
class PartlyAppliedAlteration : public Error {
 public:
  PartlyAppliedAlteration(std::string failure, std::size_t applied, std::size_t total)
      : Error(std::move(failure)), applied(applied), total(total) {}
  std::size_t applied;
  std::size_t total;
};

// Runs designer statements (in one transaction where the engine has them); a failure after
// statements that stay applied is thrown as PartlyAppliedAlteration.
std::int64_t runSayingHowFar(const std::vector<std::string>& planned, const Session& session, DriverID driver);

struct TableAlteration {
  TableDesign original;  // the table as it is
  TableDesign edited;    // the table as the user wants it
  DriverID driver = DriverID::sqlite;

  std::vector<std::string> warnings() const;
  // Foreign-key drops, column renames, additions, drops, index drops, index creations,
  // foreign-key additions; each
  // statement addresses the table named in `original`. No semicolons.
  std::vector<std::string> statements(const SQLDialect& dialect) const;
  // Runs the statements (in one transaction where the engine has them). A failure after
  // statements that stay applied is thrown as PartlyAppliedAlteration.
  std::int64_t apply(const Session& session) const;
};

}  // namespace orvel
