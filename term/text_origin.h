// Where a text comes from, and how an outside text's bytes may go out. Kept
// apart from the output procedures so that drawings made off any visit can
// name it without the visit's state.
#pragma once

namespace brixo {

// Where a text comes from. The program's own texts go out as they stand.
// Texts from outside (names from a drop file or the player file) reach the
// caller with each control character (0-31, 127) sent as "?", so none of
// their escapes or bells acts on his terminal; the local screen shows every
// byte of them as its glyph.
enum class TextOrigin { kProgram, kOutside };

inline constexpr char kControlShown = '?';

// A byte of an outside text as it may be sent or written out: a control
// character (0-31, 127) becomes kControlShown, any other byte stays.
constexpr char ShownByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127 ? kControlShown : c;
}

}  // namespace brixo
