#include "core/failure_traps.h"

#include <string>

#include "console/failure_catch.h"
#include "core/file_handles.h"

namespace quillbox::program {

namespace {

constexpr std::string_view kMissingConfigurationTail = " can not be found in your c:\\";
constexpr std::string_view kBadConfigurationTail = " does not contain the proper information.";
// A trap routine that fails is caught again by the routine armed then; one that keeps failing
// would never let the machine go idle, so the dispatcher gives up after this many in a row.
constexpr int kTrapRoutineFailuresInARow = 8;

[[noreturn]] void error_trap(Program& p) {
  p.console.clear_screen();
  p.console.print("error", true);
  p.console.end_program();
}

[[noreturn]] void configuration_trap(Program& p, std::string_view first_line_tail) {
  show_configuration_screen(p, first_line_tail);
  wait_for_a_key(p);
  p.console.end_program();
}

[[noreturn]] void refused_configuration_trap(Program& p, std::string_view reason) {
  show_configuration_screen(p, kBadConfigurationTail);
  p.console.print(reason, true);
  wait_for_a_key(p);
  p.console.end_program();
}

[[noreturn]] void own_message_file_trap(Program& p) {
  if (p.console.is_open(kOwnMessageFileHandle)) {
    // The pop-up ends silently either way; end the pop-up closes whatever is still open.
    console::FailureReport ignored;
    console::run_catching_failures([&p] { p.console.close(kOwnMessageFileHandle); }, ignored);
  }
  end_the_popup(p);
}

// Runs the armed routine for a failure; returns only by a non-local exit (end of the pop-up, end
// of the program, or a failure of the routine itself).
[[noreturn]] void run_armed_trap(Program& p, std::string_view failure) {
  switch (static_cast<Trap>(p.console.armed_trap())) {
    case Trap::Error:
      error_trap(p);
    case Trap::MissingConfiguration:
      configuration_trap(p, kMissingConfigurationTail);
    case Trap::BadConfiguration:
      configuration_trap(p, kBadConfigurationTail);
    case Trap::RefusedConfiguration:
      refused_configuration_trap(p, failure);
    case Trap::OwnMessageFile:
      own_message_file_trap(p);
    case Trap::PopupEnding:
    // Sending handles a failure of its own recipient-file test where it arms this trap. A later
    // failure, while it is still the armed one, has no delivery to go on with: the pop-up ends.
    case Trap::RecipientFile:
      end_the_popup(p);
  }
  p.m.stop("message program: a console failure with no trap routine armed: " + std::string(failure));
}

}  // namespace

void arm(Program& p, Trap routine) { p.console.arm_trap(static_cast<std::uint16_t>(routine)); }

StretchEnd run_guarded(Program& p, platform::FunctionRef<void()> stretch) {
  console::FailureReport failure;
  switch (console::run_guarded_stretch(stretch, failure)) {
    case console::StretchEnding::Completed:
      return StretchEnd::Completed;
    case console::StretchEnding::Left:
      return StretchEnd::PopupEnded;
    case console::StretchEnding::Failed:
      break;
  }
  for (int attempt = 0; attempt < kTrapRoutineFailuresInARow; ++attempt) {
    console::FailureReport next;
    if (console::run_guarded_stretch([&p, &failure] { run_armed_trap(p, failure.text()); }, next) ==
        console::StretchEnding::Left)
      return StretchEnd::PopupEnded;
    failure = next;
  }
  p.m.stop("message program: the trap routine keeps failing: " + std::string(failure.text()));
}

void show_configuration_screen(Program& p, std::string_view first_line_tail) {
  p.console.clear_screen();
  p.console.print(p.data.configuration_file_name().get() + std::string(first_line_tail), true);
  p.console.print("Read *.DOC", true);
  p.console.print("", true);
}

void refuse_configuration(Program& p, std::string_view reason) {
  arm(p, Trap::RefusedConfiguration);
  p.console.fail(std::string(reason));
}

void wait_for_a_key(Program& p) {
  // Poll key idles the machine whenever it finds no key, so this loop waits rather than spins.
  while (!p.console.poll_key()) {
  }
}

}  // namespace quillbox::program
