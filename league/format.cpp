/*
 * Turns a league packet into lines of text and back, and checks the names, months, amounts and
 * file names that go with it. EncodeBody writes the lines in one fixed order and ReadBody expects
 * that same order, so a change to one needs the matching change in the other. Reading goes through
 * one Lines cursor, whose position and line number move with each expected line, and the first
 * line that doesn't fit ends it with a reason. Free text passes through EscapeText on the way out
 * and UnescapeText on the way in, which keeps blanks and line ends out of the fields.
 * ReadStandings applies the same parser to a file on disk.
 */
#include "league/format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <limits>

#include "dosfile/sidefile.h"
#include "game/money.h"
#include "platform/posix/ascii.h"
#include "platform/posix/fd.h"
#include "platform/posix/io.h"

namespace brixo::league {
namespace {

constexpr std::string_view kMagic = "BRIXO-LEAGUE";
constexpr char kHex[] = "0123456789abcdef";

// Reads the whole text as one decimal number from low to high, both included. from_chars skips no
// blanks and takes no plus sign, and a longer text that starts with '0' is refused, so "7" is read
// but " 7", "+7" and "07" are not.
template <typename T>
std::optional<T> Number(std::string_view text, T low, T high) {
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
    return std::nullopt;
  T value{};
  // An overflow shows in ec. Trailing characters show in end: "12x" stops at the 'x', short of the
  // text's end, and is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
    return std::nullopt;
  return value;
}

std::optional<int> Bbs(std::string_view text) {
  return Number<int>(text, 1, 9999);
}

// The tags of this version's lines.
constexpr std::string_view kTags[] = {kMagic,     "kind",  "league",  "from", "to",
                                      "sequence", "month", "members", "bbs",  "players",
                                      "p",        "s",     "end"};

// A line a later minor version may add: a tag of lower-case letters, digits
// and '-', starting with a letter, that is none of this version's.
bool IsExtensionTag(std::string_view tag) {
  if (tag.empty() || tag[0] < 'a' || tag[0] > 'z')
    return false;
  for (const char c : tag)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
  // One of this version's own tags in the wrong place must not be passed over: it goes on to
  // Expect's tag test and is reported there.
  return std::find(std::begin(kTags), std::end(kTags), tag) == std::end(kTags);
}

// A line's fields, split at single blanks; no line of the format has more
// than six, so they are held without an allocation.
struct Fields {
  static constexpr size_t kMost = 7;
  // Views into the body being read, so they hold only as long as that text does. Only the first
  // count entries are set.
  std::array<std::string_view, kMost> at;
  size_t count = 0;
  std::string_view operator[](size_t i) const { return at[i]; }
};

// Reads the body line by line, each at most kMaxLine bytes and ended by LF.
class Lines {
 public:
  // Keeps a view, not a copy: the body must outlive this object and the Fields it returns.
  explicit Lines(std::string_view body) : rest_(body) {}
  // The line `tag VALUE...` with `count` values (the tag left out), or
  // nothing, with the reason.
  std::optional<Fields> Expect(std::string_view tag, size_t count, std::string& error) {
    std::string_view line;
    for (;;) {
      // Lines passed over are counted too, so the number in a reason is the line's place in the
      // body.
      ++number_;
      const size_t end = rest_.find('\n');
      if (end == std::string_view::npos) {
        error =
            rest_.empty() ? "cut short before its end line" : "a line without its end (cut short)";
        return std::nullopt;
      }
      if (end > kMaxLine) {
        error = Where() + " is longer than " + std::to_string(kMaxLine) + " bytes";
        return std::nullopt;
      }
      line = rest_.substr(0, end);
      // The cursor moves on before the line is examined; line itself still points into the body.
      rest_.remove_prefix(end + 1);
      // Comes before the extension test, so a CR is refused even in a line that would be passed
      // over.
      if (const size_t cr = line.find('\r'); cr != std::string_view::npos) {
        error = Where() + (cr + 1 == line.size() ? " ends in CR LF (a line ends in LF alone)"
                                                 : " holds a CR");
        return std::nullopt;
      }
      // A later minor version's own line, which this reader passes over;
      // never before the version is known.
      if (number_ == 1 || !IsExtensionTag(line.substr(0, line.find(' '))))
        break;
    }
    Fields fields;
    // Each round cuts off what is in front of the blank and stores the field after it. The line
    // "to 12" with count 1 stores "12". Two blanks in a row, or one at the line's end, give an
    // empty field, which counts and so usually makes the total wrong.
    size_t blank = line.find(' ');
    bool ok = line.substr(0, blank) == tag;
    while (ok && blank != std::string_view::npos) {
      line.remove_prefix(blank + 1);
      // Tested before the field is stored, which keeps the index inside the array whatever the
      // line holds.
      if (fields.count == count || fields.count == Fields::kMost) {
        ok = false;
        break;
      }
      blank = line.find(' ');
      fields.at[fields.count++] = line.substr(0, blank);
    }
    if (!ok || fields.count != count) {
      error = Where() + " is not the " + std::string(tag) + " line";
      return std::nullopt;
    }
    return fields;
  }
  bool Ended() const { return rest_.empty(); }
  std::string Where() const { return "line " + std::to_string(number_); }

