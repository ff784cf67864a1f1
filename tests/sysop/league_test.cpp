// The league: its packets as hostile bytes meet them, the key files, and
// send and toss at a hub and a member, in-process in a door directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "league/packet.h"
#include "support/fail_each.h"
#include "support/sysop_fixture.h"
#include "sysop/commands/league.h"

namespace brixo::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace lg = brixo::league;

// Both sides of the hub-and-member link sign with this key: 2.key holds it, and Deliver() and the
// checks of box2 use it too. Any replacement must stay within the 16 to 4096 bytes that
// ReadKeyFile() takes. The tests also search logs and error texts for it, to show that the key is
// not printed.
constexpr const char* kKey = "0123456789abcdef-member-two";
// Written to hub.key, which league.keyfile names when the directory acts as the hub. It differs
// from the member's key, so a packet in box2 that opens with kKey was signed with the member's key
// and not with this one.
constexpr const char* kHubKey = "fedcba9876543210-the-hub";

// The month `offset` months from this one, YYYY-MM.
std::string Month(int offset = 0) {
  // The month comes from local time, and the clock is read again at each call, so packets and
  // expectations both follow the present month instead of a fixed one.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // Counting months from year 0 lets the offset cross a year's end without a special case. For
  // January 2026 and offset -1: 2026 * 12 + 0 - 1 = 24311, which gives year 24311 / 12 = 2025 and
  // month 24311 % 12 + 1 = 12, so "2025-12".
  int months = (local.tm_year + 1900) * 12 + local.tm_mon + offset;
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", months / 12, months % 12 + 1);
  return text;
}

// The kind is left at its default, which encodes as "kind snapshot". The packet is well formed and
// addressed to hub 1; tests that need a bad one change a single field afterwards, so that one
// check alone can refuse it.
lg::Packet Snapshot(uint64_t sequence, std::vector<lg::Player> players, int from = 2) {
  lg::Packet p;
  p.league = "Fido Cup";
  p.from = from;
  p.to = 1;
  p.sequence = sequence;
  p.month = Month();
  p.players = std::move(players);
  return p;
}

// The hub's standings for member 2.
lg::Packet Standings(uint64_t sequence, const std::string& month, std::vector<lg::Member> members) {
  // Unlike Snapshot(), the kind has to be set here and the direction is reversed: from hub 1 to
  // member 2. The players stay empty, and callers fill them in before signing.
  lg::Packet p;
  p.kind = lg::Kind::kStandings;
  p.league = "Fido Cup";
  p.from = 1;
  p.to = 2;
  p.sequence = sequence;
  p.month = month;
  p.members = std::move(members);
  return p;
}

// This door directory as member 2.
constexpr const char* kMemberConf =
    "league.name = Fido Cup\nleague.bbs = 2\nleague.hub = 1\n"
    "league.keyfile = 2.key\nleague.inbound = in\nleague.outbound = box2\n";

// The best amount is fixed at "1000" and the plays at 3, which is why an encoded line for Ann with
// 10 reads "p 10 1000 3 Ann". That line carries no BBS number: in a snapshot the players belong to
// the packet's sender.
lg::Player P(std::string name, std::string money, int bbs = 2) {
  return {bbs, std::move(name), std::move(money), "1000", 3};
}

// The name is built from 40 different bytes, from 17 to 251 in steps of 6, with the first four
// replaced by the bytes most likely to break a line format: newline, percent sign, space and
// escape. Forty is also the longest name taken, as the next test has 41 refused.
TEST(LeaguePacketTest, EveryByteOfANameSurvivesAndTheMacIsChecked) {
  std::string every;
  for (int b = 0; b < 40; ++b)
    every += static_cast<char>(b * 6 + 17);
  every[0] = '\n';
  every[1] = '%';
  every[2] = ' ';
  every[3] = '\x1b';
  // Signed, this packet has 13 lines: seven header lines from the version to the month, "players
  // 3", three player lines, "end" and the MAC line. The newline inside the first name must be
  // escaped, or the count below would be 14. The empty name checks that a player line may end with
  // nothing after its last space.
  const lg::Packet sent = Snapshot(7, {P(every, "1520.5"), P("", "0"), P("Jane Caller", "99")});
  const std::string bytes = lg::SignPacket(sent, kKey);
  const auto got = lg::OpenPacket(bytes, kKey);
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->players.size(), 3u);
  EXPECT_EQ(got->players[0].name, every);
  EXPECT_EQ(got->players[0].money, "1520.5");
  EXPECT_EQ(got->players[1].name, "");
  EXPECT_EQ(got->players[2].bbs, 2);
  EXPECT_EQ(got->sequence, 7u);
  EXPECT_EQ(got->month, Month());
  // The line structure holds whatever the names hold.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 13);
  // The key is long enough to be a proper one, so the refusal comes from the MAC comparison and
  // not from the key's length.
  const auto other_key = lg::OpenPacket(bytes, "another key of this length");
  EXPECT_FALSE(other_key);
  EXPECT_THAT(other_key.error(), HasSubstr("wrong MAC"));
  // Any one byte changed before the MAC line is caught.
  const size_t body = bytes.rfind("hmac-sha256 ");
  // Flipping the lowest bit is sure to change the byte, so no round of the loop repeats the
  // original. The loop ends where the MAC line starts, since rfind takes the last "hmac-sha256 "
  // in the packet; the cuts further down cover damage to that line, down to a missing final
  // newline.
  for (size_t at = 0; at < body; ++at) {
    std::string changed = bytes;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    EXPECT_FALSE(lg::OpenPacket(changed, kKey)) << at;
  }
  // Cut anywhere: never a packet.
  for (size_t size = 0; size < bytes.size(); ++size)
    EXPECT_FALSE(lg::OpenPacket(bytes.substr(0, size), kKey)) << size;
}

