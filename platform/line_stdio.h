// The caller on the program's standard input and output, as a Linux BBS runs
// a native door: bytes pass both ways unchanged, the end of input or a
// refusing output is a dropped carrier.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/line.h"
#include "platform/terminal.h"

namespace brixo {

class StdioLine : public Line {
 public:
  // The descriptors are not owned. flush_millis bounds Close()'s wait for
  // pending output.
  explicit StdioLine(int in_fd = 0, int out_fd = 1, int flush_millis = 2000);
  ~StdioLine() override;
  StdioLine(const StdioLine&) = delete;
  StdioLine& operator=(const StdioLine&) = delete;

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

  static constexpr size_t kTransmitSize = 4096;
  static constexpr size_t kReceiveSize = 4096;

 private:
  size_t TxPending() const { return tx_.size() - tx_head_; }
  size_t RxPending() const { return rx_.size() - rx_head_; }
  void WriteOutput();
  void ReadInput();
  void CheckOutput();
  bool Carrier() const;

  int in_fd_;
  int out_fd_;
  int flush_millis_;
  bool open_ = false;
  bool in_is_terminal_ = false;
  std::unique_ptr<TerminalMode> raw_;
  int in_flags_ = -1;
  int out_flags_ = -1;
  std::string tx_;
  size_t tx_head_ = 0;
  std::string rx_;
  size_t rx_head_ = 0;
  bool input_ended_ = false;
  bool output_dead_ = false;
  // The last sleep saw nothing on the descriptor: reading or checking it
  // again before the next sleep would only cost a system call.
  bool input_quiet_ = false;
  bool output_quiet_ = false;
};

}  // namespace brixo
