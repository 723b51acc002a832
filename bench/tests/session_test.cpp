// A system that fails must end its runs with an error and leave no rate in
// the report, never stop the whole benchmark or report a number.
#include "bench/bench_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "bench/ratio_report.h"

namespace bench {
namespace {

// Refuses to create, or fails the insert after `inserts_allowed` of them;
// answers every find from nothing.
class FailingBackend final : public BenchBackend {
 public:
  FailingBackend(bool create_fails, int inserts_allowed) : create_fails_(create_fails), inserts_left_(inserts_allowed) {}
  const char* name() const override { return "failing"; }
  bool create(const std::string&) override { return !create_fails_ || refuse("cannot create"); }
  bool insert(const Record&) override { return inserts_left_-- > 0 || refuse("disk full"); }
  bool find(int, KeyView, Record&) override { return false; }
  bool scan(int, KeyView, std::uint32_t, std::vector<Record>& out) override {
    out.clear();
    return true;
  }
  bool rewrite(const Record&) override { return refuse("no rewrite"); }
  bool remove(std::uint32_t) override { return refuse("no delete"); }
  void close() override {}

 private:
  bool refuse(const char* why) {
    error_ = why;
    return false;
  }
  bool create_fails_;
  int inserts_left_;
};

struct Case {
  const char* system;  // a benchmark name part of its own for each case
  bool create_fails;
  int inserts_allowed;
};

TEST(BenchSession, AFailingSystemReportsErrorsAndNoRates) {
  const Case cases[] = {
      // system          create fails  inserts allowed
      {"create_fails",   true,         0},
      {"insert_fails",   false,        500},
      {"finds_nothing",  false,        1'000'000},
  };
  char pattern[] = "/tmp/bench_session_test.XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;

  std::vector<std::unique_ptr<BenchSession>> sessions;
  for (const Case& c : cases) {
    sessions.push_back(std::make_unique<BenchSession>(std::make_unique<FailingBackend>(c.create_fails, c.inserts_allowed),
                                                      root + "/" + c.system, kDefaultSeed, 1000));
    BenchSession* s = sessions.back().get();
    benchmark::RegisterBenchmark(benchmark_name("insert", c.system).c_str(),
                                 [s](benchmark::State& state) { s->run(state, Phase::insert, 0); })
        ->Iterations(1);
    benchmark::RegisterBenchmark(benchmark_name("find_id", c.system).c_str(),
                                 [s](benchmark::State& state) { s->run(state, Phase::find, kIdIndex); })
        ->Iterations(1);
  }
  std::ostringstream console;
  RateCollector rates(benchmark::ConsoleReporter::OO_None);
  rates.SetOutputStream(&console);
  rates.SetErrorStream(&console);
  benchmark::RunSpecifiedBenchmarks(&rates, "create_fails|insert_fails|finds_nothing");

  const std::string text = console.str();
  EXPECT_NE(text.find("failing: create: cannot create"), std::string::npos) << text;
  EXPECT_NE(text.find("failing: insert: disk full"), std::string::npos) << text;
  EXPECT_NE(text.find("an earlier phase of this system failed"), std::string::npos) << text;
  EXPECT_NE(text.find("find by id: a live key was not found"), std::string::npos) << text;
  EXPECT_FALSE(rates.rate(benchmark_name("insert", "create_fails")));
  EXPECT_FALSE(rates.rate(benchmark_name("insert", "insert_fails")));
  EXPECT_FALSE(rates.rate(benchmark_name("find_id", "insert_fails")));
  EXPECT_TRUE(rates.rate(benchmark_name("insert", "finds_nothing")));
  EXPECT_FALSE(rates.rate(benchmark_name("find_id", "finds_nothing")));

  std::ostringstream report;
  print_ratio_report(report, rates, {"insert", "find_id"}, {"finds_nothing"}, "insert_fails");
  // Every title stands apart from the one before it, and each cell lines
  // up under its title however long that is.
  EXPECT_NE(report.str().find("phase        finds_nothing  insert_fails insert_fails/finds_nothing\n"),
            std::string::npos)
      << report.str();
  EXPECT_NE(report.str().find("find_id                  -             -" + std::string(26, ' ') + "-\n"),
            std::string::npos)
      << report.str();

  sessions.clear();
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace bench
