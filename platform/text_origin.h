// Where a text comes from. Kept apart from the output procedures so that
// drawings made off any visit can name it without the visit's state; how an
// outside text's bytes may go out (ShownByte) is the character set's rule.
#pragma once

#include "platform/cp437.h"

namespace brixo {

// Where a text comes from. The program's own texts go out as they stand.
// Texts from outside (names from a drop file or the player file) reach the
// caller with each control character (0-31, 127) sent as "?", so none of
// their escapes or bells acts on his terminal; the local screen shows every
// byte of them as its glyph.
enum class TextOrigin { kProgram, kOutside };

}  // namespace brixo
