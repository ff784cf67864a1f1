#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/cp437.h"
#include "platform/line_factory.h"
#include "platform/posix/fd.h"
#include "platform/posix/io.h"

namespace brixo {
namespace {

// One key of brixo.conf, the one place a setting is added: its name, the
// environment variable that overrides it, what the file may hold for it and
// where it goes.
struct Key {
  std::string_view name;
  const char* variable = nullptr;  // none: the file alone sets it
  // Whether a value from the file is taken; nullptr: any value is. A refused
  // one is reported with what is taken, and the default (a value `valid`
  // takes) is set in its place.
  bool (*valid)(std::string_view value) = nullptr;
  const char* expected = nullptr;
  const char* fallback = nullptr;
  void (*set)(Settings& s, std::string value);
};

std::string_view Trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos)
    return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

bool KnownCharset(std::string_view value) {
  return ParseCharset(std::string(value).c_str()).has_value();
}

// A BBS's number in a league: 1 to 9999, digits only.
int BbsNumber(std::string_view text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != text.npos)
    return 0;
  return std::stoi(std::string(text));
}
bool ValidBbs(std::string_view value) {
  return BbsNumber(value) != 0;
}

// "NUMBER, BBS NAME, KEYFILE, OUTBOUND-DIR"; nothing for anything else.
std::optional<LeagueMember> ParseMember(std::string_view value) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t comma = value.find(',');
    parts.push_back(Trim(value.substr(0, comma)));
    if (comma == std::string_view::npos)
      break;
    value.remove_prefix(comma + 1);
  }
  if (parts.size() != 4 || BbsNumber(parts[0]) == 0 || parts[1].empty() || parts[2].empty() ||
      parts[3].empty())
    return std::nullopt;
  return LeagueMember{BbsNumber(parts[0]), std::string(parts[1]), std::string(parts[2]),
                      std::string(parts[3])};
}
bool ValidMember(std::string_view value) {
  return ParseMember(value).has_value();
}

// "NUMBER, FIRST-LAST[, FIRST-LAST...]"; nothing for anything else.
std::optional<LeagueRegion> ParseRegion(std::string_view value) {
  LeagueRegion region;
  for (bool first = true;; first = false) {
    const size_t comma = value.find(',');
    const std::string_view part = Trim(value.substr(0, comma));
    if (first) {
      region.bbs = BbsNumber(part);
      if (region.bbs == 0)
        return std::nullopt;
    } else {
      const size_t dash = part.find('-');
      const int low = BbsNumber(part.substr(0, dash));
      const int high = dash == std::string_view::npos ? low : BbsNumber(part.substr(dash + 1));
      if (low == 0 || high < low)
        return std::nullopt;
      region.ranges.emplace_back(low, high);
    }
    if (comma == std::string_view::npos)
      break;
    value.remove_prefix(comma + 1);
  }
  if (region.ranges.empty())
    return std::nullopt;
  return region;
}