// Well-signed bodies that are still not packets: the parser's bounds.
TEST(LeaguePacketTest, ASignedBodyIsStillHeldToItsFormat) {
  // The body is unsigned and goes straight to ParseBody(), so the MAC cannot hide a format error
  // behind "wrong MAC". Its lines are numbered as the expected messages count them: 1 version, 2
  // kind, 3 league, 4 from, 5 to, 6 sequence, 7 month, 8 players, 9 the player and 10 end.
  const std::string good = lg::EncodeBody(Snapshot(5, {P("Ann", "10")}));
  // Replaces the first match only. If the text is not there, find() gives npos and
  // std::string::replace throws, so a pattern that no longer fits the encoding fails the test
  // instead of leaving a good body in the table.
  const auto replace = [&](std::string_view from, std::string_view to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const struct {
    std::string body;
    const char* reason;
  } cases[] = {
      {replace("BRIXO-LEAGUE 1", "BRIXO-LEAGUE 2"), "format version 2"},
      {replace("players 1", "players 2"), "not the p line"},
      {replace("players 1", "players 0"), "not the end line"},
      {replace("players 1", "players 99999999"), "too many players"},
      {replace("p 10 ", "p 1x0 "), "not a player line"},
      {replace("p 10 1000 3", "p 10 1000 32768"), "not a player line"},
      {replace("Ann", std::string(41, 'A')), "not a player line"},
      {replace("Ann", "A%4"), "not a player line"},
      {replace("Ann", "A%zz"), "not a player line"},
      {replace("Ann", std::string(600, 'A')), "longer than 512"},
      {replace("from 2", "from 0"), "not a BBS number"},
      {replace("from 2", "from 02"), "not a BBS number"},
      {replace("sequence 5", "sequence -5"), "not a sequence"},
      {replace("month " + Month(), "month 2026-13"), "not a month"},
      {replace("month " + Month(), "month 1969-12"), "not a month"},
      {replace("month " + Month(), "month 0999-01"), "not a month"},
      {replace("kind snapshot", "kind gossip"), "none of snapshot, standings and region"},
      {good + "extra\n", "bytes after the end line"},
      {good.substr(0, good.size() - 1), "cut short"},
      {std::string(lg::kMaxPacketBytes + 1, 'x'), "larger than"},
      {replace("BRIXO-LEAGUE 1", "BRIXO-LEAGUE 2.0"), "format version 2.0 is not known"},
      {replace("BRIXO-LEAGUE 1", "BRIXO-LEAGUE 01"), "line 1: not a format version"},
      {replace("BRIXO-LEAGUE 1", "BRIXO-LEAGUE 1."), "line 1: not a format version"},
      {replace("BRIXO-LEAGUE 1\n", "BRIXO-LEAGUE 1\r\n"), "line 1 ends in CR LF"},
      {replace("league Fido%20Cup\n", "league Fido%20Cup\r\n"), "line 3 ends in CR LF"},
      {replace("from 2", "from 2\r"), "line 4 ends in CR LF"},
      {replace("kind snapshot\n", "color blue\n"), "line 3 is not the kind line"},
      // What this version names is held to its place; other tags are no line.
      {replace("players 1\n", "month 2026-01\nplayers 1\n"), "line 8 is not the players line"},
      {replace("players 1\n", "Color blue\nplayers 1\n"), "line 8 is not the players line"},
      {replace("players 1\n", "x_y 1\nplayers 1\n"), "line 8 is not the players line"},
  };
  // The message is checked as well as the refusal, so a row that fails for some other cause does
  // not pass.
  for (const auto& c : cases) {
    const auto parsed = lg::ParseBody(c.body);
    EXPECT_FALSE(parsed) << c.reason;
    // error() may be read only when there is no value. The empty string stands in for a body that
    // was wrongly taken, so the test reports a failed match instead of misusing the result.
    EXPECT_THAT(parsed ? std::string() : parsed.error(), HasSubstr(c.reason));
  }
  const auto parsed = lg::ParseBody(good);
  EXPECT_TRUE(parsed) << parsed.error();
  // A later minor version: its new lines, anywhere after the first, passed over.
  std::string later = replace("BRIXO-LEAGUE 1\n", "BRIXO-LEAGUE 1.7\nsent-by brixo 9\n");
  // The added lines cover the shapes an unknown tag may take, with a hyphen or a digit, or with no
  // value at all as in "z9". "rank-note" stands between the player count and its player, so
  // skipped lines must not be counted as players. The lengths 10 and 4 are those of "players 1\n"
  // and "end\n".
  later.replace(later.find("players 1\n"), 10, "colour blue\nplayers 1\nrank-note 1 x\n");
  later.replace(later.find("end\n"), 4, "z9\nend\n");
  const auto read = lg::ParseBody(later);
  ASSERT_TRUE(read) << read.error();
  ASSERT_EQ(read->players.size(), 1u);
  EXPECT_EQ(read->players[0].name, "Ann");
  EXPECT_EQ(read->sequence, 5u);
  // These bytes have no MAC line either, yet the error speaks of the size, so OpenPacket() has to
  // judge the length before it looks for the MAC.
  const auto oversized = lg::OpenPacket(std::string(lg::kMaxPacketBytes + 1, 'x'), kKey);
  EXPECT_FALSE(oversized);
  EXPECT_THAT(oversized.error(), HasSubstr("oversized"));
}

// One spelling per amount: a hub that took "05" or ".5" would relay it to
// every reader, and a strict one would refuse the league's standings.
TEST(LeaguePacketTest, AmountsAreTheGamesOwnFormAndNothingElse) {
  // Each amount is tried three ways: by IsCanonicalAmount() alone, then as the money and as the
  // best amount of a player line. This keeps the parser and the helper to the same rule. The last
  // two rows of the table stand on either side of the largest amount taken.
  const std::string good = lg::EncodeBody(Snapshot(5, {P("Ann", "10")}));
  const struct {
    const char* amount;
    bool taken;
  } cases[] = {
      {"0", true},
      {"7", true},
      {"1520.5", true},
      {"0.5", true},
      {"0.05", true},
      {"99.99", true},
      {"05", false},
      {"007", false},
      {"000", false},
      {".5", false},
      {"5.", false},
      {"0.50", false},
      {"1.0", false},
      {"1.234", false},
      {"", false},
      {"1.2.3", false},
      {"-5", false},
      {"+5", false},
      {"1e5", false},
      {"9999999999999999999999999.99", true},
      {"10000000000000000000000000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lg::IsCanonicalAmount(c.amount), c.taken) << c.amount;
    for (const std::string& line : {std::string("p ") + c.amount + " 1000 3 Ann\n",
                                    std::string("p 10 ") + c.amount + " 3 Ann\n"}) {
      std::string body = good;
      body.replace(body.find("p 10 1000 3 Ann\n"), 16, line);
      const auto parsed = lg::ParseBody(body);
      EXPECT_EQ(parsed.has_value(), c.taken) << line;
      if (!c.taken) {
        EXPECT_THAT(parsed ? std::string() : parsed.error(), HasSubstr("line 9: not a player line"))
            << line;
      }
    }
  }
  // What a player file may spell, sent as the game reads it.
  const struct {
    // Reading a player file is more lenient than reading a packet: odd spellings are brought to
    // the one form instead of being refused. Extra decimals are cut and not rounded, so "12.345"
    // becomes "12.34", and zeros at the end go, so "0.50" becomes "0.5".
    const char* stored;
    const char* sent;
  } stored[] = {{"007", "7"},    {"000", "0"},        {".5", "0.5"},        {"5.", "5"},
                {"0.50", "0.5"}, {"12.345", "12.34"}, {"1520.5", "1520.5"}, {"0.00", "0"}};
  for (const auto& c : stored)
    EXPECT_EQ(lg::CanonicalAmount(c.stored).value_or("none"), c.sent) << c.stored;
  // Text that is no amount gives no value instead of "0", so the caller can tell an unreadable
  // field from a player with no money.
  for (const char* unreadable : {"", "1.2.3", "12a", "-5"})
    EXPECT_FALSE(lg::CanonicalAmount(unreadable)) << unreadable;
}

// The sender must be 1 to 9999 and the sequence at least 1, both without leading zeros, so one
// packet has just one possible name. A leading dot or a trailing ".tmp" is refused as well, which
// keeps half-written files from being taken for packets.
TEST(LeaguePacketTest, OnlyItsOwnNamesAreLeaguePackets) {
  EXPECT_EQ(lg::PacketName(2, 17), "brixo-league-2-17.bxl");
  const auto parts = lg::ParsePacketName("brixo-league-9999-1798154989.bxl");
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->from, 9999);
  EXPECT_EQ(parts->sequence, 1798154989u);
  for (const char* other : {"0000abcd.pkt", ".brixo-league-2-17.bxl", "brixo-league-2-17.bxl.tmp",
                            "brixo-league-0-17.bxl", "brixo-league-2-0.bxl", "brixo-league-2-x.bxl",
                            "brixo-league-10000-1.bxl", "brixo-league-2-017.bxl", "bad"})
    EXPECT_FALSE(lg::ParsePacketName(other)) << other;
}

class LeagueKeyTest : public InTempDir {};

// It is the bits for others that count: 0604 lets them read, 0602 lets them write, and both are
// refused, while 0640 with group reading is taken. The newline at the end of the file is not part
// of the key, since the value read equals kKey.
TEST_F(LeagueKeyTest, OthersMayNotReadTheKeyAndItIsNeverShown) {
  WriteFile("k", std::string(kKey) + "\n");
  for (const mode_t refused : {0604, 0644, 0602}) {
    ::chmod("k", refused);
    const auto key = lg::ReadKeyFile("k");
    ASSERT_FALSE(key) << refused;
    EXPECT_THAT(key.error(), HasSubstr("others may read or write it"));
    EXPECT_THAT(key.error(), Not(HasSubstr(kKey)));
  }
  ::chmod("k", 0640);
  EXPECT_EQ(lg::ReadKeyFile("k").value_or(""), kKey);
  // Nine bytes are below the least length of 16. The file's content doubles as a marker: if the
  // error quoted what it had read, it would contain "too short".
  WriteFile("short", "too short\n");
  ::chmod("short", 0600);
  const auto too_short = lg::ReadKeyFile("short");
  ASSERT_FALSE(too_short);
  EXPECT_THAT(too_short.error(), HasSubstr("16 to 4096 bytes"));
  EXPECT_THAT(too_short.error(), Not(HasSubstr("too short")));
  EXPECT_FALSE(lg::ReadKeyFile("missing"));
}

// The test vectors of docs/league/, as another program's reader meets them:
// every field they name found, every refusal made.
TEST_F(LeagueKeyTest, TheDocumentsTestVectorsAreReadAsTheySay) {
  // The vectors are read from the source tree, so this test needs the documents there. A "key"
  // line opens a section, "region" lines add ranges to it, and "take" or "refuse" names a packet
  // file. The "header", "member" and "player" lines after a "take" describe that packet, in the
  // packet's own order.
  const std::string dir = std::string(BRIXO_SOURCE_DIR) + "/docs/league/";
  std::istringstream manifest(ReadFile(dir + "vectors.txt"));
  // Names are in hex because the manifest is split at white space and a name may hold any byte.
  // "416e6e" gives "Ann", two digits to a byte. A lone "-" stands for the empty name, which could
  // not be read as a word of its own.
  const auto hex = [](const std::string& text) {
    if (text == "-")
      return std::string();
    std::string bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
      bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return bytes;
  };
  // These variables carry state from one manifest line to the next: the key and ranges last until
  // the next "key" line, and the packet until the next "take" or "refuse". The two counters tell
  // how many of its members and players the manifest has described so far.
  std::string key, line, file;
  std::vector<std::pair<int, int>> region;  // the numbers the sender holds as a region
  std::optional<lg::Packet> taken;
  size_t members = 0, players = 0;
  int takes = 0, refusals = 0;
  // Closes the packet before it. Comparing the counters with the packet's sizes catches members or
  // players that the manifest left out, which the checks line by line cannot see. It has to run
  // before a new packet is opened and once more after the last line.
  const auto done = [&] {
    if (taken) {
      EXPECT_EQ(taken->members.size(), members) << file;
      EXPECT_EQ(taken->players.size(), players) << file;
    }
    taken.reset();
    members = players = 0;
  };
  while (std::getline(manifest, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream in(line);
    std::string what;
    in >> what;
    if (what == "key") {
      in >> file;
      // The key is copied into the working directory so that its mode can be set to 0600 without
      // touching the source tree; ReadKeyFile() refuses a file that others may read.
      WriteFile("vector.key", ReadFile(dir + file));
      ::chmod("vector.key", 0600);
      const auto read = lg::ReadKeyFile("vector.key");
      key = read.value_or("");
      ASSERT_EQ(key.size(), 64u) << (read ? "" : read.error());  // the hex text, not its bytes
      // Ranges belong to one sender's key, so a new key starts with none. Without this the next
      // section's region packets would be held to the numbers of the section before.
      region.clear();
    } else if (what == "region") {
      int first = 0, last = 0;
      char dash = 0;
      in >> first >> dash >> last;
      ASSERT_EQ(dash, '-') << line;
      region.emplace_back(first, last);
    } else if (what == "take" || what == "refuse") {
      done();
      in >> file;
      SCOPED_TRACE(file);
      const std::string bytes = ReadFile(dir + file);
      const auto opened = lg::OpenPacket(bytes, key);
      std::string error = opened ? std::string() : opened.error();
      if (opened)
        taken = *opened;
      // A valid MAC is not enough for a region packet: the BBS numbers in it must also lie in the
      // sender's ranges. Despite its name, OutsideRegion() gives a value when they do and an error
      // when they do not. Dropping the packet here turns the range error into a refusal like any
      // other.
      if (taken && taken->kind == lg::Kind::kRegion && !region.empty())
        if (const auto held = lg::OutsideRegion(*taken, region); !held) {
          error = held.error();
          taken.reset();
        }
      if (what == "refuse") {
        // The rest of the line is the reason, spaces included; std::ws first skips the gap after
        // the file name. Only part of the real message need match it.
        std::string reason;
        std::getline(in >> std::ws, reason);
        EXPECT_FALSE(taken) << file;
        EXPECT_THAT(error, HasSubstr(reason)) << file;
        // Nothing may be left for the next done() to count, and a "header" line after a refusal
        // then fails instead of describing an earlier packet.
        taken.reset();
        ++refusals;
        continue;
      }
      ASSERT_TRUE(taken) << file << ": " << error;
      ++takes;
      // The writer's own form, byte for byte, where the vector is in it.
      if (file.starts_with("brixo-league-")) {
        // Signing the parsed packet again must give the same bytes, so encoding has one result for
        // one packet. Files with other names are only read: another writer may put the same
        // content differently.
        EXPECT_EQ(lg::SignPacket(*taken, key), bytes) << file;
        const auto parts = lg::ParsePacketName(file);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->from, taken->from);
        EXPECT_EQ(parts->sequence, taken->sequence);
      }
    } else if (what == "header") {
      ASSERT_TRUE(taken) << line;
      std::string kind, league, month;
      int from = 0, to = 0;
      uint64_t sequence = 0;
      in >> kind >> league >> from >> to >> sequence >> month;
      EXPECT_EQ(taken->kind, kind == "standings" ? lg::Kind::kStandings
                             : kind == "region"  ? lg::Kind::kRegion
                                                 : lg::Kind::kSnapshot);
      EXPECT_EQ(taken->league, hex(league));
      EXPECT_EQ(taken->from, from);
      EXPECT_EQ(taken->to, to);
      EXPECT_EQ(taken->sequence, sequence);
      EXPECT_EQ(taken->month, month);
    } else if (what == "member") {
      ASSERT_TRUE(taken && members < taken->members.size()) << line;
      // Taking the entry and moving the counter on in one step ties the n-th "member" line to the
      // n-th member, so the order is checked too. The assertion above keeps a surplus line from
      // reading past the end.
      const lg::Member& m = taken->members[members++];
      std::string month, name;
      int bbs = 0;
      uint64_t sequence = 0;
      int64_t when = 0;
      in >> bbs >> month >> sequence >> when >> name;
      EXPECT_EQ(m.bbs, bbs) << line;
      EXPECT_EQ(m.month, month == "-" ? "" : month) << line;
      EXPECT_EQ(m.sequence, sequence) << line;
      EXPECT_EQ(m.taken, when) << line;
      EXPECT_EQ(m.name, hex(name)) << line;
    } else if (what == "player") {
      ASSERT_TRUE(taken && players < taken->players.size()) << line;
      const lg::Player& p = taken->players[players++];
      std::string money, best, name;
      int bbs = 0, plays = 0;
      in >> bbs >> money >> best >> plays >> name;
      EXPECT_EQ(p.bbs, bbs) << line;
      EXPECT_EQ(p.money, money) << line;
      EXPECT_EQ(p.best, best) << line;
      EXPECT_EQ(p.plays, plays) << line;
      EXPECT_EQ(p.name, hex(name)) << line;
    } else {
      ADD_FAILURE() << "not a line of the vectors: " << line;
    }
  }
  done();
  // Without these counts an empty or unreadable manifest would pass, since the loop would have
  // nothing to check.
  EXPECT_EQ(takes, 4);
  EXPECT_GE(refusals, 16);
}

// A door directory as the league's hub (BBS 1) with one member (BBS 2).
class LeagueHubTest : public SysopTest {
 protected:
  // league.bbs and league.hub are both 1, which makes this directory the hub. A member line gives
  // the number, the name, the key file and the outbound box in that order. The key files get mode
  // 0600, since a key that others may read stops both send and toss.
  void SetUp() override {
    SysopTest::SetUp();
    fs::create_directories("in");
    fs::create_directories("box2");
    WriteFile("hub.key", kHubKey);
    WriteFile("2.key", kKey);
    ::chmod("hub.key", 0600);
    ::chmod("2.key", 0600);
    WriteFile("brixo.conf",
              "league.name = Fido Cup\nleague.bbs = 1\nleague.hub = 1\nleague.bbsname = Hub\n"
              "league.keyfile = hub.key\nleague.inbound = in\n"
              "league.member = 2, Alpha, 2.key, box2\n");
  }
  // Name and content agree, because the file name is built from the packet's own sender and
  // sequence. Tests that need a mismatch write the file themselves. A different key gives a packet
  // that is whole but fails its MAC check.
  static void Deliver(const lg::Packet& p, const std::string& key = kKey) {
    WriteFile("in/" + lg::PacketName(p.from, p.sequence), lg::SignPacket(p, key));
  }
  // The temporary files left in the boxes and league/.
  static std::vector<std::string> Temporaries() {
    std::vector<std::string> found;
    // The search goes down into subdirectories such as league/months and in/bad, and counts any
    // file whose name starts with a dot. The three directories must exist, or the iterator throws.
    for (const char* dir : {"in", "box2", "league"})
      for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().starts_with('.'))
          found.push_back(entry.path().string());
    return found;
  }
  // The league's leaders in the door's standings file: name, BBS, money.
  static std::vector<std::string> Leaders() {
    std::vector<std::string> rows;
    // Standings that are missing or cannot be read give an empty list, the same as standings
    // without players. The order is that of the file, so ElementsAre checks the ranking as well as
    // the amounts.
    if (const auto s = lg::ReadStandings())
      for (const lg::Player& p : s->players)
        rows.push_back(p.name + "@" + std::to_string(p.bbs) + "=" + p.money);
    return rows;
  }
};

