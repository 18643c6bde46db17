/*
 * Keeps, for each of two message files, how many records have been seen and how many of those are
 * still new to the user, and words the result for the status row, the title and the terminal's
 * notifications. The counts come from the caller; no file is read here. The first count sets the
 * baseline, and later ones raise or lower the number of new records. Throughout, the new never
 * outnumber the seen.
 */
#include "station/watch/message_notice.h"

#include <algorithm>

namespace quillbox::station {

namespace {
constexpr std::string_view kOsc = "\x1b]";
constexpr std::string_view kBel = "\a";
constexpr std::string_view kTitleBase = "Quillbox";

std::string counted(std::size_t n, const std::string& what) {
  return std::to_string(n) + " new message" + (n == 1 ? "" : "s") + " for " + what;
}

std::string broadcasts(std::size_t n) { return std::to_string(n) + " new broadcast" + (n == 1 ? "" : "s"); }

// tmux hands a sequence on to the outer terminal inside DCS "tmux;" with every ESC doubled.
std::string through_tmux(const std::string& sequence) {
  // The doubling keeps an inner ESC from being taken for the start of the closing ESC backslash.
  std::string out = "\x1bPtmux;";
  for (char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  return out + "\x1b\\";
}

// Text for an OSC string: no control characters, and no ';' where OSC 777 splits its fields.
std::string osc_text(const std::string& text) {
  std::string out;
  // Unsigned, so that UTF-8 bytes from 80h up pass the test below; as negative chars they would be
  // dropped.
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c == ';' ? ',' : c);
  }
  return out;
}
}  // namespace

MessageNotice::MessageNotice(std::string user, std::string broadcast_path)
    : user_(std::move(user)), broadcast_path_(std::move(broadcast_path)) {}

// With 5 seen and 2 new, a count of 8 makes 5 new and returns true; a following count of 3 leaves
// 3 seen and 3 new.
bool MessageNotice::update(File file, std::size_t records) {
  Count& c = state(file);
  if (!c.known) {
    c = Count{true, records, 0};
    return false;
  }
  if (records < c.seen) {
    c.seen = records;
    c.fresh = std::min(c.fresh, records);
    return false;
  }
  if (records == c.seen) return false;
  c.fresh += records - c.seen;
  c.seen = records;
  return true;
}

void MessageNotice::start(File file, std::size_t records, std::size_t fresh) {
  state(file) = Count{true, records, std::min(fresh, records)};
}

void MessageNotice::read(File file, std::size_t records) { state(file) = Count{true, records, 0}; }

// Unlike read(), this keeps what was already new: with 4 seen and 1 new, taking 5 as seen leaves 1
// new, and a later update to 5 reports nothing.
void MessageNotice::take_as_seen(File file, std::size_t records) {
  Count& c = state(file);
  c.known = true;
  c.seen = records;
  c.fresh = std::min(c.fresh, records);
}

void MessageNotice::dismiss() {
  // The seen counts stay, so the dismissed records do not come back as new at the next update.
  for (auto& c : counts_) c.fresh = 0;
}

std::string MessageNotice::status() const {
  const std::size_t own = fresh(File::Own), everybody = fresh(File::Broadcast);
  const std::string own_text = counted(own, user_) + ": hot key, then F1";
  const std::string read_broadcasts = ": TYPE " + broadcast_path_;
  // Both, within the 80 columns of the row: how to read the broadcasts shows once the own are read.
  if (own > 0 && everybody > 0) return own_text + "; " + broadcasts(everybody);
  if (own > 0) return own_text;
  if (everybody > 0) return broadcasts(everybody) + read_broadcasts + " or quillbox messages --everybody";
  return "";
}

std::string MessageNotice::title() const {
  const std::size_t own = fresh(File::Own), everybody = fresh(File::Broadcast);
  std::string t(kTitleBase);
  if (own > 0) t += ": " + counted(own, user_);
  if (everybody > 0) t += (own > 0 ? ", " : ": ") + broadcasts(everybody);
  return t;
}

std::string terminal_title(const std::string& title) {
  return std::string(kOsc) + "2;" + osc_text(title) + std::string(kBel);
}

std::string notice_alert(const std::string& title, const std::string& text, bool in_tmux) {
  const std::string osc9 = std::string(kOsc) + "9;" + osc_text(text) + std::string(kBel);
  const std::string osc777 =
      std::string(kOsc) + "777;notify;" + osc_text(std::string(kTitleBase)) + ";" + osc_text(text) + std::string(kBel);
  // Only the notifications are wrapped; the bell and the title go to tmux itself.
  const std::string notifications = in_tmux ? through_tmux(osc9) + through_tmux(osc777) : osc9 + osc777;
  return std::string(kBel) + terminal_title(title) + notifications;
}

}  // namespace quillbox::station
