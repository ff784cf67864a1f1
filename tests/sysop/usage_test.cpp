// The command line: the usage text, wrong usage, the options of each command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/sysop_fixture.h"
#include "sysop/text.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The usage as written out by hand: the command table must give it byte for
// byte.
constexpr const char* kUsage = R"(Usage: brixo-sysop [-d DIR] COMMAND [ARGUMENTS]
Maintenance of the door's player file BUSER.DAT and game data file BRIXO.DAT
in the door directory DIR (default: the working directory). Every write takes
the door's locks, so it is safe while nodes play; the player file is rewritten
crash-safely and its previous contents kept as BUSER.BAK. While a node is in a
visit, remove and repair refuse to move records (the marks that keep one
caller off two nodes go by record number), and set and allow refuse to change
that caller's record (his save at the visit's end would undo it). --force goes
on anyway, at that cost: a caller may be turned away or let in twice, a
removed caller comes back with his save, a set or allow is lost.

Commands:
  init DIR [--group GROUP]
                      make DIR a door directory, keeping what it holds
  list [--sort name|plays|best|date] [--json|--csv]
                      every record, in the order of the tournament listing
  show NAME           one record in full (the name exactly as the door has it)
  check               report every fault of both files
  repair [--force]    mend what check finds, the way the door reads it
  remove NAME [--force]
                      drop the caller's record
  set NAME money|best|plays VALUE [--force]
                      change one field (amounts as the game writes them)
  allow NAME [--force]
                      let the caller play again today
  reset               start the month's tournament now
  bulletin [--ansi|--text|--html] [-o FILE] [--league]
                      the month's leaders as a score bulletin (default ANSI)
  log [--since YYYY-MM-DD]
                      the visit log (log in brixo.conf, or BRIXO_LOG) as a table
  league send|toss|show|status [--json]
                      send and toss league packets; show standings, status

Options:
  -d DIR              the door directory
  --help              this text
  --version           the program's version

Exit status: 0 success, 1 an error or a fault found, 2 wrong usage.
)";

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
      {"init"},
      {"init", "door", "--group"},
      {"league"},
      {"league", "join"},
      {"league", "send", "--json"},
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


TEST_F(SysopTest, TheUsageIsTheTextItWas) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome run = Sysop({"-d", ".", help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kUsage);
  }
  // Each command's --help: its synopsis and summary as the usage has them.
  const std::vector<std::string> lines = Lines(kUsage);
  size_t commands = 0;
  for (size_t i = 0; i < lines.size() && lines[i] != "Options:"; ++i) {
    const std::string& line = lines[i];
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
      continue;
    const size_t gap = line.find("  ", 2);
    const std::string synopsis = line.substr(2, gap == std::string::npos ? gap : gap - 2);
    const std::string summary =
        gap == std::string::npos ? lines[i + 1].substr(22) : line.substr(22);
    const std::string name = synopsis.substr(0, synopsis.find(' '));
    SCOPED_TRACE(name);
    const Outcome run = Sysop({name, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Usage: brixo-sysop [-d DIR] " + synopsis + "\n  " + summary + "\n");
    ++commands;
  }
  EXPECT_EQ(commands, 12u);
}

TEST_F(SysopTest, DoubleDashEndsTheOptions) {
  // A caller may be named like an option; after "--" the name is a name.
  WritePlayers({Player("Ann", "7")});
  Outcome run = Sysop({"show", "--", "-x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: BUSER.DAT: no record for \"-x\"\n");
  EXPECT_EQ(Sysop({"show", "--", "--help"}).err,
            "brixo-sysop: BUSER.DAT: no record for \"--help\"\n");

  WritePlayers({Player("-x", "5"), Player("Ann", "7")});
  run = Sysop({"show", "-x"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "brixo-sysop: unexpected argument '-x'\nTry 'brixo-sysop --help'.\n");
  EXPECT_THAT(Sysop({"show", "--", "-x"}).out, HasSubstr("Record:     1 of 2\n"));
  EXPECT_EQ(Sysop({"set", "--", "-x", "money", "9"}).status, 0);
  EXPECT_EQ(ReadPlayers()[0].Money, "9");
  // A negative number is a value with or without "--": the amount's own message.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"set", "Ann", "money", "-5"}, {"set", "Ann", "money", "--", "-5"}}) {
    run = Sysop(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, StartsWith("brixo-sysop: '-5' is not an amount"));
  }
  EXPECT_EQ(Sysop({"list", "--"}).status, 0);
  EXPECT_EQ(Sysop({"remove", "--", "-x"}).status, 0);
  ASSERT_EQ(ReadPlayers().size(), 1u);
  EXPECT_EQ(ReadPlayers()[0].Name, "Ann");
}

TEST_F(SysopTest, EachCommandTakesOnlyItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    std::string option;
  };
  const Case cases[] = {
      {{"list", "-o", "x.txt"}, "-o"},          // bulletin's
      {{"check", "--json"}, "--json"},          // list's
      {{"repair", "-q"}, "-q"},
      {{"reset", "--since", "2026-06-01"}, "--since"},
      {{"bulletin", "--csv"}, "--csv"},
      {{"log", "--sort", "name"}, "--sort"},
      {{"show", "--json", "Ann"}, "--json"},
      {{"remove", "Ann", "--now"}, "--now"},
      {{"allow", "-f", "Ann"}, "-f"},
      {{"set", "Ann", "--money", "5"}, "--money"},
      {{"init", "door", "--json"}, "--json"},
  };
  WritePlayers({Player("Ann", "700", 3, "900", sysop::PackedToday())});
  const std::string before = ReadFile("buser.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome run = Sysop(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "brixo-sysop: unexpected argument '" + c.option + "'\nTry 'brixo-sysop --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
  EXPECT_FALSE(fs::exists("BUSER.BAK"));
}

}  // namespace
}  // namespace brixo::test
