// The command line: the usage text, wrong usage, the options of each command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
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
crash-safely, the file it replaces kept as BUSER.BAK and the six before as
BUSER.BAK.1 to .6 (generations 0 to 6). NAME is a caller's name as stored, in
any case where only one name matches, or #N for record N. While a node is in
a visit, remove, repair and restore refuse to move records (the marks that
keep one caller off two nodes go by record number), and set, allow and rename
refuse to change that caller's record (his save at the visit's end would
undo it). --force goes on anyway, at that cost: a caller may be turned away
or let in twice, a removed caller comes back with his save, a change is lost.

Commands:
  init DIR [--group GROUP|--readable]
                      make DIR a door directory, keeping what it holds
  list [--sort name|plays|best|date] [--wide|--json|--csv]
                      every record, in the order of the tournament listing
  show NAME           one record in full (NAME as stored, in any case, or #N)
  who [--json]        the visits in progress on the nodes, and since when
  check [--quiet]     report every fault of both files and every mode too open
  repair [--force] [--modes]
                      mend what check finds (--modes: narrows the modes too)
  remove NAME [--force] [--yes]
                      drop the caller's record (asks, unless --yes)
  set NAME money|best|plays VALUE [--force]
                      change one field (amounts as the game writes them)
  allow NAME [--force]
                      let the caller play again today
  rename OLD NEW [--force]
                      give the caller the name the BBS now uses
  reset [--yes]       start the month's tournament now (asks, unless --yes)
  bulletin [--ansi|--text|--html] [--month YYYY-MM|--last-month|--league]
      [-o FILE]       the leaders: this month's, a kept month's or the league's
  history             the months kept at their reset, with each one's winner
  nightly             the nightly event: check and bulletins, silent if sound
  log [FILE] [--since YYYY-MM-DD] [--wide]
                      the visit log (FILE, else log in brixo.conf or BRIXO_LOG)
  backups             the kept generations of BUSER.DAT, newest first
  restore [N] [--force]
                      put generation N (default 0) back
  league send|toss|show|status|history [--json] [--month YYYY-MM]
                      send and toss packets; standings, status, kept months

Options:
  -d DIR              the door directory
  --help              this text
  --version           the program's version

Exit status: 0 success, 1 an error or a fault found, 2 wrong usage.
)";

// Status 2 is kept for a command line that cannot be understood; a well-formed one that fails,
// like the missing directory at the end, gives 1.
TEST_F(SysopTest, WrongUsageIsStatusTwo) {
  // Some of these fail by their value alone: 2026-02-30 has the right form but is no day, 2026-13
  // is no month, 26-11 lacks the full year, and 7 is one past the last generation, 6. League knows
  // --json, but not with send.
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
      {"bulletin", "--month", "2026-13"},
      {"bulletin", "--month", "26-11"},
      {"bulletin", "--month", "2026-11", "--last-month"},
      {"history", "2026"},
      {"nightly", "--quiet"},
      {"-d"},
      {"init"},
      {"init", "door", "--group"},
      {"rename", "Ann"},
      {"restore", "7"},
      {"restore", "x"},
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
  // The option and the command are both right here, so the fault lies in the directory and the
  // message has to name it.
  const Outcome nodir = Sysop({"-d", "no/such/dir", "check"});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_THAT(nodir.err, HasSubstr("no/such/dir"));
}

