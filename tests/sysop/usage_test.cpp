// The command line: wrong usage, --help and --version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sysop_fixture.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;

TEST_F(SysopTest, WrongUsageIsStatusTwo) {
  const std::vector<std::vector<std::string>> wrong = {
      {},
      {"frobnicate"},
      {"show"},
      {"set", "Ann", "money"},
      {"list", "--sort", "money"},
      {"list", "extra"},
      {"bulletin", "--pdf"},
      {"bulletin", "-o"},
      {"log", "--since", "2026-02-30"},
      {"check", "now"},
      {"-d"},
  };
  for (const auto& args : wrong) {
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_THAT(run.err, HasSubstr("Try 'brixo-sysop --help'."));
  }
  EXPECT_EQ(Sysop({"--help"}).status, 0);
  EXPECT_THAT(Sysop({"--version"}).out, HasSubstr("brixo-sysop "));
  const Outcome nodir = Sysop({"-d", "no/such/dir", "check"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_THAT(nodir.err, HasSubstr("no/such/dir"));
}

}  // namespace
}  // namespace brixo::test
