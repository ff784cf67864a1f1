// who, and list and show as they mark the callers in a visit: the door's
// marks are the truth of a live visit, its notes tell who and since when.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "dosfile/faults.h"
#include "platform/clock.h"
#include "players/admission.h"
#include "players/core/visit_note.h"
#include "support/player_files.h"
#include "support/sysop_fixture.h"
#include "support/visit.h"
#include "sysop/text.h"

namespace brixo::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A local visit by `name` from the drop file `drop`, admitted and playing.
std::unique_ptr<FakeVisit> Playing(const std::string& name, const std::string& drop) {
  RealClock clock;
  auto v = std::make_unique<FakeVisit>(/*local_mode=*/true, 12 * 3600.0, clock.DateText());
  v->ctx.session.CallerName = name;
  v->ctx.command_tail = drop;
  AdmitPlayer(v->ctx);
  return v;
}

using WhoTest = InTempDir;

TEST_F(WhoTest, TwoVisitsLiveThenOneKilledIsStaleAndOneEndedIsGone) {
  WritePlayers({Player("Ann", "5000"), Player("Bob", "300"), Player("Cy", "10")});
  EXPECT_EQ(Sysop({"who"}).out, "No visit is in progress.\n");
  auto bob = Playing("Bob", "/bbs/node1/DOOR.SYS");
  auto cy = Playing("Cy", "/bbs/node2/DOOR.SYS");

  Outcome run = Sysop({"who"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_THAT(lines[0], ::testing::StartsWith("RECORD  CALLER"));
  EXPECT_THAT(lines[1], ::testing::MatchesRegex(
                            "     2  Bob  +20[0-9-]+ [0-9:]+  live   /bbs/node1/DOOR.SYS"));
  EXPECT_THAT(lines[2], ::testing::MatchesRegex(
                            "     3  Cy  +20[0-9-]+ [0-9:]+  live   /bbs/node2/DOOR.SYS"));
  for (const std::string& line : lines)
    EXPECT_LE(line.size(), 79u);
  run = Sysop({"who", "--json"});
  EXPECT_THAT(run.out, HasSubstr("{\"record\":2,\"caller\":\"Bob\",\"since\":\"20"));
  EXPECT_THAT(run.out, HasSubstr("\"node\":\"/bbs/node2/DOOR.SYS\",\"pid\":"));
  EXPECT_THAT(run.out, HasSubstr(",\"live\":true}"));

  // list and show mark them; the others not.
  run = Sysop({"list"});
  EXPECT_THAT(run.out, ::testing::ContainsRegex("\n +2 +2\\* +Bob "));
  EXPECT_THAT(run.out, ::testing::ContainsRegex("\n +1 +1 +Ann "));
  EXPECT_THAT(run.out, HasSubstr("* in a visit now (brixo-sysop who)\n"));
  EXPECT_THAT(Sysop({"list", "--json"}).out, HasSubstr("\"name\":\"Bob\",\"in_visit\":true"));
  EXPECT_THAT(Sysop({"list", "--json"}).out, HasSubstr("\"name\":\"Ann\",\"in_visit\":false"));
  EXPECT_THAT(Sysop({"show", "Bob"}).out, HasSubstr("In a visit: since 20"));
  EXPECT_THAT(Sysop({"show", "Ann"}).out, Not(HasSubstr("In a visit")));

  // A node killed: the kernel drops its lock, nothing else happens.
  bob->ctx.record_mark.reset();
  run = Sysop({"who"});
  lines = Lines(run.out);
  ASSERT_GE(lines.size(), 3u) << run.out;
  EXPECT_THAT(lines[1], HasSubstr("  stale  /bbs/node1/DOOR.SYS"));
  EXPECT_THAT(lines[2], HasSubstr("  live   /bbs/node2/DOOR.SYS"));
  EXPECT_THAT(run.out, HasSubstr("node is gone"));
  EXPECT_THAT(Sysop({"who", "--json"}).out, HasSubstr("\"live\":false"));
  EXPECT_THAT(Sysop({"list"}).out, Not(::testing::ContainsRegex("2\\* +Bob")));

  // A visit that ends leaves nothing behind.
  cy->ctx.game.Plays = 1;
  EXPECT_EQ(SavePlayer(cy->ctx), SaveResult::kSaved);
  lines = Lines(Sysop({"who"}).out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[1], HasSubstr("Bob"));
  EXPECT_THAT(Sysop({"who"}).out, Not(HasSubstr("Cy")));
  // The next visit on the killed node's record takes its slot over.
  auto again = Playing("Bob", "/bbs/node3/DOOR.SYS");
  EXPECT_THAT(Sysop({"who"}).out, HasSubstr("  live   /bbs/node3/DOOR.SYS"));
}

// A note that cannot be written costs the visit nothing: it plays, and who
// shows it live from its mark alone, with what the record tells.
TEST_F(WhoTest, AFailedNoteLeavesTheVisitLiveAndUnnoted) {
  WritePlayers({Player("Ann", "5000"), Player("Bob", "300")});
  std::unique_ptr<FakeVisit> bob;
  {
    faults::Scope armed;
    faults::Arm(faults::Call::kWrite, 1, ENOSPC);
    bob = Playing("Bob", "/bbs/node1/DOOR.SYS");
    EXPECT_TRUE(faults::Fired());
  }
  EXPECT_EQ(bob->ctx.game.RecordNumber, 2);
  const std::vector<std::string> lines = Lines(Sysop({"who"}).out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[1], ::testing::MatchesRegex("     2  Bob  +\\? +  live   \\?"));
  EXPECT_EQ(SavePlayer(bob->ctx), SaveResult::kSaved);
  EXPECT_EQ(Sysop({"who"}).out, "No visit is in progress.\n");
}

// A note far down a large file, of a long node path: the table still fits
// 80 columns, the record whole and the path's end kept.
TEST_F(WhoTest, AFarRecordAndALongNodeFitTheLine) {
  WritePlayers({Player("Ann", "5000")});
  const std::string node = "/srv/" + std::string(60, 'd') + "/node12/DOOR.SYS";
  const std::string slot = EncodeVisitNote({1767225600, 99, "Far Caller", node});
  const int fd = ::open("BUSER.WHO", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, slot.data(), slot.size(), off_t{999999} * kVisitSlot),
            static_cast<ssize_t>(slot.size()));
  ::close(fd);
  const std::vector<std::string> lines = Lines(Sysop({"who"}).out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::StartsWith(" RECORD  CALLER"));
  EXPECT_THAT(lines[1], ::testing::StartsWith("1000000  Far Caller"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("d/node12/DOOR.SYS"));
  EXPECT_THAT(lines[1], HasSubstr("stale  \u2026d"));
  for (const std::string& line : lines)
    EXPECT_LE(sysop::Utf8Length(line), 79u) << line;
}

// A slot a node wrote is read back as written, cut to fit; what is no note
// (zeroes, a torn slot, another program's bytes) is none.
TEST(VisitNote, RoundTripsAndRefusesWhatIsNone) {
  VisitNote note{1767225600, 4242, "Tim\tShort", "/srv/" + std::string(400, 'n') + "/DOOR.SYS"};
  const std::string slot = EncodeVisitNote(note);
  ASSERT_EQ(slot.size(), kVisitSlot);
  const auto back = DecodeVisitNote(slot);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->since, note.since);
  EXPECT_EQ(back->pid, 4242);
  EXPECT_EQ(back->caller, "Tim?Short");
  EXPECT_THAT(back->node, ::testing::EndsWith("nnn/DOOR.SYS"));
  for (const std::string& none :
       {std::string(kVisitSlot, '\0'), slot.substr(0, 40), std::string("hello\n"),
        std::string("BRIXO-VISIT 1\tx\t1\tA\tB\n")})
    EXPECT_FALSE(DecodeVisitNote(none).has_value()) << none;
}

}  // namespace
}  // namespace brixo::test