// The usage text serves twice: it is compared whole, then taken apart again line by line, so that
// each command's own help is held to the same synopsis and summary.
TEST_F(SysopTest, TheUsageIsTheTextItWas) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome run = Sysop({"-d", ".", help});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kUsage);
  }
  // Each command's --help: its synopsis and summary as the usage has them.
  const std::vector<std::string> lines = Lines(kUsage);
  for (const std::string& line : lines)
    EXPECT_LE(line.size(), 79u) << line;  // an 80-column terminal
  size_t commands = 0;
  // A command's line has exactly two blanks before its first word; deeper lines are summaries or
  // continuations and are skipped. The loop ends at "Options:", so the lines after a command that
  // are looked at below exist.
  for (size_t i = 0; i < lines.size() && lines[i] != "Options:"; ++i) {
    const std::string& line = lines[i];
    if (line.size() < 3 || line.compare(0, 2, "  ") != 0 || line[2] == ' ')
      continue;
    // Two blanks in a row end the synopsis, as its own words are one blank apart. Summaries start
    // at column 22: "  show NAME" is 11 characters, then 11 blanks. With no gap the synopsis fills
    // its line and the summary is on the next.
    const size_t gap = line.find("  ", 2);
    std::string synopsis = line.substr(2, gap == std::string::npos ? gap : gap - 2);
    std::string summary = gap == std::string::npos ? lines[i + 1].substr(22) : line.substr(22);
    // A synopsis too long for one line goes on, indented by six.
    if (const std::string& next = lines[i + 1];
        gap == std::string::npos && next.compare(0, 6, "      ") == 0 && next[6] != ' ') {
      // For bulletin the next line is "      [-o FILE]" padded to column 22, so "[-o FILE]" joins
      // the synopsis and the summary is read from that same line. Were the continuation to leave
      // no room, the summary would be one line further down.
      synopsis += " " + next.substr(6, next.find("  ", 6) - 6);
      summary = next.size() > 22 && next[21] == ' ' && next[22] != ' ' ? next.substr(22)
                                                                       : lines[i + 2].substr(22);
    }
    const std::string name = synopsis.substr(0, synopsis.find(' '));
    SCOPED_TRACE(name);
    const Outcome run = Sysop({name, "--help"});
    EXPECT_EQ(run.status, 0);
    // Within 80 columns too, a long synopsis going on indented under it.
    std::string joined = run.out;
    // Undoes the wrapping before the comparison: a line end and seven blanks, 8 characters, become
    // one blank. The summary is indented by only two, so its line end stays.
    for (size_t at; (at = joined.find("\n       ")) != std::string::npos;)
      joined.replace(at, 8, " ");
    EXPECT_EQ(joined, "Usage: brixo-sysop [-d DIR] " + synopsis + "\n  " + summary + "\n");
    // Measured on the output as printed, since the joined text may well be longer than a line.
    for (const std::string& help_line : Lines(run.out))
      EXPECT_LE(help_line.size(), 79u) << help_line;
    ++commands;
  }
  // Guards the loop itself: if the usage changed its layout and no line passed the filter, the
  // checks above would not run at all and the test would still pass.
  EXPECT_EQ(commands, 18u);
}

TEST_F(SysopTest, DoubleDashEndsTheOptions) {
  // A caller may be named like an option; after "--" the name is a name.
  WritePlayers({Player("Ann", "7")});
  // With only Ann in the file, getting as far as the search for a name proves that "-x" was not
  // taken for an option.
  Outcome run = Sysop({"show", "--", "-x"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "brixo-sysop: BUSER.DAT: no record for \"-x\", nor a name near it\n");
  EXPECT_EQ(Sysop({"show", "--", "--help"}).err,
            "brixo-sysop: BUSER.DAT: no record for \"--help\", nor a name near it\n");

  // Now the caller does exist, and without "--" he is still out of reach: the argument is refused
  // for its form, with status 2, before his name could matter.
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
    // Both spellings must get past the option check and fail at the amount, which still counts as
    // wrong usage.
    run = Sysop(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, StartsWith("brixo-sysop: '-5' is not an amount"));
  }
  EXPECT_EQ(Sysop({"list", "--"}).status, 0);
  // Options before "--" keep their meaning: --yes answers the question that remove would otherwise
  // ask, and "-x" is the name.
  EXPECT_EQ(Sysop({"remove", "--yes", "--", "-x"}).status, 0);
  // Stops the test if the count is wrong, since the next line reads the first record.
  ASSERT_EQ(ReadPlayers().size(), 1u);
  EXPECT_EQ(ReadPlayers()[0].Name, "Ann");
}

