// The month's leaders as score bulletins for the BBS.
#pragma once

#include <string>

#include "dosfile/dosfile.h"
#include "dosfile/sidefile.h"

namespace brixo::sysop {

enum class BulletinKind { kAnsi, kText, kHtml };

// The bulletin's bytes: ANSI in CP437 (the game's own listing, at most 24
// rows of 80 columns), plain text in CP437 with CR LF, or a UTF-8 HTML page.
FileError MakeBulletin(BulletinKind kind, std::string& bytes);

// Writes the file whole or not at all (WriteWholeFile): an existing file
// keeps its mode, a link stays a link.
SideError WriteWhole(const std::string& path, const std::string& bytes);

}  // namespace brixo::sysop
