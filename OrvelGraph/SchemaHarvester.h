#pragma once
// Takes a snapshot of one SQL connection's schema as a graph: the catalogue's objects and
// table structures, server statistics on PostgreSQL and MySQL, stored for the profile.
// Blocking: runs on the caller's thread, one request at a time, never the main thread.
#include <exception>

#include "OrvelCore/SchemaCatalog.h"
#include "OrvelCore/Session.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct SchemaHarvester {
  SchemaHarvester() = delete;

  // Carries no text of its own: it is shown with the generic description.
  class HarvestError : public std::exception {
   public:
    enum class Kind { productionDisabled };
    static HarvestError productionDisabled() { return HarvestError(Kind::productionDisabled); }
    Kind kind() const { return kind_; }
    std::string description() const { return what(); }
    const char* what() const noexcept override { return "The operation couldn't be completed."; }
    bool operator==(const HarvestError& other) const { return kind_ == other.kind_; }

   private:
    explicit HarvestError(Kind kind) : kind_(kind) {}
    Kind kind_;
  };

  // The graph of the catalogue's objects (a list it holds is reused) and of the tables
  // whose structure could be read; a table whose structure fails keeps its bare node.
  // Throws productionDisabled for a production session unless allowed, before anything
  // is asked, and the catalogue's error when the object list cannot be read.
  static SchemaGraph buildGraph(const Session& session, SchemaCatalog& catalog, bool allowProduction);

  // buildGraph, then the statistics, then persisted as seen at `now`; the graph as stored
  // is returned (see GraphStore::persist). The store's error reaches the caller.
  static GraphStore::Stored harvest(const Session& session, SchemaCatalog& catalog, const GraphStore& store,
                             const Uuid& profileID, StoreDate now, bool allowProduction);
};

}  // namespace orvel