 private:
  std::string_view rest_;
  size_t number_ = 0;
};

// The limit is on the decoded name: a blank is three characters in the packet but counts as one
// byte here.
std::optional<std::string> Name(std::string_view text) {
  auto name = UnescapeText(text);
  if (!name || name->size() > kMaxText)
    return std::nullopt;
  return name;
}

}  // namespace

// Blanks, control bytes and '%' become '%' and two lower-case hex digits, so "A B%" is written
// "A%20B%25". Bytes from 0x80 up stay as they are, which leaves names in other character sets
// unchanged.
std::string EscapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  return out.empty() ? "%" : out;  // an empty name is one '%' alone, so no field is empty
}

// The inverse of EscapeText. A byte that EscapeText would have escaped is refused when it stands
// in the text unescaped, and so is a '%' without two hex digits after it.
std::optional<std::string> UnescapeText(std::string_view text) {
  if (text == "%")
    return std::string();
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 0x20 || byte == 0x7F)
      return std::nullopt;
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // The two digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 refuses it, while
    // "%41" has size 3 and goes on.
    if (i + 2 >= text.size())
      return std::nullopt;
    const int high = HexDigitValue(text[i + 1], true);
    const int low = HexDigitValue(text[i + 2], true);
    if (high < 0 || low < 0)
      return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    // Passes over the two digits; the loop's own step passes over the '%'.
    i += 2;
  }
  return out;
}

bool IsMonthText(std::string_view text) {
  // The length comes first, since the fixed positions below are read without further checks.
  if (text.size() != 7 || text[4] != '-')
    return false;
  for (const size_t i : {0u, 1u, 2u, 3u, 5u, 6u})
    if (text[i] < '0' || text[i] > '9')
      return false;
  const int year =
      (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  const int month = (text[5] - '0') * 10 + (text[6] - '0');
  // No tournament ran before the clocks packets are stamped by began.
  return year >= 1970 && month >= 1 && month <= 12;
}

// Accepts one spelling for each value: "0", "12.5" and "0.05" pass, while "007", ".5", "12.",
// "12.50" and "1.234" do not. A second point is refused because the fraction may hold digits only.
bool IsCanonicalAmount(std::string_view text) {
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 25 || !digits(whole) || (whole.size() > 1 && whole[0] == '0'))
    return false;
  if (point == std::string_view::npos)
    return true;
  // The empty test must come before back(), which needs at least one character.
  return !fraction.empty() && fraction.size() <= 2 && digits(fraction) && fraction.back() != '0';
}

std::optional<std::string> CanonicalAmount(std::string_view stored) {
  const std::string text(stored);
  // Needed ahead of the sum: DecAdd cuts decimals after the second without looking at them, so it
  // alone would take "1.23x". What passes is then rewritten: "007.50" becomes "7.5", ".5" becomes
  // "0.5" and "1.239" becomes "1.23".
  if (!IsValidAmount(text))
    return std::nullopt;
  // Adding nothing is the game's own reading and writing of an amount.
  DecResult sum = DecAdd(text, "0");
  if (!sum || !IsCanonicalAmount(*sum))
    return std::nullopt;
  return std::move(sum).value();
}

// BBS 12 with sequence 7 gives "brixo-league-12-7.bxl"; ParsePacketName takes it apart again.
std::string PacketName(int from, uint64_t sequence) {
  return "brixo-league-" + std::to_string(from) + "-" + std::to_string(sequence) + ".bxl";
}

