/*
 * Turns player standings into bulletins in three forms: an HTML page, ANSI colour text and plain
 * text. RunningStandings or KeptStandings first gathers the leaders through a LeaderBoard, and
 * BulletinBytes then renders that result. MakeLeagueBulletin does both steps for the league. HTML
 * is built straight from the standings, while the other two forms are drawn on a ConsoleListing in
 * memory and read back cell by cell. Names must therefore be turned into CP437 before drawing, but
 * stay as they were for HTML.
 */
#include "sysop/bulletin.h"

#include <algorithm>
#include <memory>

#include "game/money.h"
#include "platform/clock.h"
#include "platform/pc_colour.h"
#include "platform/posix/ascii.h"
#include "platform/screen_text.h"
#include "players/core/leader_board.h"
#include "players/core/month_file.h"
#include "players/core/side_files.h"
#include "players/core/month_standings.h"
#include "sysop/playerfile.h"
#include "sysop/text.h"

namespace brixo::sysop {
namespace {

// The rows a drawing filled: the cursor stands at the start of the next.
int DrawnRows(const Console& console) {
  // Rows count from 1, so a cursor on row 12 means 11 filled rows and one still on row 1 means
  // none. The cap keeps later reads within the text rows.
  return std::min(console.Row() - 1, kTextRows);
}

// Heads the plain text bulletin unless the standings are both kept and dated.
constexpr const char* kRunningTitle = "Brixo Highscore Listing";

// The page's time for its reader, "2026-12-24 19:12 +01:00", from the one
// in ISO 8601 it gives its machine.
std::string ReadableTime(const std::string& iso) {
  // The cuts below need the full 25 characters of a time such as 2026-12-24T19:12:05+01:00.
  // Anything shorter is shown as it came, since substr throws when it starts past the end.
  if (iso.size() < 25)
    return iso;
  // Characters 0-9 are the date, 11-15 hours and minutes, and from 19 on the offset; the T and the
  // seconds are dropped.
  return iso.substr(0, 10) + " " + iso.substr(11, 5) + " " + iso.substr(19);
}

// The last column that has to be sent, or 0 for a row with nothing visible. A blank counts when
// its background is not black: attribute 0x17 keeps the cell, 0x07 does not.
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
  // Holds the colours last sent for the whole listing, not for one row, so a colour carried over a
  // line end is not sent again. The reset and the grey on black go out before the screen is
  // cleared, because many terminals fill a cleared screen with the background in force.
  AnsiColourMemory colours;
  std::string out = "\x1b[0m";
  AnsiColour(colours, kLightGrey, kBlack, out);
  out += "\x1b[2J\x1b[H";
  for (int row = 1; row <= DrawnRows(console); ++row) {
    const int last = LastUsedColumn(console, row);
    for (int col = 1; col <= last; ++col) {
      const Cell& cell = console.At(row, col);
      // Bits 4-6 are the background, bits 0-3 the foreground and bit 7 the blink. Attribute 0x9E
      // gives background 1 and foreground 14 with kBlink added.
      const auto bg = static_cast<int16_t>((cell.attr >> 4) & 7);
      auto fg = static_cast<int16_t>((cell.attr & 15) | ((cell.attr & 0x80) ? kBlink : 0));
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

// Builds the page in UTF-8. Names, headings and money pass through HtmlEscape last, after any
// conversion for display, so that a < or & in a player's or BBS name stays text.
std::string HtmlPage(const Standings& standings, const PageFacts& facts) {
  const std::vector<PlayerRecord>& leaders = standings.leaders;
  std::string heading = standings.kept ? "Brixo winners" : "Brixo tournament leaders";
  if (standings.month)
    heading += (standings.kept ? " of " : " - ") + MonthTitle(*standings.month);
  const std::string bbs = ShownUtf8(facts.bbs_name);
  const std::string title = bbs.empty() ? heading : heading + " - " + bbs;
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
      "p.made { color: #555; }\n"
      "</style>\n</head>\n<body>\n<h1>" +
      HtmlEscape(heading) + "</h1>\n";
  if (!bbs.empty())
    out += "<p class=\"bbs\">" + HtmlEscape(bbs) + "</p>\n";
  if (leaders.empty()) {
    out += "<p>None today - everyone lost their shirts!</p>\n";
  } else {
    out +=
        "<table>\n<thead>\n<tr><th>Rank</th><th>Name</th><th>Plays</th><th>Score</th></tr>\n"
        "</thead>\n<tbody>\n";
    for (size_t r = 0; r < leaders.size(); ++r) {
      // FormatMoney gets a copy, so the standings keep their own amount.
      std::string money = leaders[r].Money;
      out += "<tr><td class=\"rank\">" + std::to_string(r + 1) + "</td><td class=\"name\">" +
             HtmlEscape(ShownName(leaders[r].Name)) + "</td><td class=\"plays\">" +
             std::to_string(leaders[r].Plays) + "</td><td class=\"score\">" +
             HtmlEscape(FormatMoney(money)) + "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  // One value serves twice: whole in the datetime attribute for machines, shortened for the
  // reader.
  const std::string made = LocalIsoTime(facts.made);
  out += "<p class=\"made\">Made <time datetime=\"" + made + "\">" + ReadableTime(made) +
         "</time></p>\n";
  return out + "</body>\n</html>\n";
}

}  // namespace

void ConsoleListing::Clear(int16_t fg, int16_t bg) {
  console_.SetColour(fg, bg);
  console_.Clear();
}

// As DualPrint shows a text locally.
void ConsoleListing::Print(int16_t fg, int16_t bg, std::string_view text, bool end_line,
                           TextOrigin origin) {
  console_.SetColour(fg, bg);
  // An empty text is still drawn as one blank in the given colours.
  for (char c : text.empty() ? std::string_view(" ") : text)
    PutLocal(console_, c, origin);
  if (end_line)
    console_.NewLine();
}

// Puts one title line in place of the drawn banner: with banner_rows at 7, copying starts at row
// 8. Colours are lost here, and the blanks ending each row are trimmed.
std::string TextBulletin(const Console& screen, int banner_rows, std::string_view title) {
  // Centred as the banner's cards are.
  const size_t indent = title.size() < 78 ? (78 - title.size()) / 2 : 0;
  // The 23 characters of the running title get (78 - 23) / 2 = 27 blanks. A title of 78 or more
  // starts at the left edge; without that test the unsigned subtraction would wrap to a huge
  // indent.
  std::string out = std::string(indent, ' ') + std::string(title) + "\r\n";
  for (int row = banner_rows + 1; row <= DrawnRows(screen); ++row) {
    std::string text = TrimRight(screen.RowText(row));
    for (char& c : text)
      c = ShownByte(c);
    out += text + "\r\n";
  }
  return out;
}

// Offers every scanned record to the board, which picks the leaders. The scan's result is left in
// err; no bulletin shows it, so a caller must look there to tell a failed scan from an empty
// board.
Standings RunningStandings(Clock& clock) {
  Standings standings;
  LeaderBoard board;
  ScanInfo info;
  standings.err = ScanPlayers([&](size_t, std::string_view record) { board.Offer(record); }, info);
  standings.leaders = board.Leaders();
  standings.month = TournamentMonth(ReadStoredMonth(FindSideFiles().GameData()), Today(clock));
  return standings;
}

Standings KeptStandings(const Month& month) {
  Standings standings;
  standings.month = month;
  standings.kept = true;
  // The leaders are chosen as the listing chooses them, from records made
  // again of the kept fields, in the player file's order.
  LeaderBoard board;
  // Each encoded record lives only for its own callback, so the view given to Offer must not be
  // used after that call.
  const StandingsRead read = ReadStandings(month, [&](const PlayerRecord& player) {
    const auto record = EncodeRecord(player);
    board.Offer({record.data(), record.size()});
  });
  // Leaders are taken even when the read failed, so players delivered before the failure can still
  // be listed beside a set problem.
  if (read.result != StandingsRead::Result::kRead)
    standings.problem = read.problem;
  standings.leaders = board.Leaders();
  return standings;
}

// HTML leaves first, with the names unconverted; facts serves that form alone. Neither err nor
// problem is looked at here.
std::string BulletinBytes(BulletinKind kind, const Standings& standings, const PageFacts& facts) {
  if (kind == BulletinKind::kHtml)
    return HtmlPage(standings, facts);
  // Both are needed: kept standings without a month are drawn and titled like running ones.
  const bool titled = standings.kept && standings.month;
  const std::string month = titled ? MonthTitle(*standings.month) : std::string();
  // The drawing's cells are CP437: a UTF-8 name goes in as its CP437 glyphs.
  std::vector<PlayerRecord> cells = standings.leaders;
  // Changes the local copy, not the caller's standings.
  for (PlayerRecord& record : cells)
    record.Name = NameInCp437(record.Name);
  ConsoleListing drawn;
  // The drawing reports how many rows its banner took, which the plain text form needs to skip
  // them; the ANSI form sends the banner too.
  const int banner_rows = titled ? DrawHighScores(drawn, cells, "WINNERS OF " + AsciiUpper(month))
                                 : DrawHighScores(drawn, cells);
  if (kind == BulletinKind::kAnsi)
    return AnsiRows(drawn.Screen());
  return TextBulletin(drawn.Screen(), banner_rows,
                      titled ? "Brixo winners of " + month : std::string(kRunningTitle));
}

namespace {

// The league and BBS names are converted from CP437 to UTF-8 before they are made fit to show and
// escaped, while player names go through ShownName as on the other page.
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
  // Ranks follow the packet's own order, as nothing is sorted here; players beyond kLeaders are
  // left out.
  const size_t shown = std::min(standings.players.size(), LeaderBoard::kLeaders);
  for (size_t r = 0; r < shown; ++r) {
    const league::Player& p = standings.players[r];
    std::string money = p.money;
    out += "<tr><td>" + std::to_string(r + 1) + "</td><td>" + HtmlEscape(ShownName(p.name)) +
           "</td><td>" + HtmlEscape(ShownUtf8(Utf8FromCp437(league::BbsName(standings, p.bbs)))) +
           "</td><td>" + std::to_string(p.plays) + "</td><td>" + HtmlEscape(FormatMoney(money)) +
           "</td></tr>\n";
  }
  return out + "</tbody>\n</table>\n</body>\n</html>\n";
}

}  // namespace

std::string MakeLeagueBulletin(BulletinKind kind) {
  // With no standings to read, an empty packet takes their place, so a bulletin is still made and
  // the HTML form says there are none yet.
  league::Packet standings = league::ReadStandings().value_or(league::Packet());
  if (kind == BulletinKind::kHtml)
    return LeagueHtml(standings);
  // The drawing's cells are CP437: a UTF-8 name goes in as its CP437 glyphs.
  for (league::Player& player : standings.players)
    player.name = NameInCp437(player.name);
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
