// Built-in programs: what DOS's load-and-execute (INT 21h function 4Bh) can start. Each one is
// native code that runs on a context of its own, as its own DOS process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/machine.h"

namespace quillbox::platform::dos {

struct ProcessStart {
  std::uint16_t psp = 0;           // the new process header; DS = ES = psp on entry
  std::uint16_t block_paragraphs;  // size of the memory block DOS gave the process, PSP included
  std::string command_tail;        // as in the PSP at 80h, without the leading length byte
};

struct BuiltinProgram {
  std::string name;                  // "QX": found as QX, QX.EXE or QX.COM, in any case
  std::uint32_t image_paragraphs;    // least memory the program needs above its PSP
  // Runs on the new process's context. Returning is INT 21h function 4Ch with code 0.
  std::function<void(Machine&, const ProcessStart&)> entry;
  // As the first process, started again (without AUTOEXEC.BAT) whenever it ends, as DOS reloads
  // its primary command interpreter.
  bool permanent = false;
};

class ProgramRegistry {
 public:
  void add(BuiltinProgram program);
  // Case-insensitive; a trailing ".EXE" or ".COM" and any drive or directory part are ignored.
  const BuiltinProgram* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  std::map<std::string, BuiltinProgram> programs_;  // keyed by upper-case name
};

}  // namespace quillbox::platform::dos