std::optional<NameParts> ParsePacketName(std::string_view name) {
  constexpr std::string_view kPrefix = "brixo-league-";
  constexpr std::string_view kSuffix = ".bxl";
  // The prefix holds no point and the suffix starts with one, so the two can't overlap and both
  // can be cut off below.
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix))
    return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());
  // The first dash separates the numbers. A further one ends up in the sequence text, where Number
  // refuses it.
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos)
    return std::nullopt;
  const auto from = Bbs(name.substr(0, dash));
  const auto sequence =
      Number<uint64_t>(name.substr(dash + 1), 1, std::numeric_limits<int64_t>::max());
  if (!from || !sequence)
    return std::nullopt;
  return NameParts{*from, *sequence};
}

// Only names are escaped here. Months and amounts are written as they stand, so the caller must
// supply them in the form ReadBody accepts: YYYY-MM and canonical amounts.
std::string EncodeBody(const Packet& p) {
  // Standings and region carry each BBS's line and each player's BBS.
  const bool standings = p.kind != Kind::kSnapshot;
  // Only a region packet names a minor version; the other two kinds carry the major number alone.
  std::string out = std::string(kMagic) + " " + std::to_string(kFormatVersion) +
                    (p.kind == Kind::kRegion ? "." + std::to_string(kRegionMinor) : "") + "\n";
  out += p.kind == Kind::kStandings ? "kind standings\n"
         : p.kind == Kind::kRegion  ? "kind region\n"
                                    : "kind snapshot\n";
  out += "league " + EscapeText(p.league) + "\n";
  out += "from " + std::to_string(p.from) + "\nto " + std::to_string(p.to) + "\n";
  out += "sequence " + std::to_string(p.sequence) + "\nmonth " + p.month + "\n";
  if (standings) {
    out += "members " + std::to_string(p.members.size()) + "\n";
    // An empty month is written as "-", because a field may not be empty.
    for (const Member& m : p.members)
      out += "bbs " + std::to_string(m.bbs) + " " + (m.month.empty() ? "-" : m.month) + " " +
             std::to_string(m.sequence) + " " + std::to_string(m.taken) + " " + EscapeText(m.name) +
             "\n";
  }
  out += "players " + std::to_string(p.players.size()) + "\n";
  for (const Player& pl : p.players) {
    // A snapshot's player lines leave out the BBS number, as they all belong to the sender;
    // ReadBody fills it in from the from line.
    out += standings ? "s " + std::to_string(pl.bbs) + " " : std::string("p ");
    out += pl.money + " " + pl.best + " " + std::to_string(pl.plays) + " " + EscapeText(pl.name) +
           "\n";
  }
  return out + "end\n";
}

// Separates a last line that starts with kMacTag from the body in front of it, which keeps its own
// final LF. Both parts are views into bytes. Nothing is returned when the text doesn't end in LF
// or its last line has another tag.
std::optional<Split> SplitMac(std::string_view bytes) {
  if (!bytes.ends_with('\n'))
    return std::nullopt;
  // The search starts in front of the final LF, so it finds the end of the line before the last.
  // When there is none, the last line starts at 0 and the body is empty.
  const size_t start = bytes.rfind('\n', bytes.size() - 2);
  const size_t line = start == std::string_view::npos ? 0 : start + 1;
  std::string_view last = bytes.substr(line, bytes.size() - 1 - line);
  if (!last.starts_with(kMacTag))
    return std::nullopt;
  last.remove_prefix(kMacTag.size());
  return Split{bytes.substr(0, line), last};
}

