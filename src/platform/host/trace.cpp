/*
 * Writes a debugging trace as text lines, folding repeated port accesses into one. port() only
 * holds the current run in run_; a differing access, a call of line() or a flush ends the run and
 * writes it, so lines stay in the order their events began. Neither line() nor port() tests the
 * class mask, so on() is to be asked first.
 */
#include "platform/host/trace.h"

#include <array>
#include <cstdio>

namespace quillbox::platform {

namespace {

// Indexed by TraceClass and by bit number in the mask, so the order must match the enumerators.
constexpr std::array<std::string_view, 5> kClassNames = {"bios", "dos", "kernel", "ems", "keys"};
constexpr unsigned kAllClasses = (1u << kClassNames.size()) - 1;

std::string_view class_name(TraceClass c) { return kClassNames[static_cast<std::size_t>(c)]; }

}  // namespace

std::optional<unsigned> parse_trace_classes(std::string_view list) {
  unsigned classes = 0;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    const std::string_view name = list.substr(0, comma);
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    // Empty names are skipped: a doubled comma changes nothing, and an empty list gives 0, which
    // means no trace.
    if (name.empty()) continue;
    if (name == "all") {
      classes |= kAllClasses;
      continue;
    }
    bool known = false;
    for (std::size_t i = 0; i < kClassNames.size(); ++i) {
      if (kClassNames[i] == name) {
        classes |= 1u << i;
        known = true;
      }
    }
    if (!known) return std::nullopt;
  }
  return classes;
}

Trace::Trace(const TraceSettings& settings) {
  if (settings.classes == 0 || settings.file.empty()) return;
  out_.open(settings.file, std::ios::binary | std::ios::trunc);
  if (out_) classes_ = settings.classes;
}

Trace::~Trace() { flush(); }

void Trace::line(TraceClass c, std::uint64_t tick, std::string_view context, std::string_view text) {
  end_port_run();
  write_line(c, tick, context, text);
}

void Trace::port(TraceClass c, std::uint64_t tick, std::string_view context, std::uint16_t port, bool write,
                 std::uint8_t value) {
  if (run_ && run_->cls == c && run_->port == port && run_->write == write && run_->context == context) {
    // The run keeps the tick of its first access; a changed value does not end it.
    ++run_->count;
    run_->value = value;
    return;
  }
  end_port_run();
  run_ = PortRun{c, tick, std::string(context), port, write, value, 1};
}

void Trace::flush() {
  end_port_run();
  if (out_.is_open()) out_.flush();
}

void Trace::end_port_run() {
  if (!run_) return;
  char text[64];
  std::snprintf(text, sizeof text, "%s %03Xh %s %02X", run_->write ? "OUT" : "IN", run_->port,
                run_->write ? "<-" : "->", run_->value);
  std::string line = text;
  if (run_->count > 1) line += " (" + std::to_string(run_->count) + " times)";
  // The copy outlives the reset. write_line takes the context as a view, which would otherwise
  // point into a destroyed string.
  const PortRun run = *run_;
  run_.reset();
  write_line(run.cls, run.tick, run.context, line);
}

void Trace::write_line(TraceClass c, std::uint64_t tick, std::string_view context, std::string_view text) {
  char head[32];
  std::snprintf(head, sizeof head, "%8llu %-6s ", static_cast<unsigned long long>(tick), class_name(c).data());
  out_ << head << '[' << context << "] " << text << '\n';
}

}  // namespace quillbox::platform
