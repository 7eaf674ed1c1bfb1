// The tool router: exact names, then prefixes in order, then the fallback; merged specs
// and the generation text.
#include "OrvelAI/ToolRouter.h"
#include "ToolTestSupport.h"

namespace orvel::tooltest {
namespace {

class NamedExecutor : public AIToolExecutor {
 public:
  NamedExecutor(std::string tag, std::vector<std::string> tools, std::string generation = "")
      : tag_(std::move(tag)), tools_(std::move(tools)), generation_(std::move(generation)) {}
  ToolOutcome execute(const AIToolCall& call) override { return ToolOutcome::ok("\"" + tag_ + ":" + call.name + "\""); }
  // Counts before it delegates to the other overload, so a test can see whether a leased call got
  // as far as the executor.
  ToolOutcome execute(const AIToolCall& call, const std::shared_ptr<AIExecutionLease>&) override {
    ++leased;
    return execute(call);
  }
  std::vector<AIToolSpec> toolSpecs() const override {
    std::vector<AIToolSpec> specs;
    // The tag goes into the description, which shows whose spec survives when two executors offer
    // the same name.
    for (const auto& tool : tools_) specs.push_back({tool, tag_, "{}"});
    return specs;
  }
  std::string capabilityGeneration() const override { return generation_.empty() ? tag_ : generation_; }
  void streamPropose(const std::string& text) override { previews.push_back(text); }
  int leased = 0;
  std::vector<std::string> previews;

 private:
  std::string tag_;
  std::vector<std::string> tools_;
  std::string generation_;
};

TEST(ToolRouterTest, RoutesByExactNameThenPrefixThenFallback) {
  auto exact = std::make_shared<NamedExecutor>("exact", std::vector<std::string>{"mcp:x:y", "shared"});
  auto skills = std::make_shared<NamedExecutor>("skills", std::vector<std::string>{"list_skills"});
  auto mcp = std::make_shared<NamedExecutor>("mcp", std::vector<std::string>{"mcp:a:b"});
  auto mcpLater = std::make_shared<NamedExecutor>("mcp2", std::vector<std::string>{});
  auto fallback = std::make_shared<NamedExecutor>("fallback", std::vector<std::string>{"run_sql", "shared"});
  // The routes overlap on purpose. mcp:x:y also matches a prefix, but the exact name goes first;
  // mcp:a:b matches both "mcp:" and "mcp:a", and the one listed first wins although the other is
  // longer.
  ToolRouter router({{"mcp:x:y", exact}, {"other", exact}}, {{"skill:", skills}, {"mcp:", mcp}, {"mcp:a", mcpLater}},
                    fallback);
  EXPECT_EQ(router.execute(call("mcp:x:y")), ToolOutcome::ok("\"exact:mcp:x:y\""));
  EXPECT_EQ(router.execute(call("mcp:a:b")), ToolOutcome::ok("\"mcp:mcp:a:b\""));
  EXPECT_EQ(router.execute(call("skill:tidy")), ToolOutcome::ok("\"skills:skill:tidy\""));
  EXPECT_EQ(router.execute(call("run_sql")), ToolOutcome::ok("\"fallback:run_sql\""));
  SwitchLease lease;
  EXPECT_EQ(router.execute(call("run_sql"), lease.lease()).status, "ok");
  EXPECT_EQ(fallback->leased, 1);
  *lease.valid = false;
  // Once the lease is no longer valid the call is denied before it reaches the executor: the count
  // stays at 1.
  EXPECT_EQ(router.execute(call("anything"), lease.lease()), ToolOutcome::denied());
  EXPECT_EQ(fallback->leased, 1);

  std::vector<std::string> names;
  for (const auto& spec : router.toolSpecs()) names.push_back(spec.name + "/" + spec.description);
  // The fallback's specs come first, then the exact routes, then the prefixes. "shared" is offered
  // twice but listed once, from the fallback, and the executor registered under two names adds
  // mcp:x:y once.
  EXPECT_EQ(names, (std::vector<std::string>{"run_sql/fallback", "shared/fallback", "mcp:x:y/exact",
                                             "list_skills/skills", "mcp:a:b/mcp"}));
  // The prefixes appear sorted, not in the order of registration, where "skill:" came first.
  // Routing order and this text are therefore separate things.
  EXPECT_EQ(router.capabilityGeneration(),
            "router|mcp:x:y=exact|other=exact|mcp:=mcp|mcp:a=mcp2|skill:=skills|fallback=fallback");
  // A preview names no tool, so it goes to the fallback.
  router.streamPropose("SELECT");
  EXPECT_EQ(fallback->previews, std::vector<std::string>{"SELECT"});
}

TEST(ToolRouterTest, WithoutARouteTheNameIsUnknown) {
  ToolRouter router({}, {}, nullptr);
  // Double quotes in the name become single ones in the message.
  EXPECT_EQ(router.execute(call("say \"hi\"")), ToolOutcome::failed("Unknown tool 'say 'hi''"));
  EXPECT_TRUE(router.toolSpecs().empty());
  // A router without a fallback is allowed and says so in its generation text.
  EXPECT_EQ(router.capabilityGeneration(), "router|fallback=none");
}

}  // namespace
}  // namespace orvel::tooltest