namespace {

// ParseBody's steps, each failure's reason in `error`.
std::optional<Packet> ReadBody(std::string_view body, std::string& error) {
  if (body.size() > kMaxPacketBytes) {
    error = "larger than " + std::to_string(kMaxPacketBytes) + " bytes";
    return std::nullopt;
  }
  Lines lines(body);
  const auto magic = lines.Expect(kMagic, 1, error);
  if (!magic)
    return std::nullopt;
  // MAJOR or MAJOR.MINOR: every minor version of this major one is read,
  // its lines this reader does not know passed over.
  const std::string_view version = (*magic)[0];
  const size_t point = version.find('.');
  const auto major = Number<int>(version.substr(0, point), 1, 9999);
  // The minor number must be well formed but is not kept: nothing further down depends on it.
  if (!major ||
      (point != std::string_view::npos && !Number<int>(version.substr(point + 1), 0, 9999))) {
    error = "line 1: not a format version (MAJOR or MAJOR.MINOR)";
    return std::nullopt;
  }
  if (*major != kFormatVersion) {
    error = "format version " + std::string(version) + " is not known (this reader takes " +
            std::to_string(kFormatVersion) + ".x)";
    return std::nullopt;
  }
  Packet p;
  const auto kind = lines.Expect("kind", 1, error);
  if (!kind)
    return std::nullopt;
  // For "snapshot" no branch sets p.kind, which keeps the value Packet starts with.
  if ((*kind)[0] == "standings") {
    p.kind = Kind::kStandings;
  } else if ((*kind)[0] == "region") {
    p.kind = Kind::kRegion;
  } else if ((*kind)[0] != "snapshot") {
    error = "kind is none of snapshot, standings and region";
    return std::nullopt;
  }
  // Names the line Expect took last, so it must be called before the next Expect moves on.
  const auto bad = [&](const char* what) {
    error = lines.Where() + ": " + what;
    return std::nullopt;
  };
  const auto league = lines.Expect("league", 1, error);
  if (!league)
    return std::nullopt;
  auto name = Name((*league)[0]);
  if (!name)
    return bad("not a league name");
  p.league = std::move(*name);
  for (const auto& [tag, field] : {std::pair{"from", &p.from}, std::pair{"to", &p.to}}) {
    const auto value = lines.Expect(tag, 1, error);
    if (!value)
      return std::nullopt;
    const auto bbs = Bbs((*value)[0]);
    if (!bbs)
      return bad("not a BBS number (1-9999)");
    *field = *bbs;
  }
  const auto sequence = lines.Expect("sequence", 1, error);
  if (!sequence)
    return std::nullopt;
  const auto seq = Number<uint64_t>((*sequence)[0], 1, std::numeric_limits<int64_t>::max());
  if (!seq)
    return bad("not a sequence number");
  p.sequence = *seq;
  const auto month = lines.Expect("month", 1, error);
  if (!month)
    return std::nullopt;
  if (!IsMonthText((*month)[0]))
    return bad("not a month YYYY-MM");
  p.month = std::string((*month)[0]);
  const bool standings = p.kind != Kind::kSnapshot;
  if (standings) {
    const auto count = lines.Expect("members", 1, error);
    if (!count)
      return std::nullopt;
    const auto members = Number<size_t>((*count)[0], 0, kMaxMembers);
    if (!members)
      return bad("too many members");
    // The count line fixes how many lines must follow: one too few or too many makes the next
    // Expect meet the wrong tag.
    for (size_t i = 0; i < *members; ++i) {
      const auto f = lines.Expect("bbs", 5, error);
      if (!f)
        return std::nullopt;
      Member m;
      const auto bbs = Bbs((*f)[0]);
      // Zero is allowed for a member, here and for taken, though the packet's own sequence must be
      // at least 1.
      const auto s = (*f)[2] == "0"
                         ? std::optional<uint64_t>(0)
                         : Number<uint64_t>((*f)[2], 1, std::numeric_limits<int64_t>::max());
      const auto taken = (*f)[3] == "0"
                             ? std::optional<int64_t>(0)
                             : Number<int64_t>((*f)[3], 1, std::numeric_limits<int64_t>::max());
      auto bbs_name = Name((*f)[4]);
      if (!bbs || !s || !taken || !bbs_name || ((*f)[1] != "-" && !IsMonthText((*f)[1])))
        return bad("not a member line");
      m.bbs = *bbs;
      m.month = (*f)[1] == "-" ? std::string() : std::string((*f)[1]);
      m.sequence = *s;
      m.taken = *taken;
      m.name = std::move(*bbs_name);
      p.members.push_back(std::move(m));
    }
  }
  const auto count = lines.Expect("players", 1, error);
  if (!count)
    return std::nullopt;
  const auto players = Number<size_t>((*count)[0], 0, kMaxPlayers);
  if (!players)
    return bad("too many players");
  // The count has passed its upper limit by now, so a packet can't make this reserve more than
  // kMaxPlayers entries.
  p.players.reserve(*players);
  for (size_t i = 0; i < *players; ++i) {
    const auto f = lines.Expect(standings ? "s" : "p", standings ? 5 : 4, error);
    if (!f)
      return std::nullopt;
    // Standings and region lines start with the BBS number, which moves the rest along by one:
    // money, best, plays and name are fields 1 to 4 there and 0 to 3 in a snapshot.
    const size_t at = standings ? 1 : 0;
    Player pl;
    const auto bbs = standings ? Bbs((*f)[0]) : std::optional<int>(p.from);
    const auto plays = Number<int>((*f)[at + 2], 0, 32767);
    auto player_name = Name((*f)[at + 3]);
    // Amounts are checked, not converted: a line with "5.50" is refused rather than read as "5.5".
    if (!bbs || !IsCanonicalAmount((*f)[at]) || !IsCanonicalAmount((*f)[at + 1]) || !plays ||
        !player_name)
      return bad("not a player line");
    pl.bbs = *bbs;
    pl.money = std::string((*f)[at]);
    pl.best = std::string((*f)[at + 1]);
    pl.plays = *plays;
    pl.name = std::move(*player_name);
    p.players.push_back(std::move(pl));
  }
  if (!lines.Expect("end", 0, error))
    return std::nullopt;
  // Extension lines are passed over in front of the end line only; after it even one of those is
  // refused.
  if (!lines.Ended()) {
    error = "bytes after the end line";
    return std::nullopt;
  }
  return p;
}

}  // namespace