TEST_F(LeagueHubTest, TossTakesTheNewestSnapshotAndSetsAsideWhatFailsACheck) {
  // Old Otto has far more money than Hub Hal, but his date lies in 2020. He is in none of the
  // lists below, so the date decides who is counted and not the amount alone.
  const uint16_t today = sysop::PackedToday(Wall());
  WritePlayers({Player("Hub Hal", "700", 1, "1000", today),
                Player("Old Otto", "5000", 1, "1000", PackDate(1, 1, 2020))});
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  // A send at the hub only stores the hub's own snapshot; the standings come from the toss. That
  // is why the next toss publishes although it takes nothing from the inbound directory.
  EXPECT_THAT(Leaders(), ElementsAre());
  // The hub's own packet is newer than its standings: a toss sends them.
  EXPECT_THAT(Sysop({"league", "toss"}).out, HasSubstr("taken 0"));
  EXPECT_THAT(Leaders(), ElementsAre("Hub Hal@1=700"));
  // Other mail and a temporary file are never touched; a directory under a
  // packet's name is set aside.
  WriteFile("in/0000abcd.pkt", "mail");
  WriteFile("in/.brixo-league-2-1.bxl", "half");
  fs::create_directories("in/brixo-league-2-2.bxl");
  Deliver(Snapshot(10, {P("Ann", "300")}));
  Deliver(Snapshot(20, {P("Ann", "900"), P("Al", "800")}));
  // From here each packet breaks one rule: wrong league, unknown sender, wrong addressee, wrong
  // key, cut in half, too large, and a name that disagrees with the sequence inside. With the
  // directory made above these are the eight set aside. Packet 40 is for next month and is left
  // waiting, neither taken nor bad.
  lg::Packet other = Snapshot(30, {P("X", "1")});
  other.league = "Other Cup";
  Deliver(other);
  lg::Packet stranger = Snapshot(31, {P("X", "1")}, 9);
  Deliver(stranger);
  lg::Packet elsewhere = Snapshot(32, {P("X", "1")});
  elsewhere.to = 3;
  Deliver(elsewhere);
  Deliver(Snapshot(33, {P("X", "1")}), "a key the hub does not have");
  const std::string cut = lg::SignPacket(Snapshot(34, {P("X", "1")}), kKey);
  WriteFile("in/" + lg::PacketName(2, 34), cut.substr(0, cut.size() / 2));
  WriteFile("in/" + lg::PacketName(2, 35), std::string(lg::kMaxPacketBytes + 1, 'p'));
  lg::Packet misnamed = Snapshot(36, {P("X", "1")});
  WriteFile("in/" + lg::PacketName(2, 37), lg::SignPacket(misnamed, kKey));
  lg::Packet ahead = Snapshot(40, {P("Ann", "1")});
  ahead.month = Month(1);
  Deliver(ahead);

  const Outcome run = Sysop({"league", "toss"});
  EXPECT_EQ(run.status, 1) << run.err;  // packets were set aside
  EXPECT_THAT(run.out, HasSubstr("taken 2, old 0, bad 8, waiting 1"));
  // Snapshot 20 replaces snapshot 10 as a whole: Ann has 900, not 300 and not 1200. The hub's own
  // player still counts although no send ran in between.
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=900", "Al@2=800", "Hub Hal@1=700"));
  // The entries are compared in name order, dot files included. The waiting packet keeps its place
  // and name, so a later toss can find it.
  EXPECT_THAT(Entries("in"),
              ElementsAre(".brixo-league-2-1.bxl", "0000abcd.pkt", "bad", lg::PacketName(2, 40)));
  EXPECT_EQ(Entries("in/bad").size(), 8u);
  const std::string log = ReadFile("league/log");
  for (const char* reason :
       {"not a regular file", "for another league", "no member of the league", "not this one",
        "wrong MAC", "no MAC line", "oversized", "does not match"})
    EXPECT_THAT(log, HasSubstr(reason));
  EXPECT_THAT(log, Not(HasSubstr(kKey)));
  // The standings went to the member's box, signed with its key.
  const auto out = Entries("box2");
  // The last name belongs to the newest packet because the sequences come from the clock's
  // microseconds and have the same number of digits, so name order is number order.
  ASSERT_EQ(out.size(), 2u);  // the two tosses'
  const auto sent = lg::OpenPacket(ReadFile("box2/" + out.back()), kKey);
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->to, 2);
  EXPECT_EQ(lg::BbsName(*sent, 2), "Alpha");
  EXPECT_EQ(lg::BbsName(*sent, 1), "Hub");

  // Again, and old ones late: nothing counts twice, nothing changes.
  Deliver(Snapshot(20, {P("Ann", "900"), P("Al", "800")}));
  Deliver(Snapshot(15, {P("Ann", "5")}));
  const Outcome again = Sysop({"league", "toss"});
  EXPECT_THAT(again.out, HasSubstr("taken 0, old 2, bad 0, waiting 1"));
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=900", "Al@2=800", "Hub Hal@1=700"));
  EXPECT_EQ(Entries("box2").size(), 2u);

  // A late packet of last month is that month's final standings, not this one's.
  lg::Packet last_month = Snapshot(50, {P("Ann", "4000")});
  last_month.month = Month(-1);
  Deliver(last_month);
  EXPECT_THAT(Sysop({"league", "toss"}).out, HasSubstr("taken 1"));
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=900", "Al@2=800", "Hub Hal@1=700"));
  EXPECT_TRUE(fs::exists("league/months/" + Month(-1) + "/" + lg::PacketName(2, 50)));

  // Taken in the order they were made, not of their names: last month's
  // final 98, then this month's 100.
  last_month.sequence = 98;
  Deliver(last_month);
  Deliver(Snapshot(100, {P("Ann", "950")}));
  EXPECT_THAT(Sysop({"league", "toss"}).out, HasSubstr("taken 2, old 0"));
  EXPECT_TRUE(fs::exists("league/months/" + Month(-1) + "/" + lg::PacketName(2, 98)));
  // Al is gone because snapshot 100 does not list him: a new snapshot stands for the whole BBS and
  // is not merged into the one before.
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=950", "Hub Hal@1=700"));

  const Outcome status = Sysop({"league", "status"});
  EXPECT_THAT(status.out, HasSubstr(Month() + "           100"));
}

