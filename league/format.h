// The league's packets and the standings file the door reads: one text
// format (docs/LEAGUE.md), written and read by the same code. Nothing here
// authenticates: the sender's MAC is checked by league/packet.h before
// ParseBody sees a packet that came from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/expected.h"

namespace brixo::league {

inline constexpr int kFormatVersion = 1;
// The minor version that brought the region packet. A writer puts the
// lowest version holding what it writes in the header: snapshots and
// standings stay version 1, byte for byte what a 1.0 reader takes.
inline constexpr int kRegionMinor = 1;
// Bounds a hostile file cannot pass: the whole packet, its lines and counts.
inline constexpr size_t kMaxPacketBytes = 4u << 20;
inline constexpr size_t kMaxLine = 512;
inline constexpr size_t kMaxPlayers = 65536;
inline constexpr size_t kMaxMembers = 10000;
inline constexpr size_t kMaxText = 40;  // a player's, a BBS's or the league's name, in bytes
// How many of the league's leaders the hub's standings carry.
inline constexpr size_t kTopPlayers = 100;
// The last line: the tag, 64 hex digits of HMAC-SHA-256 over every byte before it, LF.
inline constexpr std::string_view kMacTag = "hmac-sha256 ";
// In the door directory, written by brixo-sysop, read by the door.
inline constexpr const char* kStandingsFile = "league/standings";

enum class Kind {
  kSnapshot,   // a BBS's own players of one month, to the hub
  kStandings,  // the league's leaders and its members, from the hub
  kRegion,     // a regional hub's leaders and members, up to the league's hub (version 1.1)
};

struct Player {
  int bbs = 0;
  std::string name;  // CP437 as the player file holds it
  std::string money;
  std::string best;
  int plays = 0;
};

// A member BBS as the hub last heard of it.
struct Member {
  int bbs = 0;
  std::string month;      // of its last packet; empty: none yet
  uint64_t sequence = 0;  // of its last packet
  int64_t taken = 0;      // when the hub took it (the hub's clock, Unix seconds)
  std::string name;
};

struct Packet {
  Kind kind = Kind::kSnapshot;
  std::string league;
  int from = 0;
  int to = 0;
  uint64_t sequence = 0;
  std::string month;            // YYYY-MM of the sender's tournament
  std::vector<Member> members;  // standings and region only
  std::vector<Player> players;  // richest first in standings and region
};

// Every line of the packet but the MAC's.
std::string EncodeBody(const Packet& packet);
// The body of `bytes` and the MAC's hex digits, when the last line is the
// MAC's and nothing follows it.
struct Split {
  std::string_view body;
  std::string_view mac_hex;
};
std::optional<Split> SplitMac(std::string_view bytes);
// The packet the body holds, or the reason it holds none.
Expected<Packet, std::string> ParseBody(std::string_view body);

// "brixo-league-2-1766620800.bxl": the name of sender 2's packet of that
// sequence. What has no such name is no league packet and is left alone.
std::string PacketName(int from, uint64_t sequence);
struct NameParts {
  int from = 0;
  uint64_t sequence = 0;
};
std::optional<NameParts> ParsePacketName(std::string_view name);

bool IsMonthText(std::string_view text);  // YYYY-MM, 1970-01 to 9999-12

// An amount as packets carry it: the game's own form, as its arithmetic
// writes it ("0", "1520.5", never "05", ".5", "5." or "0.50"): no leading
// zero, at most 25 digits before the point, one or two after it, the last
// not 0. One spelling per value, so every reader compares and shows alike.
bool IsCanonicalAmount(std::string_view text);
// That form of an amount the player file holds, read as the game reads it
// (leading zeros dropped, decimals after the second cut); nothing for one
// the game cannot read.
std::optional<std::string> CanonicalAmount(std::string_view stored);

// A name in a line: bytes 0-32, '%' and 127 as %XX, so that a line ends
// where it seems to and a name keeps every byte.
std::string EscapeText(std::string_view text);
std::optional<std::string> UnescapeText(std::string_view text);

// At the league's hub, a region's packet may name only the region itself
// and the BBS numbers its league.region line gives it (first, last): the
// reason it is refused ("BBS 25 is outside region 10's numbers"), or nothing.
Expected<void, std::string> OutsideRegion(const Packet& region,
                                          const std::vector<std::pair<int, int>>& held);

// The standings file (a hub's standings packet; its MAC is not checked, the
// file is this BBS's own), read with the same bounds; nothing when it is
// missing or cannot be read whole.
std::optional<Packet> ReadStandings(const std::string& path = kStandingsFile);
// The name of BBS `bbs` in the standings' members; empty when none.
std::string BbsName(const Packet& standings, int bbs);

}  // namespace brixo::league
