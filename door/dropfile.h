// Drop-file readers and the line set-up.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "term/context.h"

namespace brixo {

// Each fills ctx.session and returns the error code: 0 read, 1 missing or
// unreadable, a file-layer code otherwise (-1: ended before a needed line).
int16_t ReadDorinfo(Context& ctx, std::string_view path);
int16_t ReadInfoBbs(Context& ctx, std::string_view path);
int16_t ReadDoorSys(Context& ctx, std::string_view path);
// DOOR32.SYS also hands over the connection: its comm type and descriptor.
int16_t ReadDoor32Sys(Context& ctx, std::string_view path);

using DropFileReader = int16_t (*)(Context&, std::string_view);
// The reader for the kind the path names, null for none: the first of
// DORINFO, INFO.BBS (not CALLINFO.BBS), DOOR.SYS and DOOR32.SYS found in the
// path with its letters in capitals.
DropFileReader ReaderFor(std::string_view path);
// What the drop file at `path` says, read as the visit will read it but
// touching nothing else; nothing when it cannot be read.
std::optional<SessionInfo> PeekDropFile(std::string_view path);

// The line-parameter byte for the session's rate and framing, or -1 when the
// parity text is unknown (no set-up at all).
int LineParameterByte(const SessionInfo& session);
// Builds the byte and hands it to the driver; LineStatus keeps its value for
// an unknown parity.
void SetLineParameters(Context& ctx);

}  // namespace brixo