// Every file call of a send or a toss failing in turn: whatever it left, the
// next send and toss end where a clean pair would, with no packet lost or
// counted twice and no temporary file left in any box.
TEST_F(LeagueHubTest, AFailingCallAnywhereInASendOrTossLosesNothingAndLeavesNoTemporary) {
  const uint16_t today = sysop::PackedToday(Wall());
  for (const char* step : {"send", "toss"}) {
    SCOPED_TRACE(step);
    // The league's writes, flushes, renames and creates are the file layer's:
    // the loop fails each of them.
    const int calls = FailEach({ENOSPC}, [&](FaultRun& run) {
      // Every round starts from empty directories, so the failing call meets the same state each
      // time. Removing league/ also clears the sequence and the standings that the last round
      // left.
      for (const char* dir : {"league", "in", "box2"}) {
        fs::remove_all(dir);
        fs::create_directories(dir);
      }
      WritePlayers({Player("Hub Hal", "700", 1, "1000", today)});
      Deliver(Snapshot(20, {P("Ann", "900")}));
      run.Arm();
      const Outcome failed = Sysop({"league", step});
      // Success is demanded only of the run for which Stop() returns true. In the other runs the
      // step may report failure or not; what matters is the state it leaves and what the next
      // steps make of it.
      if (run.Stop()) {
        EXPECT_EQ(failed.status, 0) << failed.err;
      }
      // This is checked before the repair below, so the failed step must clean up after itself and
      // not leave that to the next one.
      EXPECT_THAT(Temporaries(), ElementsAre());
      ASSERT_EQ(Sysop({"league", "send"}).status, 0);
      const Outcome toss = Sysop({"league", "toss"});
      ASSERT_EQ(toss.status, 0) << toss.err;
      EXPECT_THAT(Leaders(), ElementsAre("Ann@2=900", "Hub Hal@1=700"));
      // An empty inbound directory also rules out in/bad. A packet met while the disk was full
      // must not be set aside as if its content were wrong.
      EXPECT_THAT(Entries("in"), ElementsAre());
      EXPECT_THAT(Temporaries(), ElementsAre());
    });
    // Guards the loop itself: if no file calls were intercepted, the rounds above would prove
    // nothing.
    EXPECT_GT(calls, 6);
  }
}

