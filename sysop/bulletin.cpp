#include "sysop/bulletin.h"

#include <algorithm>
#include <memory>

#include "game/money.h"
#include "players/core/leader_board.h"
#include "players/core/month_file.h"
#include "sysop/faults.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"
#include "term/output.h"

namespace brixo::sysop {
namespace {

// The rows a drawing filled: the cursor stands at the start of the next.
int DrawnRows(const Console& console) {
  return std::min(console.Row() - 1, kTextRows);
}

// The leaders and the game's own listing of them, drawn off any line.
struct Listing {
  std::vector<PlayerRecord> leaders;
  ConsoleListing drawn;
  int banner_rows = 0;
};

FileError DrawListing(Listing& listing) {
  LeaderBoard board;
  ScanInfo info;
  if (const FileError err =
          ScanPlayers([&](size_t, std::string_view record) { board.Offer(record); }, info);
      err != kFileOk) {
    return err;
  }
  listing.leaders = board.Leaders();
  listing.banner_rows = DrawHighScores(listing.drawn, listing.leaders);
  return kFileOk;
}

int LastUsedColumn(const Console& console, int row) {
  for (int col = kColumns; col >= 1; --col) {
    const Cell& cell = console.At(row, col);
    if (cell.ch != ' ' || (cell.attr & 0x70) != 0)
      return col;
  }
  return 0;
}

// The console's rows as the game would send them: its own colour escapes,
// emitted only where a visible attribute changes.
std::string AnsiRows(const Console& console) {
  AnsiColourMemory colours;
  std::string out = "\x1b[0m";
  AnsiColour(colours, 7, 0, out);
  out += "\x1b[2J\x1b[H";
  for (int row = 1; row <= DrawnRows(console); ++row) {
    const int last = LastUsedColumn(console, row);
    for (int col = 1; col <= last; ++col) {
      const Cell& cell = console.At(row, col);
      const auto bg = static_cast<int16_t>((cell.attr >> 4) & 7);
      auto fg = static_cast<int16_t>((cell.attr & 15) | ((cell.attr & 0x80) ? 16 : 0));
      // A blank shows only its background.
      if (cell.ch == ' ' && colours.SentForeground >= 0)
        fg = colours.SentForeground;
      AnsiColour(colours, fg, bg, out);
      out += ShownByte(static_cast<char>(cell.ch));
    }
    out += "\r\n";
  }
  return out + "\x1b[0m";
}

const char* MonthName(int month) {
  static constexpr const char* kNames[] = {"January", "February", "March",     "April",
                                           "May",     "June",     "July",      "August",
                                           "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : nullptr;
}

std::string HtmlPage(const std::vector<PlayerRecord>& leaders) {
  std::string title = "Brixo tournament leaders";
  if (const char* month = MonthName(ReadStoredMonth()))
    title += std::string(" - ") + month;
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      HtmlEscape(title) +
      "</title>\n<style>\n"
      "body { background: #000; color: #aaa; font-family: monospace; margin: 2em; }\n"
      "h1 { color: #5ff; font-size: 1.4em; }\n"
      "table { border-collapse: collapse; }\n"
      "th, td { padding: 0.2em 1em; text-align: left; }\n"
      "th { color: #5ff; border-bottom: 1px solid #5ff; }\n"
      "td.rank { color: #fff; text-align: right; }\n"
      "td.name { color: #5f5; }\n"
      "td.plays { color: #f55; text-align: right; }\n"
      "td.score { color: #ff5; text-align: right; }\n"
      "</style>\n</head>\n<body>\n<h1>" +
      HtmlEscape(title) + "</h1>\n";
  if (leaders.empty()) {
    out += "<p>None today - everyone lost their shirts!</p>\n";
  } else {
    out +=
        "<table>\n<thead>\n<tr><th>Rank</th><th>Name</th><th>Plays</th><th>Score</th></tr>\n"
        "</thead>\n<tbody>\n";
    for (size_t r = 0; r < leaders.size(); ++r) {
      std::string money = leaders[r].Money;
      out += "<tr><td class=\"rank\">" + std::to_string(r + 1) + "</td><td class=\"name\">" +
             HtmlEscape(Utf8FromCp437(leaders[r].Name)) + "</td><td class=\"plays\">" +
             std::to_string(leaders[r].Plays) + "</td><td class=\"score\">" +
             HtmlEscape(FormatMoney(money)) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  return out + "</body>\n</html>\n";
}

}  // namespace

void ConsoleListing::Clear(int16_t fg, int16_t bg) {
  console_.SetColour(fg, bg);
  console_.Clear();
}

// As DualPrint shows a text locally.
void ConsoleListing::Print(int16_t fg,
                           int16_t bg,
                           std::string_view text,
                           bool end_line,
                           TextOrigin origin) {
  console_.SetColour(fg, bg);
  for (char c : text.empty() ? std::string_view(" ") : text)
    PutLocal(console_, c, origin);
  if (end_line)
    console_.NewLine();
}

std::string TextBulletin(const Console& screen, int banner_rows, std::string_view title) {
  std::string out = std::string(27, ' ') + std::string(title) + "\r\n";
  for (int row = banner_rows + 1; row <= DrawnRows(screen); ++row) {
    std::string text = TrimRight(screen.RowText(row));
    for (char& c : text)
      c = ShownByte(c);
    out += text + "\r\n";
  }
  return out;
}

FileError MakeBulletin(BulletinKind kind, std::string& bytes) {
  Listing listing;
  if (const FileError err = DrawListing(listing); err != kFileOk)
    return err;
  const Console& screen = listing.drawn.Screen();
  switch (kind) {
    case BulletinKind::kAnsi:
      bytes = AnsiRows(screen);
      break;
    case BulletinKind::kText:
      bytes = TextBulletin(screen, listing.banner_rows);
      break;
    case BulletinKind::kHtml:
      bytes = HtmlPage(listing.leaders);
      break;
  }
  return kFileOk;
}

namespace {

std::string LeagueHtml(const league::Packet& standings) {
  const std::string title = "Brixo league leaders - " + Utf8FromCp437(standings.league) +
                            (standings.month.empty() ? "" : " - " + standings.month);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
      HtmlEscape(ShownUtf8(title)) + "</title>\n</head>\n<body>\n<h1>" +
      HtmlEscape(ShownUtf8(title)) + "</h1>\n";
  if (standings.players.empty())
    return out + "<p>None yet - no standings from the league's hub.</p>\n</body>\n</html>\n";
  out +=
      "<table>\n<thead>\n<tr><th>Rank</th><th>Name</th><th>BBS</th><th>Plays</th>"
      "<th>Score</th></tr>\n</thead>\n<tbody>\n";
  const size_t shown = std::min(standings.players.size(), LeaderBoard::kLeaders);
  for (size_t r = 0; r < shown; ++r) {
    const league::Player& p = standings.players[r];
    std::string money = p.money;
    out += "<tr><td>" + std::to_string(r + 1) + "</td><td>" +
           HtmlEscape(ShownUtf8(Utf8FromCp437(p.name))) + "</td><td>" +
           HtmlEscape(ShownUtf8(Utf8FromCp437(league::BbsName(standings, p.bbs)))) + "</td><td>" +
           std::to_string(p.plays) + "</td><td>" + HtmlEscape(FormatMoney(money)) + "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</body>\n</html>\n";
}

}  // namespace

std::string MakeLeagueBulletin(BulletinKind kind) {
  const league::Packet standings = league::ReadStandings().value_or(league::Packet());
  if (kind == BulletinKind::kHtml)
    return LeagueHtml(standings);
  ConsoleListing drawn;
  const int banner_rows = DrawLeagueScores(drawn, standings);
  return kind == BulletinKind::kAnsi
             ? AnsiRows(drawn.Screen())
             : TextBulletin(drawn.Screen(), banner_rows, "Brixo League Listing");
}

SideError WriteWhole(const std::string& name, const std::string& bytes) {
  // A symbolic link (a bulletin kept elsewhere) is followed, not replaced.
  return WriteWholeFile(name, bytes);
}

}  // namespace brixo::sysop
