// The caller on a serial device, such as /dev/ttyS0 or /dev/ttyUSB0: opened
// without becoming the controlling terminal and without waiting for a
// carrier, raw, framed as the line set-up asks. What the device had is given
// back on release.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <termios.h>

#include "platform/line.h"
#include "platform/line_stdio.h"
#include "platform/posix/fd.h"

namespace brixo {

class SerialLine : public Line {
 public:
  // flush_millis bounds Close()'s wait for the caller to get the last output.
  explicit SerialLine(std::string path, int flush_millis = 2000);
  ~SerialLine() override;
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  bool Open() override;
  void Close() override;
  uint16_t SetParameters(uint8_t params, int32_t real_rate) override;
  void SetFlowControl(int mask) override;
  uint16_t Status() override;
  bool SendChar(uint8_t ch) override;
  int Peek() override;
  int Receive() override;
  void Pump() override;
  void Polled(int in_revents, int out_revents) override;
  int InputFd() const override;
  int OutputFd() const override;
  bool OutputPending() const override;

 private:
  bool CarrierDetected() const;
  int DeviceQueue() const;

  std::string path_;
  int flush_millis_;
  posix::Fd fd_;
  // The device reports its modem lines (a pseudo-terminal does not).
  bool modem_lines_ = false;
  // Buffers and raw mode; the descriptor is ours.
  std::unique_ptr<StdioLine> io_;
};

// The speed for a line-parameter byte: its rate code, except that a rate read
// in full beyond the code's table (57600, 115200) is used as such.
speed_t SerialSpeed(uint8_t params, int32_t real_rate);
// t with the speed, parity, stop bits and word length of the byte.
termios FramedTermios(termios t, uint8_t params, int32_t real_rate);
// t with the handshakes of a flow-control mask: 2 RTS/CTS, 1 XON/XOFF for
// output, 8 XON/XOFF for input.
termios FlowTermios(termios t, int mask);

}  // namespace brixo
