// What the sysop set for a program outside its command line: the door
// directory's brixo.conf, each of its keys overridden by its environment
// variable. Read once at the program's start and passed down: no layer below
// the entry reads the file or the environment.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brixo {

// The configuration file, in the door directory (the working directory).
inline constexpr const char* kConfFile = "brixo.conf";
// The most of it that is read, whole and a line: anything larger is no
// configuration, and is not to fill the memory.
inline constexpr size_t kConfMostBytes = 64 * 1024;
inline constexpr size_t kConfMostLine = 1024;

// A BBS of the league as the hub knows it: one league.member line.
struct LeagueMember {
  int bbs = 0;
  std::string name;
  std::string keyfile;
  std::string outbound;
};

// At the top hub: a member that is a regional hub, and the BBS numbers its
// members hold (one league.region line), so the standings name every BBS once.
struct LeagueRegion {
  int bbs = 0;
  std::vector<std::pair<int, int>> ranges;  // first, last (inclusive)
  bool Holds(int number) const {
    for (const auto& [first, last] : ranges)
      if (number >= first && number <= last)
        return true;
    return false;
  }
};

// The league.* keys; no league without league.name.
struct LeagueSettings {
  std::string name;
  int bbs = 0;  // this BBS's number, 1-9999; 0: not set
  int hub = 0;
  std::string bbs_name;  // league.bbsname: this BBS's name, which the hub tells the league
  std::string keyfile;
  std::string outbound;
  std::string inbound;
  std::vector<LeagueMember> members;  // at the hub
  std::vector<LeagueRegion> regions;  // at the top hub: which members are regional hubs
  bool Configured() const { return !name.empty(); }
};

// game.hangup: how a visit cut short (a hang-up, a time-out, the day's time
// running out) is saved. kKeep: as the game always has, a dropped line never
// costing the caller his day; kCount: as a quit, for a tournament.
enum class HangupRule { kKeep, kCount };

// log.syslog: when texts for the sysop also go to the system journal.
//   kAuto    those that cannot reach him on standard error (the default);
//   kAlways  every one;  kNever  none.
enum class SyslogUse { kAuto, kAlways, kNever };

struct Settings {
  // line, BRIXO_LINE: the caller's line ("", "stdio", "fd:N", "telnet:N" or a device).
  std::string line;
  // console, BRIXO_CONSOLE: the terminal device for the local screen when
  // the caller has standard input and output; empty for none.
  std::string console;
  // log, BRIXO_LOG: the visit log's path, a relative one in the door
  // directory; empty: no log.
  std::string log_path;
  SyslogUse syslog = SyslogUse::kAuto;
  // BRIXO_SYSLOG_SOCKET, for tests only: the datagram socket journal lines
  // are sent to in place of syslog(3)'s.
  std::string syslog_socket;
  // charset, BRIXO_CHARSET as given; unset: the default. A value from the
  // file is always one ParseCharset knows: the file's reader refused others.
  std::optional<std::string> charset;
  // game.hangup (the file alone sets it: every node plays by one rule).
  HangupRule hangup = HangupRule::kKeep;
  // The nightly event and its bulletins (the file alone sets them):
  // bulletin.ansi, bulletin.text, bulletin.html: where `brixo-sysop nightly`
  // writes each score bulletin, a relative path in the door directory; empty:
  // that kind is not made. bbs.name: the BBS's name, for the HTML bulletin.
  std::string bulletin_ansi;
  std::string bulletin_text;
  std::string bulletin_html;
  std::string bbs_name;
  // TMPDIR: where temporary files go when the door directory cannot take them.
  std::string temp_dir;
  // BRIXO_DATA_DIR, for a build tree and tests only: where `brixo-sysop init`
  // takes the shipped files from; empty: where the install put them.
  std::string data_dir;
  // league.*: the file alone sets them.
  LeagueSettings league;
  // What the file held that was not taken, one line each, naming the file
  // and the line ("brixo.conf line 3: unknown key 'foo'"), for the program
  // to report on standard error. The defaults stand for what was refused.
  std::vector<std::string> problems;
};

// The settings from `conf_path` (a missing file is no problem) and the
// environment. An environment variable that is set wins over the file's
// key even when it is empty: BRIXO_LOG= turns the file's log off.
// A file larger than kConfMostBytes is refused whole, a line longer than
// kConfMostLine is passed over; a symbolic link or anything but a regular
// file is refused; so is a file ConfDistrust refuses.
Settings ReadSettings(std::string_view conf_path = kConfFile);

// Why the configuration file `path`, owned by `owner` with `mode`, in a
// directory owned by `dir_owner`, is not to be taken by a program running as
// `user`, or "" when it is. Root, and a user other than the directory's
// owner, take only a file that is theirs, root's or the directory owner's
// and that neither group nor others may write: a group member who may put
// files in the door directory is not to set what they run.
std::string ConfDistrust(uid_t owner, mode_t mode, uid_t dir_owner, uid_t user,
                         std::string_view path);

}  // namespace brixo
