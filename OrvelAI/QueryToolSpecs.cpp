// The two tool lists of the query tool executor, with the exact texts the model sees.
#include "OrvelAI/QueryToolExecutor.h"

namespace orvel {

namespace {

// The JSON Schema of a tool without parameters: an object with an empty property list, not an
// empty string.
const char* const kNoArguments = R"({"type":"object","properties":{}})";

// The fields are filled by position, so the order name, description, parameters must match
// AIToolSpec. The parameters are JSON Schema held as plain text: the compiler does not notice a
// missing brace in one of these literals.
AIToolSpec spec(std::string name, std::string description, std::string parameters) {
  return AIToolSpec{std::move(name), std::move(description), std::move(parameters)};
}

// Used for SQL sessions; the script list describes its own get_schema without arguments. The texts
// repeat rules kept by getSchema: overview is the default, "ddl" needs 'tables', and more than 50
// names are refused. A change to kDDLTables has to be made in this text as well.
AIToolSpec getSchemaSQL() {
  return spec("get_schema",
              R"(Return schema metadata. Call with no arguments (or mode="overview") first — it returns every known table/view's name and kind, no DDL, cheap. Only call mode="ddl" for the specific tables you actually need (pass 'tables'); it returns their full CREATE statements.)",
              R"({"type":"object","properties":{"mode":{"type":"string","enum":["overview","ddl"],"description":"\"overview\" (default): names and kinds only, no DDL. \"ddl\": full CREATE statements for 'tables'."},"tables":{"type":"array","items":{"type":"string"},"description":"Table/view names to fetch DDL for. Required when mode is \"ddl\" (max 50 per call); ignored otherwise."}}})");
}

// Shared by both lists, so SQL and script sources offer the same tool. The property names
// "diagram" and "title" are the keys execute() looks up; title is left out of "required" and may
// arrive as an empty optional. The description is made of adjacent literals that are joined
// without a separator, hence the space at the end of each piece.
AIToolSpec openMermaidTab() {
  return spec("open_mermaid_tab",
              "Open a Mermaid diagram in its own dedicated tab with zoom/pan controls — use for a diagram too large or "
              "dense to read well inline, or when the user asks to view a diagram in its own tab. This only opens the "
              "tab; it does not also render the diagram inline in your reply, so still include it as a ```mermaid "
              "fenced block in your reply if you want that too.",
              R"({"type":"object","properties":{"diagram":{"type":"string","description":"Valid Mermaid diagram source."},"title":{"type":"string"}},"required":["diagram"]})");
}

// The tools for reading stored results, the same for both kinds of source. They describe a
// sequence for the model: the overview gives the number of chunks, then read_artifact_chunk is
// called for each.
std::vector<AIToolSpec> artifactTools() {
  // One schema serves two tools because execute() sends both to getArtifact with the same
  // arguments and differs only in the overview flag. version_number is optional, and without it
  // the method receives an empty optional.
  const char* artifactParameters =
      R"({"type":"object","properties":{"artifact_id":{"type":"string"},"version_number":{"type":"integer"}},"required":["artifact_id"]})";
  // Chunk numbers start at 0: with a total_chunks of 3 the model is told to read 0, 1 and 2. Here
  // chunk_index is required along with artifact_id, unlike in the other two schemas.
  return {
      spec("get_artifact",
           "Look up a durable artifact (a query/tab this agent previously created or ran) by id — its title, kind, "
           "and the payload/result of its latest run, or a specific version if requested.",
           artifactParameters),
      spec("get_artifact_overview",
           "Cheap first look at a large artifact before reading it: payload size and how many chunks "
           "read_artifact_chunk needs to cover it, without the content itself. Call this first if get_artifact might "
           "return too much (e.g. a run_tab_statements artifact with many statements).",
           artifactParameters),
      spec("read_artifact_chunk",
           "Read one bounded chunk of a large artifact's result (one chunk per statement for a multi-statement run) "
           "— loop chunk_index from 0 to total_chunks-1 to read all of it without truncation.",
           R"({"type":"object","properties":{"artifact_id":{"type":"string"},"version_number":{"type":"integer"},"chunk_index":{"type":"integer"}},"required":["artifact_id","chunk_index"]})"),
  };
}

// The three words are the modes the activeTabStatements callback takes, so a new one needs support
// there too. Both lists use this schema.
const char* const kRunTabParameters =
    R"({"type":"object","properties":{"which":{"type":"string","enum":["all","selection","cursor"],"description":"Which statements to run."}},"required":["which"]})";

