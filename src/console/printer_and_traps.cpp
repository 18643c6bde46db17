// The printer line, trap arming and the end of the program.
#include "console/console.h"
#include "pc/dos_functions.h"
#include "pc/interrupts.h"
#include "platform/dos_call.h"

namespace quillbox::console {

namespace {

constexpr std::uint8_t kPrintCharacter = 0x00, kPrinterStatus = 0x02;
constexpr std::uint16_t kFirstPrinter = 0;
constexpr std::uint8_t kPrinterTimedOut = 0x01, kPrinterIoError = 0x08, kPrinterOutOfPaper = 0x20;
constexpr std::uint8_t kPrinterErrors = kPrinterTimedOut | kPrinterIoError | kPrinterOutOfPaper;
constexpr std::uint8_t kPrinterSelected = 0x10;

std::uint8_t printer_call(Machine& m, std::uint8_t function, std::uint8_t character) {
  platform::Regs r;
  r.set_ah(function);
  r.set_al(character);
  r.dx = kFirstPrinter;
  m.int_(pc::interrupt::kPrinter, r);
  return r.ah();
}

// A printer is ready for a line when it is on line (selected) with no error. Neither "no error"
// nor "not busy" alone will do: a BIOS that knows no port for it returns the status call's AH
// untouched, and a port with nothing on it (DOSBox's) answers 00h; the first byte would then fail
// only at the BIOS's time-out, or not at all.
bool printer_ready(Machine& m) {
  const std::uint8_t status = printer_call(m, kPrinterStatus, 0);
  return (status & kPrinterSelected) != 0 && (status & kPrinterErrors) == 0;
}

}  // namespace

void Console::print_line_on_printer(std::string_view text) {
  // A printer that is not ready fails before the first byte, so no line is left half printed.
  if (!printer_ready(m_)) fail("printer not ready");
  const std::string line = std::string(text) + "\r\n";
  for (const char c : line) {
    if (printer_call(m_, kPrintCharacter, static_cast<std::uint8_t>(c)) & kPrinterErrors) fail("printer error");
  }
}

void Console::arm_trap(std::uint16_t routine) { block().set_word(block::kArmedTrap, routine); }

std::uint16_t Console::armed_trap() const { return block().word(block::kArmedTrap); }

void Console::end_program(std::uint8_t code) {
  close_all();
  platform::Regs r;
  r.set_al(code);
  platform::dos_call(m_, pc::dos_function::kEndProcess, r);
  m_.stop("DOS came back from ending the program");
}

}  // namespace quillbox::console
