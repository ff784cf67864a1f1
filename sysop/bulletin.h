// The month's leaders, or a kept month's winners, as score bulletins for
// the BBS.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dosfile/dosfile.h"
#include "dosfile/sidefile.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "players/core/days.h"
#include "players/listing/listing_draw.h"

namespace brixo::sysop {

enum class BulletinKind { kAnsi, kText, kHtml };

// What a bulletin shows: the leaders of the running tournament (the player
// file's), or the winners of a month kept at its reset.
struct Standings {
  std::vector<PlayerRecord> leaders;  // richest first, at most ten
  std::optional<Month> month;         // the tournament's, when BRIXO.DAT names it
  bool kept = false;                  // the final standings of `month`
  FileError err = kFileOk;            // the player file's failure
  std::string problem;                // a kept month's file's failure, naming it
};
// The running tournament, read under the player file's shared lock; its
// month as of `clock`'s today.
Standings RunningStandings(Clock& clock);
// A month kept at its reset, from its file.
Standings KeptStandings(const Month& month);

// What the HTML page tells besides the standings.
struct PageFacts {
  std::string bbs_name;  // bbs.name; empty: not named
  std::time_t made = 0;  // when the bulletin was made
};

// The bulletin's bytes: ANSI in CP437 (the game's own listing, at most 24
// rows of 80 columns), plain text in CP437 with CR LF, or a UTF-8 HTML page.
// A kept month is titled as that month's winners.
std::string BulletinBytes(BulletinKind kind, const Standings& standings, const PageFacts& facts);
// The same of the league's leaders, each with his BBS, from the standings
// file (league/standings); empty standings without one.
std::string MakeLeagueBulletin(BulletinKind kind);

// The game's listing drawn on a console model, cell for cell as the door's
// local screen shows it, with no visit behind it.
class ConsoleListing final : public ListingOutput {
 public:
  void Clear(int16_t fg, int16_t bg) override;
  void Print(int16_t fg, int16_t bg, std::string_view text, bool end_line,
             TextOrigin origin) override;
  const Console& Screen() const { return console_; }

 private:
  Console console_;
};

// The text bulletin of a listing drawn on the console: a title in place of
// the banner's top banner_rows rows, then the rows below them.
std::string TextBulletin(const Console& screen, int banner_rows,
                         std::string_view title = "Brixo Highscore Listing");

// Writes the file whole or not at all (WriteWholeFile): an existing file
// keeps its mode, a link stays a link.
SideError WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace brixo::sysop
