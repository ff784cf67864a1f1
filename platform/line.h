// The caller's line: the operations a serial driver offers a door.
// A backend owns a bounded transmit buffer (a few KiB, as a serial driver has)
// and a bounded receive buffer; bytes pass both ways unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/signals.h"

namespace brixo {

// Bits of the status word.
inline constexpr uint16_t kStatusCarrier = 0x0080;
inline constexpr uint16_t kStatusInputReady = 0x0100;
inline constexpr uint16_t kStatusOverrun = 0x0200;
inline constexpr uint16_t kStatusHoldingEmpty = 0x2000;
inline constexpr uint16_t kStatusShiftEmpty = 0x4000;

class Line {
 public:
  virtual ~Line() = default;

  // Initialise and verify; false when the line cannot be used.
  virtual bool Open() = 0;
  // Release: restore what Open changed. Pending output is flushed first
  // (bounded), so the caller sees the last screen.
  virtual void Close() = 0;
  // Line set-up from the line-parameter byte (bits 7-5 rate code, 4-3 parity,
  // 2 stop bits, 1-0 word length). real_rate is the rate read from the drop
  // file, for backends that can use rates beyond the byte's table. Returns
  // the status word.
  virtual uint16_t SetParameters(uint8_t params, int32_t real_rate) = 0;
  // Mask: 1 XON/XOFF transmit, 2 CTS/RTS, 8 XON/XOFF receive.
  virtual void SetFlowControl(int mask) = 0;
  // Status word; carrier 0080h while the caller is connected.
  virtual uint16_t Status() = 0;
  // Offer one byte to the transmit buffer; false when it is full.
  virtual bool SendChar(uint8_t ch) = 0;
  // Next received byte without taking it, or -1.
  virtual int Peek() = 0;
  // Take the next received byte, or -1.
  virtual int Receive() = 0;

  // Move pending output towards the caller and fetch pending input, without
  // blocking. Called by the platform's wait.
  virtual void Pump() = 0;
  // What the wait's sleep saw on InputFd and OutputFd: their revents, or -1
  // for a descriptor that was not polled (or a sleep that a signal cut
  // short). A descriptor polled quiet needs no read until the next sleep
  // says otherwise; by default the line simply pumps.
  virtual void Polled(int /*in_revents*/, int /*out_revents*/) { Pump(); }
  // Descriptor to poll for input: -1 when none, or while the receive buffer is
  // full (so a sleep never wakes for bytes nobody will take). Output
  // descriptor and whether output is pending.
  virtual int InputFd() const = 0;
  virtual int OutputFd() const = 0;
  virtual bool OutputPending() const = 0;
};

}  // namespace brixo
