#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"
#include "platform/line_factory.h"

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
    {.name = "charset",
     .variable = "BRIXO_CHARSET",
     .valid = KnownCharset,
     .expected = "cp437 or utf8",
     .fallback = "cp437",
     .set = [](Settings& s, std::string v) { s.charset = std::move(v); }},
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

struct OwnedFd {
  int fd;
  ~OwnedFd() { ::close(fd); }
};

// The file's bytes; nothing for a file that does not exist, and nothing but
// a problem for one that cannot be read.
std::optional<std::string> ReadConf(const std::string& path, std::vector<std::string>& problems) {
  // Not blocked by a FIFO nobody writes to: only a regular file is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT)
      problems.push_back(path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  const OwnedFd owned{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    problems.push_back(path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    problems.push_back(path + ": " +
                       (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file"));
    return std::nullopt;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      problems.push_back(path + ": " + std::strerror(errno));
      return std::nullopt;
    }
  }
}

// `key = value` lines; blank lines and lines whose first non-blank is '#'
// are passed over (a '#' later in a line is part of the value, as a path may
// hold one). A later line for a key wins over an earlier one; league.member adds one.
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
    line = Trim(line);
    if (line.empty() || line.starts_with('#'))
      continue;
    const std::string where = path + " line " + std::to_string(number) + ": ";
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
  return s;
}

}  // namespace brixo
