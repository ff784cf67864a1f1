#include "term/fossil.h"

#include <cmath>

namespace brixo {

int16_t FossilInit(Context& ctx) {
  if (!ctx.handlers.open_line)
    return 1;
  std::unique_ptr<Line> line = ctx.handlers.open_line(ctx.session.ComPort - 1);
  if (!line || !line->Open())
    return 1;
  ctx.io.line = std::move(line);
  // Output judges the carrier from the word recorded last; the line set-up
  // may make no driver call at all (an unknown parity), so record it now.
  FossilStatus(ctx);
  return 0;
}

void FossilDeinit(Context& ctx) {
  if (!ctx.io.line)
    return;
  ctx.io.line->Close();
  ctx.io.line.reset();
}

void FossilFlowControl(Context& ctx, int16_t mask) {
  if (mask == 4)
    mask = 8;
  if (ctx.io.line)
    ctx.io.line->SetFlowControl(mask);
}

void FossilStatus(Context& ctx) {
  ctx.LineStatus = ctx.io.line ? ctx.io.line->Status() : uint16_t{0};
  // A stalled line or a hang-up signal means the caller is gone, whatever
  // the line itself reports.
  if (ctx.output_stalled || HangupMarked()) {
    ctx.LineStatus = static_cast<uint16_t>(ctx.LineStatus & ~kStatusCarrier);
  }
}

LineFlags DecodeLineStatus(uint16_t status) {
  auto bit = [status](uint16_t mask) -> int16_t { return (status & mask) ? 1 : 0; };
  return LineFlags{bit(kStatusInputReady), bit(kStatusOverrun), bit(kStatusHoldingEmpty),
                   bit(kStatusShiftEmpty), bit(kStatusCarrier)};
}

int16_t FossilSendChar(Context& ctx, uint8_t ch) {
  return ctx.io.line && ctx.io.line->SendChar(ch) ? 1 : 0;
}

int16_t FossilPeek(Context& ctx) {
  if (!ctx.io.line)
    return -1;
  int c = ctx.io.line->Peek();
  return c < 0 ? int16_t{-1} : static_cast<int16_t>(c & 0xFF);
}

int16_t ReceiveKey(Context& ctx) {
  if (FossilPeek(ctx) < 0)
    return -1;
  int c = ctx.io.Receive();
  return c < 0 ? int16_t{-1} : static_cast<int16_t>(c & 0xFF);
}

void FossilScreenChar(Context& ctx, uint8_t ch) {
  ctx.io.console.AnsiWrite(ch);
}

void FossilPrint(Context& ctx, std::string_view text) {
  for (char c : text) {
    auto ch = static_cast<uint8_t>(c);
    FossilScreenChar(ctx, ch);
    if (ctx.session.LocalMode == 0)
      SendCharacter(ctx, ch);
  }
}

void FossilSetLine(Context& ctx, uint8_t params) {
  ctx.LineStatus =
      ctx.io.line ? ctx.io.line->SetParameters(params, ctx.session.BaudRate) : uint16_t{0};
}

void SendByte(Context& ctx, uint8_t ch) {
  // Once the line has stalled the caller counts as gone: waiting out the
  // limit again for every later byte would freeze the visit for hours.
  if (!ctx.io.line || ctx.output_stalled)
    return;
  if (ctx.io.line->SendChar(ch))
    return;
  // The clock is read only once a byte has to wait: a screen is thousands of bytes.
  const auto limit = static_cast<uint32_t>(std::lround(kSendStallSeconds * kTicksPerSecond));
  const uint32_t start = ctx.io.clock->Ticks();
  do {
    if (ctx.io.clock->Ticks() - start >= limit) {
      ctx.output_stalled = true;
      ctx.LineStatus = static_cast<uint16_t>(ctx.LineStatus & ~kStatusCarrier);
      return;
    }
    ctx.io.Pause(kPassMillis);
  } while (!ctx.io.line->SendChar(ch));
}

void SendCharacter(Context& ctx, uint8_t ch) {
  if (ctx.charset == Charset::kCp437) {
    SendByte(ctx, ch);
    return;
  }
  for (char byte : Cp437StreamToUtf8(ch))
    SendByte(ctx, static_cast<uint8_t>(byte));
}

}  // namespace brixo
