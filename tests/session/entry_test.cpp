/*
 * Checks two decisions made from the command line: whether it asks for help or the version instead
 * of naming a drop file, and whether standard error may be used for messages to the sysop. The
 * second depends on the drop file, the line setting and whether standard error is the very
 * connection the caller is on, so the test builds a real socket pair and drop files to match.
 */
#include "session/entry.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/version.h"
#include "support/scratch_dir.h"

namespace brixo {
namespace {

TEST(CommandLine, OnlyOneArgumentAsksForInformation) {
  const std::optional<std::string> help = InformationAsked({"--help"});
  ASSERT_TRUE(help.has_value());
  EXPECT_TRUE(help->starts_with("Usage: brixo DROPFILE\n"));
  for (const char* needed :
       {"DOOR32.SYS", "DORINFOx.DEF", "INFO.BBS", "DOOR.SYS", "brixo.conf", "BRIXO_LINE",
        "BRIXO_CONSOLE", "BRIXO_LOG", "BRIXO_CHARSET", "brixo(6)"}) {
    EXPECT_NE(help->find(needed), std::string::npos) << needed;
  }
  // Walks the help text line by line; 79 is the longest allowed, not counting the newline.
  size_t start = 0;
  for (size_t end; (end = help->find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << help->substr(start, end - start);
  EXPECT_EQ(InformationAsked({"-h"}), help);
  EXPECT_EQ(InformationAsked({"--version"}), "brixo " + std::string(kVersion) + "\n");

  // No argument, more than one, another case or an unknown option all count as a drop file name,
  // so "--help door.sys" asks for no help.
  const std::vector<std::vector<std::string>> drop_files = {
      {}, {"--help", "door.sys"}, {"door.sys", "--version"}, {"-V"}, {"--HELP"}, {"door.sys"}};
  for (const auto& args : drop_files)
    EXPECT_EQ(InformationAsked(args), std::nullopt) << testing::PrintToString(args);
  // The arguments are joined again with single spaces, so a file name with a space in it survives
  // being split by the shell.
  EXPECT_EQ(CommandTail({"--help", "my", "door.sys"}), "--help my door.sys");
  EXPECT_EQ(CommandTail({}), "");
}

TEST(SysopStderrFor, NotWhenItIsOrMayBeTheCallersLine) {
  test::ScratchDir dir("entry");
  // The caller's connection, and standard error as a BBS may leave it: the
  // same socket.
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  // A duplicate has another number but the same socket behind it, so comparing descriptor numbers
  // alone would miss that this is the caller's line.
  const int err = dup(sv[0]);
  const std::string on_socket = "fd:" + std::to_string(sv[0]);
  // Builds a DOOR.SYS of 20 lines in which only the port differs: COM1: for a remote caller, COM0:
  // for a local one.
  auto door_sys = [](const char* port) {
    std::string text = std::string(port) + "\r\n38400\r\n8\r\n";
    for (int i = 0; i < 17; ++i)
      text += "x\r\n";
    return text;
  };
  test::WriteFile("remote.door.sys", door_sys("COM1:"));
  test::WriteFile("local.door.sys", door_sys("COM0:"));
  // This drop file carries the socket's number in its second line, which is why its case below
  // needs no line setting.
  test::WriteFile("door32.sys", "2\r\n" + std::to_string(sv[0]) +
                                    "\r\n38400\r\nx\r\n1\r\nCaller\r\n"
                                    "Alias\r\n100\r\n60\r\n1\r\n1\r\n");
  // The tail names the drop file and the line is the setting. The same socket gives a different
  // answer by drop file: the caller's line for the remote one, the sysop's for the local one, and
  // perhaps the caller's where none can be read.
  struct Case {
    const char* tail;
    std::string line;
    SysopStderr decision;
  } cases[] = {
      {"remote.door.sys", on_socket, SysopStderr::kCallersLine},
      {"remote.door.sys", "/nonexistent/tty", SysopStderr::kReachesSysop},
      {"local.door.sys", on_socket, SysopStderr::kReachesSysop},
      {"door32.sys", "", SysopStderr::kCallersLine},
      // No drop file to tell: whoever started the program must learn why,
      // but on the line's own descriptor it may be a caller.
      {"missing.door.sys", on_socket, SysopStderr::kPerhapsCallers},
      {"unknown.txt", on_socket, SysopStderr::kPerhapsCallers},
      {"missing.door.sys", "/nonexistent/tty", SysopStderr::kReachesSysop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tail) + " " + c.line);
    // A fresh context for each case, so nothing learned from one drop file carries over to the
    // next.
    Context ctx;
    ctx.command_tail = c.tail;
    ctx.settings.line = c.line;
    EXPECT_EQ(SysopStderrFor(ctx, err), c.decision);
  }
  for (int fd : {err, sv[0], sv[1]})
    close(fd);
}

}  // namespace
}  // namespace brixo
