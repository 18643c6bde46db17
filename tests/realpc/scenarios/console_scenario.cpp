/*
 * Exercises the console services and the direct video writers, leaving fixed output to compare
 * between machines. draw_console_scenario clears the screen, so it has to run first; the other
 * functions add to what is already shown. Between them failing_stretch and show_failure use rows 8
 * and 9, and the support boxes are drawn last over rows 11 to 19.
 */
#include "realpc/scenarios/console_scenario.h"

#include "support/video.h"

namespace quillbox::realpc_test {

void draw_console_scenario(console::Console& c) {
  c.set_colours(14, 1);
  c.clear_screen();
  c.print("Console services on this PC", true);
  c.set_colours(15, 4);
  c.print("white on red", false);
  c.tab_to_column(30);
  c.set_colours(26, 2);  // blinking light green on green
  c.print("blinking", true);
  c.set_colours(7, 0);
  for (long n : {0L, 7L, -42L, 65535L, -2147483647L}) c.print_number(n);
  c.print("", true);
  // Past column 80: the text wraps to the next row.
  c.place_cursor(6, 70);
  // Only 11 columns, 70 to 80, are left for 24 characters.
  c.print("wraps past column eighty");
  // Line ends on row 24 scroll rows 1-24 up in the current colours; row 25 stays.
  c.place_cursor(25, 1);
  c.set_colours(0, 7);
  c.print("row 25 stays where it is");
  c.set_colours(11, 5);
  c.place_cursor(23, 1);
  for (int i = 1; i <= 3; ++i) {
    c.print("scrolled line ");
    c.print_number(i, true);
  }
  c.place_cursor(12, 40);
  c.set_colours(12, 0);
  c.print("the cursor ends here:");
}

void write_and_show_console_file(console::Console& c) {
  c.open_for_writing(1, kScenarioFile);
  c.write_text(1, "Name");
  c.file_tab_to_column(1, 12);
  c.write_line(1, "Carol Jones");
  c.write_line(1, "Phone, (555) 123-4567");
  c.write_text(1, "  last item without a line end");
  c.close(1);
  c.open_for_reading(2, kScenarioFile);
  c.place_cursor(14, 1);
  c.set_colours(10, 0);
  while (!c.end_of_file(2)) c.print("[" + c.read_item(2) + "]", true);
  c.close(2);
}

void failing_stretch(console::Console& c) {
  c.place_cursor(8, 1);
  c.set_colours(15, 0);
  c.print("before the failure;");
  c.place_cursor(26, 1);
  c.print("never shown");
}

void show_failure(console::Console& c, std::string_view report) {
  // No colours are set here, so after failing_stretch the report appears in its 15 on 0.
  c.place_cursor(9, 1);
  c.print("caught: ");
  c.print(report);
}

void draw_support_scenario(platform::Machine& m, const program::ProgramData& data) {
  for (int style = 1; style <= 5; ++style) {
    // Left edges are 2, 17, 32, 47 and 62, so the last box ends at column 74.
    const int left = 2 + (style - 1) * 15;
    support::direct_box_drawer(m, data, 0x1F, style == 5 ? 0x2A : style, 0x4E, 0, 15, left, 19, left + 12);
    support::direct_text_writer(m, data, "style", 0, 17, left + 2, 0x70 + style);
  }
  support::direct_box_drawer(m, data, 0x07, 2, 0x0F, 0, 11, 60, 13, 56);  // corners the other way round
}

}  // namespace quillbox::realpc_test
