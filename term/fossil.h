// The driver operations, one procedure each, over the platform's line.
// LineStatus is refreshed only by FossilStatus and FossilSetLine; output
// judges the carrier from the word recorded last.
#pragma once

#include <cstdint>
#include <string_view>

#include "term/context.h"

namespace brixo {

struct LineFlags {
  int16_t input_ready = 0;
  int16_t overrun = 0;
  int16_t holding_empty = 0;
  int16_t shift_empty = 0;
  int16_t carrier = 0;
};

// Opens the line through handlers.open_line(ComPort - 1) and records its
// status; 0 on success, 1 failed.
int16_t FossilInit(Context& ctx);
void FossilDeinit(Context& ctx);
// Mask 4 is passed as 8.
void FossilFlowControl(Context& ctx, int16_t mask);
// Refreshes ctx.LineStatus from the line (0 when no line is open).
void FossilStatus(Context& ctx);
LineFlags DecodeLineStatus(uint16_t status);
// 1 when taken, 0 when the transmit buffer was full.
int16_t FossilSendChar(Context& ctx, uint8_t ch);
// -1 when nothing waits.
int16_t FossilPeek(Context& ctx);
int16_t ReceiveKey(Context& ctx);
void FossilScreenChar(Context& ctx, uint8_t ch);
// Each byte to the local screen through the ANSI interpreter and, unless
// local, to the caller. The carrier is not examined.
void FossilPrint(Context& ctx, std::string_view text);
// Line set-up (driver function 00h); stores the answer in LineStatus.
void FossilSetLine(Context& ctx, uint8_t params);

// Offers a byte until the line takes it. When the line takes nothing for 60
// seconds the carrier counts as lost (LineStatus loses 0080h) and the byte is
// dropped, so output never stalls for ever.
void SendByte(Context& ctx, uint8_t ch);

// One character of a CP437 text (escapes included) to the caller, in the
// caller's character set: one byte, or its glyph as UTF-8.
void SendCharacter(Context& ctx, uint8_t ch);

inline constexpr int kSendStallSeconds = 60;

}  // namespace brixo