// An environment variable's value is taken as it is, as it was before the
// file: a line that cannot be opened and an unknown charset are reported
// where they are used.
constexpr Key kKeys[] = {
    {.name = "line",
     .variable = "BRIXO_LINE",
     .valid = IsLineSetting,
     .expected = "stdio, fd:N, telnet:N or a device path",
     .fallback = "stdio",
     .set = [](Settings& s, std::string v) { s.line = std::move(v); }},
    {.name = "console",
     .variable = "BRIXO_CONSOLE",
     .set = [](Settings& s, std::string v) { s.console = std::move(v); }},
    {.name = "log",
     .variable = "BRIXO_LOG",
     .set = [](Settings& s, std::string v) { s.log_path = std::move(v); }},
    {.name = "log.syslog",
     .valid = [](std::string_view v) { return v == "auto" || v == "always" || v == "never"; },
     .expected = "auto, always or never",
     .fallback = "auto",
     .set =
         [](Settings& s, std::string v) {
           s.syslog = v == "always"  ? SyslogUse::kAlways
                      : v == "never" ? SyslogUse::kNever
                                     : SyslogUse::kAuto;
         }},
    {.name = "charset",
     .variable = "BRIXO_CHARSET",
     .valid = KnownCharset,
     .expected = "cp437 or utf8",
     .fallback = "cp437",
     .set = [](Settings& s, std::string v) { s.charset = std::move(v); }},
    {.name = "game.hangup",
     .valid = [](std::string_view v) { return v == "keep" || v == "count"; },
     .expected = "keep or count",
     .fallback = "keep",
     .set =
         [](Settings& s, std::string v) {
           s.hangup = v == "count" ? HangupRule::kCount : HangupRule::kKeep;
         }},
    // The nightly event's bulletins and the name the HTML one gives the BBS.
    {.name = "bulletin.ansi",
     .set = [](Settings& s, std::string v) { s.bulletin_ansi = std::move(v); }},
    {.name = "bulletin.text",
     .set = [](Settings& s, std::string v) { s.bulletin_text = std::move(v); }},
    {.name = "bulletin.html",
     .set = [](Settings& s, std::string v) { s.bulletin_html = std::move(v); }},
    {.name = "bbs.name", .set = [](Settings& s, std::string v) { s.bbs_name = std::move(v); }},
    {.name = "league.name",
     .set = [](Settings& s, std::string v) { s.league.name = std::move(v); }},
    {.name = "league.bbs",
     .valid = ValidBbs,
     .expected = "a number from 1 to 9999",
     .fallback = "none",
     .set = [](Settings& s, std::string v) { s.league.bbs = BbsNumber(v); }},
    {.name = "league.hub",
     .valid = ValidBbs,
     .expected = "a number from 1 to 9999",
     .fallback = "none",
     .set = [](Settings& s, std::string v) { s.league.hub = BbsNumber(v); }},
    {.name = "league.bbsname",
     .set = [](Settings& s, std::string v) { s.league.bbs_name = std::move(v); }},
    {.name = "league.keyfile",
     .set = [](Settings& s, std::string v) { s.league.keyfile = std::move(v); }},
    {.name = "league.outbound",
     .set = [](Settings& s, std::string v) { s.league.outbound = std::move(v); }},
    {.name = "league.inbound",
     .set = [](Settings& s, std::string v) { s.league.inbound = std::move(v); }},
    // May repeat: one line per member BBS, at the hub.
    {.name = "league.member",
     .valid = ValidMember,
     .expected = "NUMBER, BBS NAME, KEYFILE, OUTBOUND-DIR",
     .fallback = "none",
     .set =
         [](Settings& s, std::string v) {
           if (auto member = ParseMember(v))
             s.league.members.push_back(std::move(*member));
         }},
    // May repeat, at the top hub: one line per member that is a regional hub.
    {.name = "league.region",
     .valid = [](std::string_view v) { return ParseRegion(v).has_value(); },
     .expected = "NUMBER, FIRST-LAST[, FIRST-LAST...]",
     .fallback = "none",
     .set =
         [](Settings& s, std::string v) {
           if (auto region = ParseRegion(v))
             s.league.regions.push_back(std::move(*region));
         }},
};

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The file's text in a message, its control bytes (an escape sequence a
// stray byte would start on the sysop's terminal) as '?'.
std::string Shown(std::string_view text) {
  std::string shown(text);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      c = '?';
  return shown;
}

