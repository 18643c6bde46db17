/*
 * Takes a freshly loaded program through its one-time start-up and then into the main loop. The
 * steps share the data in Program: the fixed values go in first because later steps read them
 * back, and the resident check and both kinds of swapping report through one sleep status cell. A
 * step that ends the program leaves the later ones unrun.
 */
#include "startup/startup_sequence.h"

#include "popup/main_loop.h"
#include "startup/configuration.h"
#include "core/failure_traps.h"
#include "startup/install_banner.h"
#include "core/program.h"
#include "support/sound.h"

namespace quillbox::program {

namespace {

void set_fixed_values(Program& p, const kernel::ProgramEntry& entry) {
  ProgramData& d = p.data;
  d.configuration_file_name().set(kConfigurationFileName);
  d.product_name().set(kProductName);
  d.version().set(kVersion);
  d.subtitle().set(kSubtitle);
  d.maker().set(kMakerName);
  d.resident_id().set(kResidentId);
  d.swap_file_prefix().set(kSwapFilePrefix);
  d.kernel_psp().set(static_cast<std::int16_t>(entry.kernel_psp));
  d.transfer_buffer_segment().set(static_cast<std::int16_t>(entry.transfer_buffer));
  d.sleep_scan().set(0);
  d.sleep_shift().set(0);
  d.sleep_status().set(0);
}

void end_if_already_resident(Program& p) {
  p.kernel.check_resident(p.data.product_name(), p.data.resident_id().get(), p.data.sleep_status());
  // An OK status means that no resident copy was found; any other value prints the notice and ends
  // this copy.
  if (p.data.sleep_status().get() == kernel::kStatusOk) return;
  p.console.place_cursor(1, 1);
  p.console.print(p.data.product_name().get() + std::string(kAlreadyResidentTail), true);
  p.console.end_program();
}

void play_tune_unless_switched_off(Program& p) {
  // Only an exact N silences the tune; any other value plays it.
  if (p.data.tune_switch().get() == "N") return;
  support::play_startup_tune(p.m, [&p] { return p.console.poll_key().has_value(); });
}

void prepare_swapping(Program& p) {
  const auto status = p.data.sleep_status();
  p.kernel.prepare_expanded_memory_swapping(status);
  if (status.get() == kernel::kStatusOk) return;
  // Disk is tried only after expanded memory has failed, and its result overwrites the same status
  // cell.
  p.kernel.prepare_disk_swapping(p.data.swap_directory(), status);
  if (status.get() == kernel::kStatusOk) return;
  // Not fatal: the kernel then stays resident whole.
  p.console.print(kDiskSwappingError, true);
}

}  // namespace

void start_up(Program& p, const kernel::ProgramEntry& entry) {
  arm(p, Trap::Error);
  set_fixed_values(p, entry);
  end_if_already_resident(p);
  read_configuration(p);
  arm(p, Trap::PopupEnding);
  normalise_configuration(p);
  draw_install_banner(p);
  work_out_hot_key_code(p);
  play_tune_unless_switched_off(p);
  prepare_swapping(p);
  p.kernel.set_swap_file_prefix(p.data.swap_file_prefix());
  p.data.note_kept().set(false);
  end_the_popup(p);
}

void run_message_program(Program& p, const kernel::ProgramEntry& entry) {
  p.console.initialise();
  // start_up never returns normally, so run_guarded has to take its ending before the main loop
  // can start.
  run_guarded(p, [&] { start_up(p, entry); });
  run_main_loop(p);
}

}  // namespace quillbox::program
