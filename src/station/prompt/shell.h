// The command interpreter "COMMAND": the prompt, its built-in commands, batch files and the
// starting of programs. Its buffers and its one setting (echo) live in its own memory block,
// right above its process header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/services/programs.h"
#include "station/prompt/dos_calls.h"

namespace quillbox::station {

// Offsets in the interpreter's data, the paragraphs right after its process header.
constexpr std::uint16_t kShellScratch = 0x000;     // DosCalls scratch: names, text
constexpr std::uint16_t kShellLineBuffer = 0x100;  // function 0Ah buffer
constexpr std::uint16_t kShellExecWork = 0x190;    // parameter block and command tail for 4Bh
constexpr std::uint16_t kShellFindArea = 0x220;    // transfer area for directory searches
constexpr std::uint16_t kShellEchoFlag = 0x2A0;    // 1: echo batch lines and show the prompt
constexpr std::uint16_t kShellBreakEntry = 0x2B0;  // code: Ctrl-C while the prompt reads a line
constexpr std::uint16_t kShellFileBuffer = 0x300;  // file reads
constexpr std::uint16_t kShellFileBufferSize = 0x200;
constexpr std::uint16_t kShellDataParagraphs = 0x50;
constexpr std::uint8_t kShellMaxLine = 127;

constexpr std::uint16_t kProcessHeaderParagraphs = 0x10;

struct Shell {
  Shell(Machine& machine, std::uint16_t psp_segment)
      : m(machine),
        psp(psp_segment),
        data(static_cast<std::uint16_t>(psp_segment + kProcessHeaderParagraphs)),
        dos(machine, FarPtr{data, kShellScratch}) {}

  FarPtr at(std::uint16_t offset) const { return FarPtr{data, offset}; }
  bool echo() const { return m.memory().read8(data, kShellEchoFlag) != 0; }
  void set_echo(bool on) { m.memory().write8(data, kShellEchoFlag, on ? 1 : 0); }

  Machine& m;
  std::uint16_t psp;
  std::uint16_t data;
  DosCalls dos;
};

// A command line split DOS's way: the command word and everything after it.
struct CommandLine {
  std::string word;  // upper case
  std::string rest;  // as typed, starting right after the word
};
CommandLine split_command_line(std::string_view line);
// The first blank-separated argument of a command's rest, or "".
std::string first_argument(std::string_view rest);

// The built-in commands.
void list_directory(Shell& shell, std::string_view rest);  // DIR
void type_file(Shell& shell, std::string_view rest);       // TYPE
void report_memory(Shell& shell);                          // MEM
void clear_screen(Shell& shell);                           // CLS
void show_version(Shell& shell);                           // VER

// The interpreter's program entry: prompt, AUTOEXEC.BAT, commands, until EXIT.
void run_shell(Machine& m, const platform::dos::ProcessStart& start);

}  // namespace quillbox::station