// The directory a path lies in and its last part: "a/b.conf" -> "a", "b.conf".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file's bytes; nothing for a file that does not exist, and nothing but
// a problem for one that cannot be read or is not to be trusted.
std::optional<std::string> ReadConf(const std::string& path, std::vector<std::string>& problems) {
  const auto fail = [&](std::string why) {
    problems.push_back(path + ": " + std::move(why));
    return std::nullopt;
  };
  const auto [dir_path, name] = SplitPath(path);
  // The file is opened in the directory whose owner the trust rule names, so
  // both are what was judged, whatever a name is made to point at meanwhile.
  const posix::Fd dir(::open(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok())
    return errno == ENOENT ? std::nullopt : fail(std::strerror(errno));
  // Not blocked by a FIFO nobody writes to, and no link followed: only a
  // regular file is read.
  const posix::Fd conf(
      ::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!conf.ok()) {
    if (errno == ENOENT)
      return std::nullopt;
    return fail(errno == ELOOP ? "a symbolic link; only a regular file is read"
                               : std::strerror(errno));
  }
  struct stat dir_st {};
  if (::fstat(dir.get(), &dir_st) != 0)
    return fail(std::strerror(errno));
  std::string distrust;
  posix::FileBytes file =
      posix::ReadRegularFile(conf.get(), kConfMostBytes, [&](const struct stat& st) {
        distrust = ConfDistrust(st.st_uid, st.st_mode, dir_st.st_uid, ::geteuid(), path);
        return distrust.empty();
      });
  switch (file.error) {
    case posix::ReadError::kNone:
      return std::move(file.bytes);
    case posix::ReadError::kStat:
    case posix::ReadError::kRead:
      return fail(std::strerror(file.err));
    case posix::ReadError::kNotRegular:
      return fail(S_ISDIR(file.mode) ? std::strerror(EISDIR) : "not a regular file");
    case posix::ReadError::kRefused:
      return fail(std::move(distrust));
    case posix::ReadError::kTooLarge:
      break;
  }
  return fail("larger than " + std::to_string(kConfMostBytes) +
              " bytes, the most that is read; nothing of it is taken");
}

// `key = value` lines; blank lines and lines whose first non-blank is '#'
// are passed over (a '#' later in a line is part of the value, as a path may
// hold one). A later line for a key wins over an earlier one; league.member
// and league.region add one.
void TakeFile(const std::string& path, std::string_view text, Settings& s) {
  if (text.starts_with("\xEF\xBB\xBF"))  // a byte-order mark some editors write
    text.remove_prefix(3);
  size_t number = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.ends_with('\r'))
      line.remove_suffix(1);
    const std::string where = path + " line " + std::to_string(number) + ": ";
    if (line.size() > kConfMostLine) {
      s.problems.push_back(where + "longer than " + std::to_string(kConfMostLine) +
                           " bytes, the most a line may hold; passed over");
      continue;
    }
    line = Trim(line);
    if (line.empty() || line.starts_with('#'))
      continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      s.problems.push_back(where + "'" + Shown(line) + "' is not key = value");
      continue;
    }
    const std::string_view name = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (k.name == name)
        key = &k;
    if (key == nullptr) {
      s.problems.push_back(where + "unknown key '" + Shown(name) + "'");
    } else if (key->valid != nullptr && !key->valid(value)) {
      s.problems.push_back(where + std::string(name) + " = " + Shown(value) + " is not known (" +
                           key->expected + "); using " + key->fallback);
      key->set(s, key->fallback);
    } else {
      key->set(s, std::string(value));
    }
  }
}

}  // namespace

std::string ConfDistrust(uid_t owner, mode_t mode, uid_t dir_owner, uid_t user,
                         std::string_view path) {
  // The directory's owner controls what lies in it anyway.
  if (user != 0 && user == dir_owner)
    return {};
  const std::string shown(path);
  if (owner != user && owner != 0 && owner != dir_owner)
    return "owned by uid " + std::to_string(owner) +
           " (not this user, root or the door directory's owner); brixo-sysop and the door "
           "refuse it";
  const std::string mend = "; make it 0644 (chmod g-w,o-w " + shown + ")";
  if ((mode & S_IWGRP) != 0)
    return "group members may write it" + mend;
  if ((mode & S_IWOTH) != 0)
    return "anyone may write it" + mend;
  return {};
}

Settings ReadSettings(std::string_view conf_path) {
  Settings s;
  const std::string path(conf_path);
  if (const auto text = ReadConf(path, s.problems))
    TakeFile(path, *text, s);
  for (const Key& key : kKeys)
    if (key.variable != nullptr)
      if (const char* value = std::getenv(key.variable))
        key.set(s, value);
  s.temp_dir = Variable("TMPDIR");
  s.data_dir = Variable("BRIXO_DATA_DIR");
  s.syslog_socket = Variable("BRIXO_SYSLOG_SOCKET");
  return s;
}

}  // namespace brixo