// The hub's toss killed at each of its file calls in turn: the next toss
// publishes what the killed one took, and leaves no temporary anywhere.
TEST_F(LeagueHubTest, AKilledTossIsPublishedByTheNextOne) {
  const uint16_t today = sysop::PackedToday(Wall());
  // The first toss publishes Ann with 300 from packet 10, and the one that gets killed has packet
  // 20 before it. Old and new standings thus differ, and a next toss that published nothing would
  // show. The hard case is a kill after the packet has left in/ but before the standings are
  // written.
  const int calls = KillEach(
      [&] {
        for (const char* dir : {"league", "in", "box2"}) {
          fs::remove_all(dir);
          fs::create_directories(dir);
        }
        WritePlayers({Player("Hub Hal", "700", 1, "1000", today)});
        ASSERT_EQ(Sysop({"league", "send"}).status, 0);
        Deliver(Snapshot(10, {P("Ann", "300")}));
        ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
        Deliver(Snapshot(20, {P("Ann", "900"), P("Al", "800")}));
      },
      [&] {
        return Sysop({"league", "toss"}).status;
      },
      [&](int status) {
        // The status is that of a child process. A run that ended by itself has no recovery to
        // check, so the round stops here.
        if (!WIFSIGNALED(status))
          return;
        const Outcome again = Sysop({"league", "toss"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_THAT(Leaders(), ElementsAre("Ann@2=900", "Al@2=800", "Hub Hal@1=700"));
        EXPECT_THAT(Entries("in"), ElementsAre());
        EXPECT_THAT(Temporaries(), ElementsAre());
        // The member's box holds the same standings as the hub's own.
        const auto box = Entries("box2");
        ASSERT_FALSE(box.empty());
        const auto sent = lg::OpenPacket(ReadFile("box2/" + box.back()), kKey);
        ASSERT_TRUE(sent) << sent.error();
        // Equal sequences show that the hub's file and the member's packet come from the same
        // publication, even when the kill fell between writing the one and the other.
        EXPECT_EQ(sent->sequence, lg::ReadStandings()->sequence);
        EXPECT_EQ(sent->players.size(), 3u);
      });
  EXPECT_GT(calls, 5);
}

// A packet swapped at its name between its check and its move is not what
// is taken: the bytes checked are, and the file put in their place (here
// forged, under a key the hub does not hold) never lands in a slot.
TEST_F(LeagueHubTest, AFileSwappedInAfterTheCheckIsNotTaken) {
  Deliver(Snapshot(10, {P("Ann", "300")}));
  const std::string name = lg::PacketName(2, 10);
  // The forged file has the same sender, sequence and month as the real packet and differs only in
  // the amount and the key. If it were the one taken, Ann would show 99999.
  WriteFile("forged", lg::SignPacket(Snapshot(10, {P("Ann", "99999")}), "not the member's key"));
  faults::Scope disarm;
  // The toss's first rename is the move of the packet it checked.
  faults::ArmHook(faults::Call::kRename, 1, [&] { fs::rename("forged", "in/" + name); });
  const Outcome run = Sysop({"league", "toss"});
  // Without this check the test would pass even if the hook had not run and no file had been
  // swapped.
  EXPECT_TRUE(faults::Fired());
  faults::Disarm();
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=300"));
  EXPECT_EQ(ReadFile("league/months/" + Month() + "/" + name),
            lg::SignPacket(Snapshot(10, {P("Ann", "300")}), kKey));
  EXPECT_THAT(Temporaries(), ElementsAre());
}

TEST_F(LeagueHubTest, AMemberTakesTheHubsStandingsAndTheBulletinShowsThem) {
  // Overwriting the configuration turns the hub's directory into member 2. box2 is now its
  // outbound directory, and 2.key is the key it shares with the hub.
  WriteFile("brixo.conf", kMemberConf);
  WritePlayers({Player("Ann", "900", 1, "1000", sysop::PackedToday(Wall()))});
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  const auto sent = Entries("box2");
  ASSERT_EQ(sent.size(), 1u);
  const auto packet = lg::OpenPacket(ReadFile("box2/" + sent[0]), kKey);
  ASSERT_TRUE(packet) << packet.error();
  EXPECT_EQ(packet->to, 1);
  ASSERT_EQ(packet->players.size(), 1u);
  EXPECT_EQ(packet->players[0].name, "Ann");

  // The names carry a bell byte and a terminal escape sequence, inside packets that are correctly
  // signed. A valid MAC tells who sent the text, not that it may be printed, so the output must
  // show "?" in place of the control bytes.
  lg::Packet standings =
      Standings(99, Month(), {{1, Month(), 5, 1, "Hub\x07Hall"}, {2, Month(), 6, 1, "Alpha"}});
  standings.players = {P("Evil\x1b[2J", "5000", 1), P("Ann", "900", 2)};
  WriteFile("in/" + lg::PacketName(1, 99), lg::SignPacket(standings, kKey));
  // A snapshot from a member is no member's to take.
  WriteFile("in/" + lg::PacketName(3, 7), lg::SignPacket(Snapshot(7, {}, 3), kKey));
  const Outcome run = Sysop({"league", "toss"});
  // The one bad packet is the snapshot from BBS 3: a member takes the hub's standings and nothing
  // from other members, whatever key it is signed with.
  EXPECT_THAT(run.out, HasSubstr("taken 1, old 0, bad 1"));
  const std::string text = Sysop({"bulletin", "--league", "--text"}).out;
  EXPECT_THAT(text, HasSubstr("Evil?[2J"));
  EXPECT_THAT(text, HasSubstr("Hub?Hall"));
  EXPECT_THAT(text, HasSubstr("$5,000"));
  for (const char* kind : {"--ansi", "--text", "--html"}) {
    const std::string bytes = Sysop({"bulletin", "--league", kind}).out;
    EXPECT_THAT(bytes, Not(HasSubstr("\x1b[2J"
                                     "Evil")))
        << kind;
    EXPECT_THAT(bytes, Not(HasSubstr("\x07"))) << kind;
    EXPECT_THAT(bytes, HasSubstr("Alpha")) << kind;
  }
  const std::string shown = Sysop({"league", "show"}).out;
  EXPECT_THAT(shown, Not(HasSubstr("\x1b")));
  EXPECT_THAT(shown, HasSubstr("1 Hub"));
  EXPECT_THAT(Sysop({"league", "show", "--json"}).out, HasSubstr("\"bbs_name\": \"Alpha\""));
}

TEST_F(LeagueHubTest, TheNightlyStepsSendAndTossAndABoxMissingFailsOnlyItsMember) {
  WriteFile("3.key", "a third member's secret key");
  ::chmod("3.key", 0600);
  // The added member's box does not exist, so writing its standings is bound to fail. Its key file
  // is in order, which keeps the failure to the writing.
  WriteFile("brixo.conf", ReadFile("brixo.conf") + "league.member = 3, Gone, 3.key, no/box\n");
  WritePlayers({Player("Hub Hal", "700", 1, "1000", sysop::PackedToday(Wall()))});
  Deliver(Snapshot(10, {P("Ann", "300")}));
  // Through the nightly event: silent on standard output, the failure told.
  const Outcome night = Sysop({"nightly"});
  EXPECT_EQ(night.status, 1);
  EXPECT_EQ(night.out, "");
  // The path in the message begins with a dot name: the packet is first written under a temporary
  // name and gets its own name only when complete.
  EXPECT_THAT(night.err, HasSubstr("standings for BBS 3 not written: no/box/.brixo-league-1-"));
  // Hub Hal appears without a separate send, so the nightly event ran both steps. The failure for
  // BBS 3 held back neither the hub's standings nor the packet for BBS 2, although the status is
  // 1.
  EXPECT_THAT(Leaders(), ElementsAre("Hub Hal@1=700", "Ann@2=300"));
  ASSERT_EQ(Entries("box2").size(), 1u);
  EXPECT_EQ(Entries("box2")[0][0], 'b');  // whole, under its own name
  // Without a league the nightly steps do nothing.
  WriteFile("brixo.conf", "log = x\n");
  std::ostringstream none;
  EXPECT_EQ(sysop::RunLeagueNightly(ReadSettings(), Wall(), none, none), 0);
  EXPECT_EQ(none.str(), "");
}

TEST_F(LeagueHubTest, TheHubTakesAndRelaysAmountsOnlyInTheGamesOwnForm) {
  // The player file holds "0700", and the send turns it into "700". The six snapshots below carry
  // odd spellings in signed packets, and these are refused: what the hub mends in its own file it
  // does not mend for others.
  WritePlayers({Player("Hub Hal", "0700", 1, "1000", sysop::PackedToday(Wall()))});
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  uint64_t sequence = 10;
  for (const char* amount : {"05", "007", "000", ".5", "5.", "0.50"})
    Deliver(Snapshot(sequence++, {P("Ann", amount)}));
  const Outcome run = Sysop({"league", "toss"});
  EXPECT_THAT(run.out, HasSubstr("taken 0, old 0, bad 6"));
  EXPECT_THAT(Leaders(), ElementsAre("Hub Hal@1=700"));
  const std::string shown = Sysop({"league", "show"}).out;
  EXPECT_THAT(shown, HasSubstr("$700"));
  EXPECT_THAT(shown, Not(HasSubstr("$0700")));
  // Standings a careless hub wrote are refused whole, never shown as "$05" or "$".
  std::string old = ReadFile("league/standings");
  old.replace(old.find(" 700 "), 5, " 05 ");
  WriteFile("league/standings", old);
  EXPECT_THAT(Sysop({"league", "show"}).out, HasSubstr("No league standings yet"));
}

// A sequence once used never comes back: not after league/sequence is lost
// or damaged, nor when it ran ahead of the clock.
TEST_F(LeagueHubTest, ASequenceNeverRepeatsWhenItsFileIsLostOrDamaged) {
  // Gives the highest sequence in box2, compared as a number. It assumes that the box holds
  // nothing but packets, since it reads the parsed name without checking it.
  const auto sent = [] {
    std::vector<uint64_t> sequences;
    for (const std::string& name : Entries("box2"))
      sequences.push_back(lg::ParsePacketName(name)->sequence);
    std::sort(sequences.begin(), sequences.end());
    return sequences.empty() ? 0 : sequences.back();
  };
  const struct {
    const char* conf;
    const char* step;
  } cases[] = {{"member", "send"}, {"hub", "toss"}};
  // At the hub the standings, in the member's box, are its packets.
  const auto toss_at_hub = [&](std::string_view step) {
    if (step == "toss") {
      ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conf);
    fs::remove_all("league");
    fs::remove_all("box2");
    fs::create_directories("box2");
    if (std::string(c.conf) == "member")
      WriteFile("brixo.conf", kMemberConf);
    WritePlayers({Player("Ann", "900", 1, "1000", sysop::PackedToday(Wall()))});
    fs::create_directories("league");
    // Ahead of the clock, as after a clock set back.
    const uint64_t ahead = 9'000'000'000'000'000'000u;
    // The clock's microseconds lie far below this number, so starting again from the clock would
    // go backwards. The value still fits in 64 bits and leaves room for the numbers that follow.
    WriteFile("league/sequence", std::to_string(ahead) + "\n");
    ASSERT_EQ(Sysop({"league", "send"}).status, 0);
    toss_at_hub(c.step);
    const uint64_t first = sent();
    ASSERT_GT(first, ahead);
    // With the file gone, the next number must still be above the last one sent, so something
    // other than this file and the clock has to remember it.
    fs::remove("league/sequence");
    ASSERT_EQ(Sysop({"league", "send"}).status, 0);
    toss_at_hub(c.step);
    const uint64_t second = sent();
    EXPECT_GT(second, first);
    // These are the ways the file can be wrong: no number, empty, a leading zero, no newline at
    // the end, and a number beyond 64 bits. "5" could be read as a number, but without its newline
    // it may be the start of a longer one. Each gives a warning, not a failure, and the send goes
    // on with a higher number.
    for (const char* damaged : {"garbage\n", "", "012\n", "5", "99999999999999999999\n"}) {
      WriteFile("league/sequence", damaged);
      const Outcome run = Sysop({"league", "send"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_THAT(run.err, HasSubstr("league/sequence is damaged")) << damaged;
      toss_at_hub(c.step);
      EXPECT_GT(sent(), second) << damaged;
    }
    EXPECT_THAT(ReadFile("league/log"), HasSubstr("league/sequence is damaged"));
  }
  // Without a file, from the clock's microseconds: two sends within a
  // second never share a number.
  fs::remove_all("league");
  // The box is emptied along with league/, so that no earlier sequence is left to go by and the
  // clock decides alone.
  fs::remove_all("box2");
  fs::create_directories("box2");
  WriteFile("brixo.conf", kMemberConf);
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The allowance is 60 seconds in microseconds, for the time between the send and this reading of
  // the clock.
  EXPECT_GT(sent(), static_cast<uint64_t>(micros.count()) - 60'000'000u);
}

// A league moves to a new minor version one BBS at a time; a new major
// version, or a packet of CR LF lines, is set aside with its reason.
TEST_F(LeagueHubTest, EveryMinorVersionIsTakenAndAnUnknownMajorOneSetAside) {
  // The body is edited before it is signed, so the MAC is right and only the format can cause a
  // refusal. The player's money is the sequence as text, which lets the leaders tell which packet
  // was taken: "Ann@2=10" means number 10.
  const auto deliver = [](uint64_t sequence, std::string_view from, std::string_view to) {
    std::string body = lg::EncodeBody(Snapshot(sequence, {P("Ann", std::to_string(sequence))}));
    body.replace(body.find(from), from.size(), to);
    WriteFile("in/" + lg::PacketName(2, sequence), lg::SignBody(body, kKey));
  };
  deliver(10, "BRIXO-LEAGUE 1\n", "BRIXO-LEAGUE 1.1\nsent-by brixo 9\n");
  deliver(11, "BRIXO-LEAGUE 1\n", "BRIXO-LEAGUE 2\n");
  deliver(12, "to 1\n", "to 1\r\n");
  const Outcome run = Sysop({"league", "toss"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("taken 1, old 0, bad 2"));
  EXPECT_THAT(Leaders(), ElementsAre("Ann@2=10"));
  EXPECT_THAT(Entries("in/bad"), ElementsAre(lg::PacketName(2, 11), lg::PacketName(2, 12)));
  const std::string log = ReadFile("league/log");
  EXPECT_THAT(log,
              HasSubstr(lg::PacketName(2, 11) + ": moved to bad/: format version 2 is not known"));
  EXPECT_THAT(log, HasSubstr(lg::PacketName(2, 12) + ": moved to bad/: line 5 ends in CR LF"));
}

// A packet set aside fails the toss and the night; what the synopsis
// offers is taken, and the months kept are shown.
TEST_F(LeagueHubTest, ASetAsidePacketFailsTheTossAndKeptMonthsAreShown) {
  // Two months are filled: last month with Ann and Al, and the present one with Bo and, once
  // nightly has run its send, Hub Hal. Ann's 4000 would lead both months if they were mixed.
  WritePlayers({Player("Hub Hal", "700", 1, "1000", sysop::PackedToday(Wall()))});
  lg::Packet last_month = Snapshot(5, {P("Ann", "4000"), P("Al", "10")});
  last_month.month = Month(-1);
  Deliver(last_month);
  Deliver(Snapshot(6, {P("Bo", "300")}));
  EXPECT_EQ(Sysop({"league", "toss"}).status, 0);
  Deliver(Snapshot(7, {P("X", "1")}), "a key the hub does not have");
  const Outcome night = Sysop({"nightly"});
  EXPECT_EQ(night.status, 1);
  EXPECT_THAT(night.err, HasSubstr("moved to bad/: wrong MAC"));
  Deliver(Snapshot(8, {P("X", "1")}), "a key the hub does not have");
  EXPECT_EQ(Sysop({"league", "toss"}).status, 1);
  // A packet set aside is reported once. It has been moved to in/bad, where later tosses do not
  // look, so the status returns to 0 without anyone clearing it away.
  EXPECT_EQ(Sysop({"league", "toss"}).status, 0);  // nothing left to set aside

  const std::string help = Sysop({"league", "--help"}).out;
  EXPECT_THAT(help, HasSubstr("send|toss|show|status|history [--json]\n       [--month YYYY-MM]"));
  for (const std::vector<std::string>& offered :
       {std::vector<std::string>{"league", "show", "--json"},
        {"league", "show", "--month", Month(-1)},
        {"league", "show", "--month", Month(-1), "--json"},
        {"league", "status", "--json"},
        {"league", "history"},
        {"league", "history", "--json"}}) {
    const Outcome run = Sysop(offered);
    EXPECT_EQ(run.status, 0) << offered.back() << run.err;
  }
  // Options that do not fit the step, and a month numbered 13, are errors of usage and give status
  // 2, apart from the 1 of a step that ran and failed.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"league", "toss", "--json"},
        {"league", "status", "--month", Month()},
        {"league", "show", "--month", "2026-13"}})
    EXPECT_EQ(Sysop(refused).status, 2) << refused.back();

  const std::string kept = Sysop({"league", "show", "--month", Month(-1)}).out;
  EXPECT_THAT(kept, HasSubstr("League Fido Cup, " + Month(-1)));
  EXPECT_THAT(kept, HasSubstr("$4,000"));
  EXPECT_THAT(kept, Not(HasSubstr("Bo")));
  EXPECT_THAT(Sysop({"league", "show", "--month", "2001-01"}).out,
              HasSubstr("No league standings of 2001-01 are kept"));
  const std::string history = Sysop({"league", "history"}).out;
  // The figure before the name is the number of leaders in that month, two in both: Ann and Al,
  // then Hub Hal and Bo. The comparison of positions below checks that the older month comes
  // first.
  EXPECT_THAT(history, HasSubstr(Month(-1) + "        2  Ann"));
  EXPECT_THAT(history, HasSubstr(Month() + "        2  Hub Hal"));
  EXPECT_LT(history.find(Month(-1)), history.find(Month() + " "));
  EXPECT_THAT(Sysop({"league", "history", "--json"}).out,
              HasSubstr("{\"month\": \"" + Month(-1) +
                        "\", \"leaders\": 2, \"leader\": {\"rank\": 1, "
                        "\"name\": \"Ann\""));
  // At the hub the outer month and sequence stay null and 0 although packets have been taken. At a
  // member, as the end of this test shows, they tell which of the hub's standings it took last.
  EXPECT_THAT(
      Sysop({"league", "status", "--json"}).out,
      HasSubstr("{\"hub\": true, \"month\": null, \"sequence\": 0, \"members\": [{\"bbs\": 1"));

  // At a member: the hub's standings of each month it took.
  WriteFile("brixo.conf", kMemberConf);
  // Removing league/ drops the months kept as the hub, so what the member shows below can only
  // come from the two standings packets.
  fs::remove_all("league");
  lg::Packet standings =
      Standings(90, Month(-1), {{1, Month(-1), 5, 1, "Hub"}, {2, Month(-1), 6, 1, "Alpha"}});
  standings.players = {P("Old Leader", "5000", 2)};
  WriteFile("in/" + lg::PacketName(1, 90), lg::SignPacket(standings, kKey));
  // The packet object is used again for the next sequence and month. The two leaders have
  // different names, so a month shown in place of the other would be noticed.
  standings.sequence = 91;
  standings.month = Month();
  standings.players = {P("New Leader", "60", 1)};
  WriteFile("in/" + lg::PacketName(1, 91), lg::SignPacket(standings, kKey));
  EXPECT_THAT(Sysop({"league", "toss"}).out, HasSubstr("taken 2"));
  EXPECT_THAT(Sysop({"league", "show", "--month", Month(-1)}).out, HasSubstr("Old Leader"));
  EXPECT_THAT(Sysop({"league", "show"}).out, HasSubstr("New Leader"));
  EXPECT_THAT(Sysop({"league", "history"}).out, HasSubstr(Month(-1) + "        1  Old Leader"));
  EXPECT_THAT(Sysop({"league", "status", "--json"}).out,
              HasSubstr("{\"hub\": false, \"month\": \"" + Month() + "\", \"sequence\": 91"));
}

// Among equal money the lower BBS first, whichever packets this toss took.
TEST_F(LeagueHubTest, TiesGoToTheLowerBbsWhicheverPacketsATossTook) {
  // The hub's player is published first and the member's come with a later toss, so the order
  // cannot rest on a single batch. Ann stays before Al, as in their packet: within one BBS equal
  // amounts are not sorted by name.
  WritePlayers({Player("Hub Hal", "700", 1, "1000", sysop::PackedToday(Wall()))});
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  Deliver(Snapshot(10, {P("Ann", "700"), P("Al", "700")}));
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  EXPECT_THAT(Leaders(), ElementsAre("Hub Hal@1=700", "Ann@2=700", "Al@2=700"));
}

// It is the member's key file that is open to others, not the hub's own, and yet send stops as
// well as toss. The second half shows the difference from the nightly event: without a league an
// explicit toss complains, where the nightly steps stay silent.
TEST_F(LeagueHubTest, AKeyOthersMayReadStopsEveryStep) {
  ::chmod("2.key", 0644);
  for (const char* step : {"send", "toss"}) {
    const Outcome run = Sysop({"league", step});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("2.key: others may read or write it"));
  }
  WriteFile("brixo.conf", "log = x\n");
  EXPECT_THAT(Sysop({"league", "toss"}).err, HasSubstr("no league is set up"));
}

// Regional hubs. A door directory as regional hub 10, a member of the
// league's hub 1 (key up.key), with members 11 and 12; or as the league's
// hub 1 with member 2 and region 10, which holds 11-19.
constexpr const char* kUpKey = "0123456789abcdef-region-ten-up";
constexpr const char* kRegionalConf =
    "league.name = Fido Cup\nleague.bbs = 10\nleague.hub = 1\nleague.bbsname = Region Ten\n"
    "league.keyfile = up.key\nleague.inbound = in\nleague.outbound = up\n"
    "league.member = 11, Eleven, 11.key, box11\nleague.member = 12, Twelve, 12.key, box12\n";
// Region 10 is also a member, with the key the regional hub calls its own, up.key. The
// league.region line gives the numbers it may report besides its own. It must stay the last line,
// because a later test cuts it off by erasing from there to the end.
constexpr const char* kTopConf =
    "league.name = Fido Cup\nleague.bbs = 1\nleague.hub = 1\nleague.bbsname = Hub\n"
    "league.keyfile = hub.key\nleague.inbound = in\n"
    "league.member = 2, Alpha, 2.key, box2\nleague.member = 10, Region Ten, up.key, box10\n"
    "league.region = 10, 11-19\n";

// Every member gets a different key, so opening a box with MemberKey(11) also proves that the
// packet was signed for 11 and not for its neighbour. The text is long enough for the least key
// length.
std::string MemberKey(int bbs) {
  return "the secret of member " + std::to_string(bbs) + " and its hub";
}

// The packet of `kind` from `from` to `to`, of this month.
lg::Packet Made(lg::Kind kind, int from, int to, uint64_t sequence, std::vector<lg::Player> players,
                std::vector<lg::Member> members = {}) {
  lg::Packet p;
  p.kind = kind;
  p.league = "Fido Cup";
  p.from = from;
  p.to = to;
  p.sequence = sequence;
  p.month = Month();
  p.players = std::move(players);
  p.members = std::move(members);
  return p;
}

// The time is a constant because the tests that use it compare numbers, names and sequences. Only
// the month follows the clock, so that the line belongs to the present standings.
lg::Member Line(int bbs, uint64_t sequence, std::string name) {
  return {bbs, Month(), sequence, 1798155001, std::move(name)};
}

class LeagueRegionTest : public SysopTest {
 protected:
  void SetUp() override {
    SysopTest::SetUp();
    for (const char* dir : {"in", "up", "box2", "box10", "box11", "box12"})
      fs::create_directories(dir);
    // The keys of both roles are written for every test. A test changes from the regional hub to
    // the league's hub by rewriting brixo.conf alone.
    for (const auto& [file, key] : {std::pair{"up.key", std::string(kUpKey)},
                                    {"hub.key", std::string(kHubKey)},
                                    {"2.key", std::string(kKey)},
                                    {"11.key", MemberKey(11)},
                                    {"12.key", MemberKey(12)}}) {
      WriteFile(file, key);
      ::chmod(file, 0600);
    }
    WriteFile("brixo.conf", kRegionalConf);
  }
  static void Deliver(const lg::Packet& p, const std::string& key) {
    WriteFile("in/" + lg::PacketName(p.from, p.sequence), lg::SignPacket(p, key));
  }
  // The newest packet in a box, opened with `key`.
  static lg::Packet Newest(const std::string& box, const std::string& key) {
    // The last entry in name order is taken as the newest, which holds as long as the sequences in
    // one box have equally many digits. An empty box or a packet that does not open is reported
    // and gives an empty packet, so the caller's comparisons fail without a crash.
    const auto names = Entries(box);
    EXPECT_FALSE(names.empty()) << box;
    if (names.empty())
      return {};
    auto packet = lg::OpenPacket(ReadFile(box + "/" + names.back()), key);
    EXPECT_TRUE(packet) << box << ": " << (packet ? "" : packet.error());
    return std::move(packet).value_or(lg::Packet{});
  }
  static std::vector<std::string> Rows(const lg::Packet& p) {
    std::vector<std::string> rows;
    for (const lg::Player& player : p.players)
      rows.push_back(player.name + "@" + std::to_string(player.bbs) + "=" + player.money);
    return rows;
  }
  static std::vector<int> Numbers(const lg::Packet& p) {
    std::vector<int> numbers;
    for (const lg::Member& m : p.members)
      numbers.push_back(m.bbs);
    return numbers;
  }
  // The toss killed at each of its file calls in turn after `prepare`:
  // each time the next toss runs clean and empties the inbound directory,
  // and `check` looks at what was published.
  template <typename Prepare, typename Check>
  static int KillEachToss(Prepare&& prepare, Check&& check) {
    // Unlike the hub's own kill test above, the checks also run when the toss ended by itself, so
    // the undisturbed result is held to the same standard. The inbound directory must be empty in
    // both cases, which also means that nothing was set aside.
    return KillEach(
        prepare,
        [] {
          return Sysop({"league", "toss"}).status;
        },
        [&](int status) {
          if (WIFSIGNALED(status)) {
            const Outcome again = Sysop({"league", "toss"});
            EXPECT_EQ(again.status, 0) << again.err;
          }
          EXPECT_THAT(Entries("in"), ElementsAre());
          check();
        });
  }
  // The league's standings for region 10, as the top hub sends them.
  static lg::Packet League(uint64_t sequence) {
    // BBS 20 and 21 belong to another region, and Bea at 21 leads. Her row and their lines can
    // reach region 10 only from above, so they show whether a member got the league's standings or
    // just the region's.
    return Made(lg::Kind::kStandings, 1, 10, sequence,
                {P("Bea", "2000", 21), P("Ann", "900", 11), P("Rita", "500", 10)},
                {Line(1, 5, "Hub"), Line(10, 6, "Region Ten"), Line(11, 7, "Eleven"),
                 Line(12, 8, "Twelve"), Line(20, 9, "Region Twenty"), Line(21, 10, "Beta")});
  }
};

TEST_F(LeagueRegionTest, ARegionalHubSendsItsRegionUpAndTheLeaguesStandingsDown) {
  WritePlayers({Player("Rita", "500", 1, "1000", sysop::PackedToday(Wall()))});
  ASSERT_EQ(Sysop({"league", "send"}).status, 0);
  Deliver(Made(lg::Kind::kSnapshot, 11, 10, 20, {P("Ann", "900", 11)}), MemberKey(11));
  // Zed has no money and appears in none of the lists below: players with 0 are not counted among
  // the leaders.
  Deliver(Made(lg::Kind::kSnapshot, 12, 10, 30, {P("Bo", "300", 12), P("Zed", "0", 12)}),
          MemberKey(12));
  const Outcome first = Sysop({"league", "toss"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("taken 2, old 0, bad 0"));
  // Up: the region's leaders, each with his BBS, and its BBSes' lines, as
  // version 1.1, signed with the key it shares with the league's hub.
  ASSERT_EQ(Entries("up").size(), 1u);
  EXPECT_TRUE(ReadFile("up/" + Entries("up")[0]).starts_with("BRIXO-LEAGUE 1.1\nkind region\n"));
  const lg::Packet up = Newest("up", kUpKey);
  EXPECT_EQ(up.kind, lg::Kind::kRegion);
  EXPECT_EQ(up.from, 10);
  EXPECT_EQ(up.to, 1);
  EXPECT_THAT(Rows(up), ElementsAre("Ann@11=900", "Rita@10=500", "Bo@12=300"));
  EXPECT_THAT(Numbers(up), ElementsAre(10, 11, 12));
  // The region's packet tells the sequence of the snapshot it last took from each BBS. Entry 1 is
  // BBS 11, whose snapshot above was number 20.
  EXPECT_EQ(up.members[1].sequence, 20u);
  // Down, before the league's standings came: the region's, to each member
  // under its own key, as version 1 (what a 1.0 member reads).
  for (const int member : {11, 12}) {
    const std::string box = "box" + std::to_string(member);
    EXPECT_TRUE(ReadFile(box + "/" + Entries(box)[0]).starts_with("BRIXO-LEAGUE 1\n"));
    const lg::Packet down = Newest(box, MemberKey(member));
    EXPECT_EQ(down.kind, lg::Kind::kStandings);
    EXPECT_EQ(down.from, 10);
    EXPECT_EQ(down.to, member);
    EXPECT_THAT(Rows(down), ElementsAre("Ann@11=900", "Rita@10=500", "Bo@12=300"));
  }
  // The mailer took the region up; nothing new, nothing sent again.
  fs::remove_all("up");
  fs::create_directories("up");
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  EXPECT_THAT(Entries("up"), ElementsAre());

  // The league's standings come down: every member gets them, signed with
  // its own key, under the regional hub's number and sequence.
  Deliver(League(500), kUpKey);
  const Outcome relay = Sysop({"league", "toss"});
  ASSERT_EQ(relay.status, 0) << relay.err;
  EXPECT_THAT(relay.out, HasSubstr("taken 1"));
  EXPECT_THAT(Entries("up"), ElementsAre());
  for (const int member : {11, 12}) {
    const std::string box = "box" + std::to_string(member);
    ASSERT_EQ(Entries(box).size(), 2u);
    EXPECT_TRUE(ReadFile(box + "/" + Entries(box)[1]).starts_with("BRIXO-LEAGUE 1\n"));
    const lg::Packet down = Newest(box, MemberKey(member));
    EXPECT_EQ(down.from, 10);
    EXPECT_EQ(down.to, member);
    // The league's hub numbered its standings 500, which is of no use to the members, who compare
    // sequences from their own hub. The relay must go out above the earlier regional packet, or
    // they would treat it as old.
    EXPECT_GT(down.sequence, up.sequence);
    EXPECT_THAT(Rows(down), ElementsAre("Bea@21=2000", "Ann@11=900", "Rita@10=500"));
    EXPECT_THAT(Numbers(down), ElementsAre(1, 10, 11, 12, 20, 21));
    EXPECT_EQ(lg::BbsName(down, 21), "Beta");
  }
  // The door's standings are the league's, as the hub sent them.
  EXPECT_EQ(ReadFile("league/standings"), lg::SignPacket(League(500), kUpKey));
  EXPECT_THAT(Sysop({"league", "show"}).out, HasSubstr("21 Beta"));
  // Nothing new: nothing relayed again. A member's new snapshot goes up,
  // and the members wait for the league's next standings.
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  EXPECT_EQ(Entries("box11").size(), 2u);
  // A change inside the region goes up at once, while the members' boxes stay at two packets. Once
  // the league's standings have come, a region's own list no longer replaces them below.
  Deliver(Made(lg::Kind::kSnapshot, 12, 10, 40, {P("Bo", "3000", 12)}), MemberKey(12));
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  EXPECT_THAT(Rows(Newest("up", kUpKey)), ElementsAre("Bo@12=3000", "Ann@11=900", "Rita@10=500"));
  EXPECT_EQ(Entries("box11").size(), 2u);

  const std::string status = Sysop({"league", "status"}).out;
  EXPECT_THAT(status, HasSubstr("regional hub 10 under hub 1"));
  EXPECT_THAT(status, HasSubstr("Up to hub 1: the region of " + Month() + " as sequence " +
                                std::to_string(Newest("up", kUpKey).sequence)));
  EXPECT_THAT(status, HasSubstr("Down from hub 1: the league's standings of " + Month() +
                                " as sequence 500"));
  EXPECT_THAT(Sysop({"league", "status", "--json"}).out,
              HasSubstr("\"tier\": \"regional\", \"up\": {\"month\": \"" + Month()));

  // A member of the region takes what the regional hub relayed.
  const std::string relayed = "box11/" + Entries("box11").back();
  const std::string name = Entries("box11").back();
  // The directory now becomes BBS 11, with the regional hub as its hub. It shares 11.key with that
  // hub and needs no key of the league's hub to read standings that started there.
  WriteFile("brixo.conf",
            "league.name = Fido Cup\nleague.bbs = 11\nleague.hub = 10\n"
            "league.keyfile = 11.key\nleague.inbound = in11\nleague.outbound = out11\n");
  fs::create_directories("in11");
  fs::create_directories("out11");
  fs::remove_all("league");
  fs::rename(relayed, "in11/" + name);
  const Outcome member = Sysop({"league", "toss"});
  EXPECT_EQ(member.status, 0) << member.err;
  EXPECT_THAT(Sysop({"league", "show"}).out, HasSubstr("Bea"));
}

TEST_F(LeagueRegionTest, TheTopHubTakesRegionsAndRefusesANumberOutsideOne) {
  WriteFile("brixo.conf", kTopConf);
  // The member lines are made to disagree on purpose. For sequence 20 the line for BBS 10 says 18,
  // BBS 11 is listed with 19 and again with 3, and BBS 12 has sent nothing yet and has 0.
  const auto region = [](uint64_t sequence, std::vector<lg::Player> players) {
    return Made(lg::Kind::kRegion, 10, 1, sequence, std::move(players),
                {Line(10, sequence - 2, "Region Ten"), Line(11, sequence - 1, "Eleven"),
                 Line(12, 0, "Twelve"), Line(11, 3, "Eleven again")});
  };
  Deliver(region(20, {P("Ann", "900", 11), P("Rita", "500", 10)}), kUpKey);
  Deliver(Made(lg::Kind::kSnapshot, 2, 1, 30, {P("Al", "700", 2)}), kKey);
  // Ann's row would be acceptable, but Eve's BBS 25 is outside 11-19 and the whole packet is
  // refused. The next two are properly signed and have the wrong kind for their sender: a region
  // may not send a snapshot, nor an ordinary member a region packet.
  Deliver(region(40, {P("Ann", "900", 11), P("Eve", "99999", 25)}), kUpKey);
  Deliver(Made(lg::Kind::kSnapshot, 10, 1, 41, {P("Sly", "5", 10)}), kUpKey);
  Deliver(Made(lg::Kind::kRegion, 2, 1, 42, {P("Sly", "5", 2)}), kKey);
  const Outcome run = Sysop({"league", "toss"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.out, HasSubstr("taken 2, old 0, bad 3"));
  const std::string log = ReadFile("league/log");
  EXPECT_THAT(log, HasSubstr(lg::PacketName(10, 40) +
                             ": moved to bad/: BBS 25 is outside region 10's numbers"));
  EXPECT_THAT(log, HasSubstr(lg::PacketName(10, 41) +
                             ": moved to bad/: a snapshot, where a region packet is taken"));
  EXPECT_THAT(log, HasSubstr(lg::PacketName(2, 42) +
                             ": moved to bad/: a region packet, where a snapshot is taken"));
  const auto standings = lg::ReadStandings();
  ASSERT_TRUE(standings);
  EXPECT_THAT(Rows(*standings), ElementsAre("Ann@11=900", "Al@2=700", "Rita@10=500"));
  // Every BBS once: the hub, its members, a region's BBSes after it (a
  // line the region's packet repeats, once).
  EXPECT_THAT(Numbers(*standings), ElementsAre(1, 2, 10, 11, 12));
  // For the region itself the sequence is that of the packet taken, 20, and not the 18 its own
  // line claimed. For BBS 11 the first line stands, 20 - 1 = 19, and the repeated one with 3 is
  // dropped.
  EXPECT_EQ(standings->members[2].sequence, 20u);
  EXPECT_EQ(standings->members[3].sequence, 19u);
  EXPECT_THAT(Rows(Newest("box10", kUpKey)), ElementsAre("Ann@11=900", "Al@2=700", "Rita@10=500"));

  // The region's packet missing at the next toss: its last one stands. A
  // newer one replaces it, nothing counted twice.
  Deliver(Made(lg::Kind::kSnapshot, 2, 1, 50, {P("Al", "800", 2)}), kKey);
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  EXPECT_THAT(Rows(*lg::ReadStandings()), ElementsAre("Ann@11=900", "Al@2=800", "Rita@10=500"));
  Deliver(region(60, {P("Ann", "950", 11)}), kUpKey);
  ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
  // Rita is not in packet 60 and so leaves the standings. A region's packet replaces that region's
  // last one as a whole, just as a member's snapshot does.
  EXPECT_THAT(Rows(*lg::ReadStandings()), ElementsAre("Ann@11=950", "Al@2=800"));

  const std::string status = Sysop({"league", "status"}).out;
  EXPECT_THAT(status, HasSubstr("Via"));
  // The regular expression must match the whole line, so the 10 at its end is the last column,
  // "Via": BBS 11 reached the league through region 10.
  EXPECT_THAT(Lines(status), testing::Contains(testing::MatchesRegex("   11  Eleven .* 10")));
  EXPECT_THAT(Sysop({"league", "status", "--json"}).out, HasSubstr("\"via\": 10}"));
}

TEST_F(LeagueRegionTest, ARegionsNumbersAreHeldOnceAndItMustBeAMember) {
  // Each number may have one source only. The range 1-9 takes in the hub's 1, 2-9 takes in member
  // 2, and 11-19 overlaps 15-25 from 15 to 19. Any of these would let two senders report for the
  // same BBS. A conflict between two lines is laid to the second one.
  const struct {
    const char* lines;
    const char* refused;
  } cases[] = {
      {"league.region = 3, 30-39\n", "league.region 3 has no league.member line"},
      {"league.region = 10, 1-9\n", "league.region 10 holds the hub's number"},
      {"league.region = 10, 2-9\n", "league.region 10 holds member 2's number"},
      {"league.region = 10, 11-19\nleague.region = 2, 15-25\n",
       "league.region 2 holds numbers of league.region 10"},
      {"league.region = 10, 11-19\nleague.region = 10, 20-29\n", "league.region 10 is named twice"},
  };
  std::string members = kTopConf;
  // Erases the region line of the top hub's configuration up to its end, so that each case adds
  // its own and is judged by that alone.
  members.erase(members.find("league.region"));
  for (const auto& c : cases) {
    WriteFile("brixo.conf", members + c.lines);
    const Outcome run = Sysop({"league", "toss"});
    EXPECT_EQ(run.status, 1) << c.lines;
    EXPECT_THAT(run.err, HasSubstr(c.refused)) << c.lines;
  }
  WriteFile("brixo.conf", std::string(kRegionalConf) + "league.region = 11, 11-19\n");
  EXPECT_THAT(Sysop({"league", "toss"}).err, HasSubstr("league.region is for the league's hub"));
}

// The regional hub's toss killed at each of its file calls in turn, with
// members' snapshots and the league's standings waiting: the next toss sends
// the region up and the league's standings down, every time.
TEST_F(LeagueRegionTest, AKilledRegionalTossIsPublishedByTheNextOne) {
  const uint16_t today = sysop::PackedToday(Wall());
  const auto temporaries = [] {
    std::vector<std::string> found;
    for (const char* dir : {"in", "up", "box11", "box12", "league"})
      for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename().string().starts_with('.'))
          found.push_back(entry.path().string());
    return found;
  };
  const int calls = KillEachToss(
      [&] {
        for (const char* dir : {"league", "in", "up", "box11", "box12"}) {
          fs::remove_all(dir);
          fs::create_directories(dir);
        }
        WritePlayers({Player("Rita", "500", 1, "1000", today)});
        ASSERT_EQ(Sysop({"league", "send"}).status, 0);
        Deliver(Made(lg::Kind::kSnapshot, 11, 10, 20, {P("Ann", "300", 11)}), MemberKey(11));
        // This toss publishes Ann with 300 first, so both the region's packet and the boxes hold
        // older figures when the kill comes. Left as they were, they would fail the checks below.
        ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
        Deliver(Made(lg::Kind::kSnapshot, 11, 10, 21, {P("Ann", "900", 11)}), MemberKey(11));
        Deliver(Made(lg::Kind::kSnapshot, 12, 10, 30, {P("Bo", "300", 12)}), MemberKey(12));
        Deliver(League(500), kUpKey);
      },
      [&] {
        EXPECT_THAT(temporaries(), ElementsAre());
        EXPECT_THAT(Rows(Newest("up", kUpKey)),
                    ElementsAre("Ann@11=900", "Rita@10=500", "Bo@12=300"));
        // The members must end with the league's standings, not the region's list. The order in
        // which the interrupted toss and the next one took the three waiting packets must not
        // matter.
        for (const int member : {11, 12}) {
          const lg::Packet down = Newest("box" + std::to_string(member), MemberKey(member));
          EXPECT_THAT(Rows(down), ElementsAre("Bea@21=2000", "Ann@11=900", "Rita@10=500"));
        }
        EXPECT_EQ(ReadFile("league/standings"), lg::SignPacket(League(500), kUpKey));
      });
  EXPECT_GT(calls, 8);
}

// The league's hub's toss of a region's packet and a member's snapshot,
// killed at each of its file calls in turn: the next toss publishes both.
TEST_F(LeagueRegionTest, AKilledTossOfARegionAtTheTopHubIsPublishedByTheNextOne) {
  // Set once, outside the preparation, since the rounds clear the directories and leave the
  // configuration alone.
  WriteFile("brixo.conf", kTopConf);
  const int calls = KillEachToss(
      [&] {
        for (const char* dir : {"league", "in", "box2", "box10"}) {
          fs::remove_all(dir);
          fs::create_directories(dir);
        }
        Deliver(Made(lg::Kind::kRegion, 10, 1, 20, {P("Ann", "300", 11)}, {Line(11, 5, "Eleven")}),
                kUpKey);
        // The region's first packet is taken and published in full, so the killed toss has an
        // older one to replace. A recovery that fell back to it would show Ann with 300 and no
        // Rita.
        ASSERT_EQ(Sysop({"league", "toss"}).status, 0);
        Deliver(Made(lg::Kind::kRegion, 10, 1, 21, {P("Ann", "900", 11), P("Rita", "500", 10)},
                     {Line(10, 6, "Region Ten"), Line(11, 7, "Eleven")}),
                kUpKey);
        Deliver(Made(lg::Kind::kSnapshot, 2, 1, 30, {P("Al", "700", 2)}), kKey);
      },
      [&] {
        const auto standings = lg::ReadStandings();
        ASSERT_TRUE(standings);
        EXPECT_THAT(Rows(*standings), ElementsAre("Ann@11=900", "Al@2=700", "Rita@10=500"));
        EXPECT_THAT(Numbers(*standings), ElementsAre(1, 2, 10, 11));
        // The two boxes are opened with different keys but must carry the same sequence and rows
        // as the hub's own file. This rules out a toss that published to one member and forgot the
        // other after the kill.
        for (const auto& [box, key] : {std::pair{"box2", kKey}, {"box10", kUpKey}}) {
          const lg::Packet sent = Newest(box, key);
          EXPECT_EQ(sent.sequence, standings->sequence) << box;
          EXPECT_THAT(Rows(sent), ElementsAre("Ann@11=900", "Al@2=700", "Rita@10=500")) << box;
          for (const std::string& name : Entries(box))
            EXPECT_FALSE(name.starts_with('.')) << box << "/" << name;
        }
      });
  EXPECT_GT(calls, 6);
}

}  // namespace
}  // namespace brixo::test