// Options of one bracket exclude each other, and a value outside a list
// is refused with the list.
TEST_F(SysopTest, ConflictsAndBadValuesAreWrongUsage) {
  // The second case has another option and its value between the two that clash, and the message
  // names them in the order typed, though the usage lists --wide first. Log takes one file, so the
  // second is the one too many.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"list", "--json", "--csv"}, "--json and --csv exclude each other"},
      {{"list", "--csv", "--sort", "name", "--wide"}, "--csv and --wide exclude each other"},
      {{"bulletin", "--text", "--html"}, "--text and --html exclude each other"},
      {{"list", "--sort", "money"}, "unknown sort key 'money' (name, plays, best or date)"},
      {{"set", "Ann", "wealth", "5"}, "unknown field 'wealth' (money, best or plays)"},
      {{"log", "a.log", "b.log"}, "unexpected argument 'b.log'"},
  };
  // Ann is on file, so the "wealth" case can fail only by its field and not for want of a record.
  WritePlayers({Player("Ann", "700")});
  for (const auto& [args, text] : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome run = Sysop(args);
    EXPECT_EQ(run.status, 2);
    // Compared whole, so exactly one complaint is made, followed by the hint; the empty standard
    // output shows that no listing had begun.
    EXPECT_EQ(run.err, "brixo-sysop: " + text + "\nTry 'brixo-sysop --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  // The same option twice is no conflict: the later one wins.
  EXPECT_EQ(Sysop({"list", "--json", "--json"}).status, 0);
  EXPECT_EQ(Sysop({"list", "--sort", "name", "--sort", "plays"}).status, 0);
}

TEST_F(SysopTest, EachCommandTakesOnlyItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    // The argument the message must name. It is the first one the command does not know: for reset
    // that is "--since", not the date after it.
    std::string option;
  };
  // Several of these are options of other commands, so a parser with one common list would let
  // them through. "-f" is no short form of --force, and restore takes a single number, which makes
  // "2" the one too many though it is a valid generation.
  const Case cases[] = {
      {{"list", "-o", "x.txt"}, "-o"},  // bulletin's
      {{"check", "--json"}, "--json"},  // list's
      {{"repair", "-q"}, "-q"},
      {{"reset", "--since", "2026-06-01"}, "--since"},
      {{"bulletin", "--csv"}, "--csv"},
      {{"log", "--sort", "name"}, "--sort"},
      {{"show", "--json", "Ann"}, "--json"},
      {{"remove", "Ann", "--now"}, "--now"},
      {{"allow", "-f", "Ann"}, "-f"},
      {{"set", "Ann", "--money", "5"}, "--money"},
      {{"init", "door", "--json"}, "--json"},
      {{"rename", "Ann", "Bea", "--now"}, "--now"},
      {{"backups", "--force"}, "--force"},
      {{"restore", "--json"}, "--json"},
      {{"restore", "1", "2"}, "2"},
  };
  // The record carries today's date, so that a command like allow would have something to change
  // if it ran in spite of the bad argument.
  WritePlayers({Player("Ann", "700", 3, "900", sysop::PackedToday(Wall()))});
  const std::string before = ReadFile("buser.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome run = Sysop(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "brixo-sysop: unexpected argument '" + c.option + "'\nTry 'brixo-sysop --help'.\n");
    EXPECT_EQ(run.out, "");
  }
  // The refusal must come before any write: after all the cases both files hold what they held at
  // the start. By the usage a rewrite keeps the file it replaces as BUSER.BAK, so the last check
  // looks for one that left the bytes the same.
  EXPECT_EQ(ReadFile("buser.dat"), before);
  EXPECT_EQ(ReadFile("brixo.dat"), ThisMonth());
  EXPECT_FALSE(fs::exists("BUSER.BAK"));
}

}  // namespace
}  // namespace brixo::test