// The tools of a SQL session. The names are matched as exact text in execute(), so a tool renamed
// here alone would be answered as unknown.
std::vector<AIToolSpec> sqlList() {
  // The 100 rows promised for run_sql are the kSampleRows limit of the sampled run; the two have
  // to agree, or the model misjudges whether it saw the full result.
  std::vector<AIToolSpec> list{
      getSchemaSQL(),
      spec("propose_sql",
           "Put SQL or NoSQL query into the user's active query editor tab without executing it (automatically "
           "creates a new query tab if none is open). Use this tool whenever writing, generating, or updating a "
           "query for the user.",
           R"({"type":"object","properties":{"sql":{"type":"string"}},"required":["sql"]})"),
      spec("run_sql", "Run one SQL statement through the approval gate and return up to 100 sampled rows.",
           R"({"type":"object","properties":{"sql":{"type":"string"}},"required":["sql"]})"),
      spec("get_sample_rows", "Return a few example rows from a table (only when the user has opted in).",
           R"({"type":"object","properties":{"table":{"type":"string"}},"required":["table"]})"),
      spec("read_current_tab", "Return the FOCUSED SQL editor tab's title, text, cursor position and selection.",
           kNoArguments),
      spec("get_open_tabs",
           "List the user's open panes, numbered as shown in the UI (1 = top pane), each with its kind "
           "(editor/table/tool), title, focus, and the editor's SQL. Call this when the user says \"this query/tab\" "
           "and more than one editor pane is open, then ask which pane number they mean.",
           kNoArguments),
      spec("run_tab_statements",
           "Run the statements in the open SQL tab (all, the selection, or the one under the cursor), each through "
           "the approval gate.",
           kRunTabParameters),
      spec("explain_query", "EXPLAIN the statement under the cursor and return the query plan tree.",
           R"({"type":"object","properties":{"analyze":{"type":"boolean","description":"Use EXPLAIN ANALYZE (actually runs the statement)."}}})"),
      spec("create_debug_tab", "Open a new SQL editor tab containing the given SQL.",
           R"({"type":"object","properties":{"sql":{"type":"string"},"title":{"type":"string"}},"required":["sql"]})"),
      openMermaidTab(),
  };
  // The returned temporary lives until the loop ends, so its elements can be moved out rather than
  // copied.
  for (auto& tool : artifactTools()) list.push_back(std::move(tool));
  return list;
}

// The tools for a source without a SQL session. run_sql, get_sample_rows and explain_query are
// left out; the last two need a session and do not work without one. Proposals are offered as
// propose_query with a "query" argument, which execute() sends to the same method as propose_sql.
std::vector<AIToolSpec> scriptList() {
  // get_schema takes no arguments here, since the collection branch of getSchema looks at neither
  // mode nor tables.
  std::vector<AIToolSpec> list{
      spec("get_schema", "Return the list of collection names in the active database.", kNoArguments),
      spec("propose_query",
           "Put MongoDB shell / NoSQL query script into the user's active query editor tab without executing it "
           "(automatically creates a new query tab if none is open). ALWAYS call this tool whenever writing, "
           "generating, or updating a query for the user.",
           R"({"type":"object","properties":{"query":{"type":"string","description":"The MongoDB shell query script (e.g. db.users.insertMany(...))."}},"required":["query"]})"),
      spec("read_current_tab",
           "Return the FOCUSED query tab's title, script text, cursor position and selection.", kNoArguments),
      spec("get_open_tabs",
           "List the user's open panes, numbered as shown in the UI (1 = top pane), each with its kind, title, "
           "focus, and query script. Call this when the user says \"this query/tab\" and more than one editor pane "
           "is open.",
           kNoArguments),
      spec("run_tab_statements",
           "Run the statements in the open Mongo shell query tab (all, the selection, or the one under the cursor).",
           kRunTabParameters),
      spec("create_debug_tab", "Open a new query tab containing the given MongoDB shell query script.",
           R"({"type":"object","properties":{"sql":{"type":"string","description":"The query script."},"query":{"type":"string","description":"The query script."},"title":{"type":"string"}}})"),
      openMermaidTab(),
  };
  // Appended last, as in the SQL list, so the artifact tools close both.
  for (auto& tool : artifactTools()) list.push_back(std::move(tool));
  return list;
}

}  // namespace

// The session alone decides. As setup_ is const, the choice holds for the executor's whole life
// and needs no lock. Options play no part: get_sample_rows stays listed while allowSampleRows is
// off, and sampleRows then answers denied.
std::vector<AIToolSpec> QueryToolExecutor::toolSpecs() const { return setup_.session ? sqlList() : scriptList(); }

}  // namespace orvel
