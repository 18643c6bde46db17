#include "station/prompt/shell.h"

#include <cctype>

#include "pc/dos_errors.h"
#include "pc/interrupts.h"
#include "pc/psp.h"

namespace quillbox::station {

namespace {

constexpr char kEndOfFile = 0x1A;
constexpr const char* kAutoexec = "C:\\AUTOEXEC.BAT";
constexpr std::uint32_t kBatchEnded = 0xFFFFFFFF;  // a batch position past its end mark


bool is_delimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }
bool ends_word(char c) { return is_delimiter(c) || c == '/'; }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string prompt_text(Shell& shell) {
  const char drive = static_cast<char>('A' + shell.dos.current_drive());
  const std::string dir = shell.dos.current_directory().value_or("");
  return std::string(1, drive) + ":\\" + dir + ">";
}

// After a command the prompt follows a blank line, except on a screen just cleared.
enum class Outcome { Continue, ScreenCleared, Exit };

// "D:" alone selects that drive.
bool is_drive_change(std::string_view word, std::string_view rest) {
  return word.size() == 2 && std::isalpha(static_cast<unsigned char>(word[0])) && word[1] == ':' &&
         first_argument(rest).empty();
}

void change_drive(Shell& shell, char letter) {
  const auto drive = static_cast<std::uint8_t>(letter - 'A');
  shell.dos.select_drive(drive);
  if (shell.dos.current_drive() != drive) shell.dos.print_line("Invalid drive");
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

void echo_command(Shell& shell, std::string_view rest) {
  const std::string setting = upper(trimmed(rest));
  if (setting.empty()) {
    shell.dos.print_line(shell.echo() ? "ECHO is on" : "ECHO is off");
  } else if (setting == "ON" || setting == "OFF") {
    shell.set_echo(setting == "ON");
  } else {
    // The delimiter right after ECHO separates; everything after it is the text.
    shell.dos.print_line(rest.substr(1));
  }
}

// A bare name not found in the current directory is looked for in C:\, the search path the
// environment names.
constexpr const char* kSearchPath = "C:\\";

bool is_bare_name(const std::string& word) { return word.find_first_of(":\\/") == std::string::npos; }

void start_program(Shell& shell, const std::string& word, std::string_view rest) {
  DosResult started = shell.dos.execute(word, rest, shell.at(kShellExecWork), shell.psp);
  if (!started.ok && started.value == pc::dos_error::kErrorFileNotFound && is_bare_name(word)) {
    started = shell.dos.execute(kSearchPath + word, rest, shell.at(kShellExecWork), shell.psp);
  }
  if (started.ok) return;
  switch (started.value) {
    case pc::dos_error::kErrorFileNotFound:
    case pc::dos_error::kErrorPathNotFound:
      shell.dos.print_line("Bad command or file name");
      break;
    case pc::dos_error::kErrorInsufficientMemory:
      shell.dos.print_line("Program too big to fit in memory");
      break;
    default:
      shell.dos.print_line("EXEC failure");
      break;
  }
}

Outcome run_command(Shell& shell, std::string_view line) {
  const CommandLine cmd = split_command_line(line);
  if (cmd.word.empty()) return Outcome::Continue;
  if (cmd.word == "DIR") {
    list_directory(shell, cmd.rest);
  } else if (cmd.word == "TYPE") {
    type_file(shell, cmd.rest);
  } else if (cmd.word == "CLS") {
    clear_screen(shell);
    return Outcome::ScreenCleared;
  } else if (cmd.word == "VER") {
    show_version(shell);
  } else if (cmd.word == "MEM") {
    report_memory(shell);
  } else if (cmd.word == "ECHO") {
    echo_command(shell, cmd.rest);
  } else if (cmd.word == "EXIT") {
    return Outcome::Exit;
  } else if (is_drive_change(cmd.word, cmd.rest)) {
    change_drive(shell, cmd.word[0]);
  } else {
    start_program(shell, cmd.word, cmd.rest);
  }
  return Outcome::Continue;
}

// One line of a batch file from `position` on; the file is open only while the line is read, so
// the programs a batch file starts inherit no handle of it. Empty when the file has ended.
std::optional<std::string> read_batch_line(Shell& shell, const char* path, std::uint32_t& position) {
  const DosResult opened = shell.dos.open(path);
  if (!opened.ok) return std::nullopt;
  const std::uint16_t handle = opened.value;
  std::optional<std::string> line;
  if (shell.dos.seek(handle, position).ok) {
    const DosResult got = shell.dos.read(handle, shell.at(kShellFileBuffer), kShellFileBufferSize);
    if (got.ok && got.value > 0) {
      std::string bytes(got.value, '\0');
      shell.m.memory().read_block(shell.data, kShellFileBuffer,
                                  {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()});
      const auto eof = bytes.find(kEndOfFile);
      if (eof != std::string::npos) bytes.resize(eof);
      const auto newline = bytes.find('\n');
      if (!bytes.empty()) {
        const std::size_t used = newline == std::string::npos ? bytes.size() : newline + 1;
        line = bytes.substr(0, newline == std::string::npos ? bytes.size() : newline);
        if (!line->empty() && line->back() == '\r') line->pop_back();
        position += static_cast<std::uint32_t>(used);
        // A file cut at the end mark has nothing after it.
        if (eof != std::string::npos && newline == std::string::npos) position = kBatchEnded;
      }
    }
  }
  shell.dos.close(handle);
  return line;
}

Outcome run_batch(Shell& shell, const char* path) {
  std::uint32_t position = 0;
  while (position != kBatchEnded) {
    const auto line = read_batch_line(shell, path, position);
    if (!line) break;
    std::string_view text = *line;
    const bool quiet = !text.empty() && text.front() == '@';
    if (quiet) text.remove_prefix(1);
    if (shell.echo() && !quiet) shell.dos.print_line(prompt_text(shell) + std::string(text));
    const Outcome outcome = run_command(shell, text);
    if (outcome == Outcome::Exit) return Outcome::Exit;
    if (outcome == Outcome::Continue && shell.echo() && !quiet) shell.dos.print("\r\n");
  }
  return Outcome::Continue;
}

bool file_exists(Shell& shell, const char* path) {
  const DosResult opened = shell.dos.open(path);
  if (opened.ok) shell.dos.close(opened.value);
  return opened.ok;
}

}  // namespace

CommandLine split_command_line(std::string_view line) {
  std::size_t start = 0;
  while (start < line.size() && is_delimiter(line[start])) ++start;
  std::size_t end = start;
  while (end < line.size() && !ends_word(line[end])) ++end;
  return CommandLine{upper(line.substr(start, end - start)), std::string(line.substr(end))};
}

std::string first_argument(std::string_view rest) {
  std::size_t start = 0;
  while (start < rest.size() && is_delimiter(rest[start])) ++start;
  std::size_t end = start;
  while (end < rest.size() && !is_delimiter(rest[end])) ++end;
  return std::string(rest.substr(start, end - start));
}

namespace {

// "/P" in the command tail: the permanent interpreter that runs AUTOEXEC.BAT.
bool permanent(const platform::dos::ProcessStart& start) {
  const std::string tail = upper(start.command_tail);
  return tail.find("/P") != std::string::npos;
}

// The primary interpreter is its own parent: there is nothing to exit to, so EXIT there switches
// the machine off through the BIOS's power management, when it has one. Before that it runs
// REMOVE, as a user would before switching off, so a resident program gives its swap files and
// expanded memory back.
void exit_interpreter(Shell& shell) {
  if (shell.m.memory().read16(shell.psp, pc::kPspParent) != shell.psp) return;  // a secondary one ends
  start_program(shell, "REMOVE", "");
  Regs r;
  r.ax = 0x5300;  // power management: installed?
  shell.m.int_(pc::interrupt::kSystem, r);
  if (r.cf() || r.bx != 0x504D) return;
  r = Regs{};
  r.ax = 0x5301;  // connect
  shell.m.int_(pc::interrupt::kSystem, r);
  r = Regs{};
  r.ax = 0x5307;  // set power state: all devices off
  r.bx = 0x0001;
  r.cx = 0x0003;
  shell.m.int_(pc::interrupt::kSystem, r);
}

// A command line from the prompt. Ctrl-C while it is typed cancels it: DOS has shown ^C, this
// interpreter's break handler shows the prompt again and returns, and DOS starts the line over.
std::string read_command_line(Shell& shell) {
  const FarPtr entry = shell.at(kShellBreakEntry);
  shell.m.install_code(entry, "COMMAND Ctrl-C at the prompt", [psp = shell.psp](Machine& m, Regs&) {
    Shell at_prompt(m, psp);
    if (at_prompt.echo()) at_prompt.dos.print(prompt_text(at_prompt));
  });
  const FarPtr before = shell.dos.vector(pc::interrupt::kBreak);
  shell.dos.set_vector(pc::interrupt::kBreak, entry);
  std::string line = shell.dos.read_line(shell.at(kShellLineBuffer), kShellMaxLine);
  shell.dos.set_vector(pc::interrupt::kBreak, before);
  shell.m.remove_code(entry);
  return line;
}

}  // namespace

void run_shell(Machine& m, const platform::dos::ProcessStart& start) {
  Shell shell(m, start.psp);
  // Give back all but what the interpreter needs, so that the programs it starts get the rest.
  (void)shell.dos.resize(start.psp, kProcessHeaderParagraphs + kShellDataParagraphs);  // a block always shrinks
  shell.set_echo(true);
  m.memory().write8(shell.data, kShellLineBuffer + 1, 0);  // no template before the first line
  if (permanent(start) && file_exists(shell, kAutoexec) && run_batch(shell, kAutoexec) == Outcome::Exit)
    return exit_interpreter(shell);
  for (;;) {
    if (shell.echo()) shell.dos.print(prompt_text(shell));
    const std::string line = read_command_line(shell);
    shell.dos.print("\r\n");
    if (split_command_line(line).word.empty()) continue;
    const Outcome outcome = run_command(shell, line);
    if (outcome == Outcome::Exit) return exit_interpreter(shell);
    if (outcome == Outcome::Continue) shell.dos.print("\r\n");
  }
}

}  // namespace quillbox::station