// Each path on which ReadBody returns nothing has set error first, so a failure here carries its
// reason.
Expected<Packet, std::string> ParseBody(std::string_view body) {
  std::string error;
  if (std::optional<Packet> p = ReadBody(body, error))
    return std::move(*p);
  return Unexpected(std::move(error));
}

Expected<void, std::string> OutsideRegion(const Packet& region,
                                          const std::vector<std::pair<int, int>>& held) {
  // A region's own number belongs to it without being listed, and ranges include both ends. With
  // from 7 and the range 100-199, BBS 7, 100 and 199 are held and 200 is not.
  const auto holds = [&](int bbs) {
    return bbs == region.from || std::any_of(held.begin(), held.end(), [&](const auto& range) {
             return bbs >= range.first && bbs <= range.second;
           });
  };
  // Keeps the first number found outside, members before players; once it is set, the loops change
  // nothing.
  std::optional<int> outside;
  for (const Member& m : region.members)
    if (!outside && !holds(m.bbs))
      outside = m.bbs;
  for (const Player& p : region.players)
    if (!outside && !holds(p.bbs))
      outside = p.bbs;
  if (!outside)
    return {};
  return Unexpected("BBS " + std::to_string(*outside) + " is outside region " +
                    std::to_string(region.from) + "'s numbers");
}

// Every failure gives nothing, without a reason. O_NONBLOCK keeps the open from waiting for a
// writer when the path is a FIFO, which the regular-file read then refuses.
std::optional<Packet> ReadStandings(const std::string& path) {
  // Never through a link: a planted one would have the file another's.
  const posix::Fd fd(OpenEntry(path, O_RDONLY | O_NONBLOCK));
  if (!fd.ok())
    return std::nullopt;
  // Written whole and renamed into place: one that changes size meanwhile is
  // not the file fstat saw.
  const posix::FileBytes file = posix::ReadRegularFile(fd.get(), kMaxPacketBytes);
  if (file.error != posix::ReadError::kNone || file.bytes.size() != static_cast<size_t>(file.size))
    return std::nullopt;
  const std::string& bytes = file.bytes;
  // A MAC line is cut off first, since ParseBody takes nothing after the end line; a file without
  // one is parsed whole.
  const auto split = SplitMac(bytes);
  auto packet = ParseBody(split ? split->body : std::string_view(bytes));
  // A well-formed snapshot or region packet is refused here too.
  if (!packet || packet->kind != Kind::kStandings)
    return std::nullopt;
  return std::move(packet).value();
}

// An unlisted BBS gives an empty string, the same as a member whose name is empty, so the caller
// can't tell the two apart.
std::string BbsName(const Packet& standings, int bbs) {
  for (const Member& m : standings.members)
    if (m.bbs == bbs)
      return m.name;
  return {};
}

}  // namespace brixo::league
