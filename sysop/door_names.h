// Every name the door or brixo-sysop opens, makes, renames or removes in a
// door directory. The directory is group-writable: any node user may put a
// link, a FIFO, a directory or a hard link at any of these names, and the
// programs must then write nothing outside it (tests/trust/test_trust.py
// plants each of them at each name). A new file the programs open gets its
// entry here, and so its attack in the test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "league/format.h"
#include "platform/settings.h"
#include "players/core/month_standings.h"
#include "players/core/record.h"
#include "players/core/save_journal.h"
#include "players/core/side_files.h"
#include "players/core/visit_note.h"
#include "sysop/backups.h"
#include "sysop/playerfile.h"

namespace brixo {

struct DoorName {
  std::string name;  // relative to the door directory; a directory ends in '/'
  std::string what;
};

// The league as the README's example sets it up at the hub, its boxes kept
// in the door directory: the hub is BBS 1, its one member BBS 2.
inline constexpr int kExampleHub = 1;
inline constexpr int kExampleMember = 2;
inline constexpr const char* kExampleLeagueKey = "league.key";
inline constexpr const char* kExampleMemberKey = "keys/2.key";
inline constexpr const char* kExampleInbound = "inb/";
inline constexpr const char* kExampleOutbound = "league-2/";

// The names for a door directory whose tournament month (BRIXO.DAT) is
// `month` ("2027-01"), the standings of that month kept by its reset, and
// whose league's next sequence number is `sequence` (league/sequence holds
// the one before): the hub's own packet takes `sequence`, the standings it
// then sends `sequence` + 1. Temporaries made by mkostemp are given with
// their template's "XXXXXX": such a name is one a killed run may have left.
inline std::vector<DoorName> DoorDirectoryNames(std::string_view month, uint64_t sequence) {
  const std::string player = kPlayerFile;
  const std::string month_file = kGameDataFile;
  const std::string backup = sysop::kBackupFile;
  const std::string standings = [&] {
    const std::string path = StandingsFileName(ParseMonth(month).value_or(Month{2000, 1}));
    return path.substr(path.rfind('/') + 1);
  }();
  // The crash-safe rewrite's temporary, and the whole-file writer's.
  const auto rewrite_temp = [](const std::string& name) { return name + ".tmp"; };
  const auto whole_temp = [](const std::string& name) { return name + ".brixo-XXXXXX"; };

  std::vector<DoorName> names = {
      {player, "the player file"},
      {rewrite_temp(player), "the player file's rewrite"},
      {month_file, "the month file"},
      {rewrite_temp(month_file), "the month file's rewrite"},
      {kMarksFile, "the marks of the records in use"},
      {kVisitsFile, "who is on each marked record, and since when"},
      {kJournalFile, "the saves that could not have the player file's lock"},
      {backup, "the player file's newest generation"},
      {whole_temp(backup), "the newest generation while it is written"},
      {sysop::kBackupNotesFile, "which command made each generation"},
      {whole_temp(sysop::kBackupNotesFile), "those notes while they are written"},
      {standings, "the month's standings, kept by its reset"},
      {rewrite_temp(standings), "the month's standings while they are written"},
      {kConfFile, "the settings"},
      {"brixo-sort-XXXXXX", "a run of the external sort"},
  };
  for (int n = 1; n < sysop::kGenerations; ++n)
    names.push_back({backup + "." + std::to_string(n), "an older generation"});
  // The shipped screens and document the door shows, and the start script
  // the BBS runs, all made by init.
  for (const char* shipped : {"brixoin.ans", "brixoin.asc", "brplayer.doc", "brixo-start.sh"}) {
    names.push_back({shipped, "made by init"});
    names.push_back({whole_temp(shipped), "made by init, while it is written"});
  }
  // The visit log and the bulletins as the shipped brixo.conf names them.
  names.push_back({"brixo.log", "the visit log (log)"});
  for (const char* bulletin : {"brixo.ans", "brixo.asc", "brixo.html"}) {
    names.push_back({bulletin, "a bulletin (bulletin.*, bulletin -o)"});
    names.push_back({whole_temp(bulletin), "a bulletin while it is written"});
  }

  // The league: its directory (that of its standings), the hub's files in
  // it, the slot of the hub's own packet, the keys and the boxes.
  const std::string standings_file = league::kStandingsFile;
  const std::string league = standings_file.substr(0, standings_file.rfind('/') + 1);
  const std::string months = league + "months/";
  const std::string slot = months + std::string(month) + "/";
  const std::string own = league::PacketName(kExampleHub, sequence);
  const std::string sent = league::PacketName(kExampleHub, sequence + 1);
  const std::string taken = league::PacketName(kExampleMember, 1);
  const std::string keys = kExampleMemberKey;
  const std::string bad = std::string(kExampleInbound) + "bad/";
  const std::vector<DoorName> league_names = {
      {league, "the league's directory"},
      {league + "lock", "held while a send or toss runs"},
      {league + "log", "the league's log"},
      {league + "sequence", "the last sequence number"},
      {league + ".sequence", "the sequence number while it is written"},
      {standings_file, "the league's standings"},
      {league + ".standings", "the league's standings while they are written"},
      {league + "region", "at a regional hub, the last region packet sent up"},
      {league + ".region", "that region packet while it is written"},
      {months, "the packets taken, by month"},
      {slot, "the month's packets"},
      {slot + own, "the hub's own packet, taken"},
      {slot + "." + own, "the hub's own packet while it is written"},
      {kExampleLeagueKey, "the hub's key (league.keyfile)"},
      {keys.substr(0, keys.rfind('/') + 1), "the members' keys"},
      {keys, "the member's key (league.member)"},
      {kExampleInbound, "the mailer's inbound box (league.inbound)"},
      {kExampleInbound + taken, "a member's packet in the inbound box"},
      {bad, "packets that failed a check"},
      {bad + taken, "a packet moved aside"},
      {kExampleOutbound, "the member's outbound box (league.member)"},
      {kExampleOutbound + sent, "the standings sent to the member"},
      {kExampleOutbound + ("." + sent), "the standings sent while they are written"},
  };
  names.insert(names.end(), league_names.begin(), league_names.end());
  return names;
}

}  // namespace brixo
