// The machine's trace: one line per interrupt call, run of port accesses, context switch and
// kernel decision, each with the virtual tick, written to a file while debugging. Off, it costs
// one test of a bit mask at each place that could write a line; nothing is formatted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "platform/host/trace_class.h"

namespace quillbox::platform {


// Which classes to trace, and where to.
struct TraceSettings {
  unsigned classes = 0;  // bits by TraceClass; 0: no trace
  std::filesystem::path file;
};

// "bios,dos,kernel,ems,keys" (any of them, in any order, or "all") to a set of class bits;
// nullopt for an unknown name.
std::optional<unsigned> parse_trace_classes(std::string_view list);
constexpr unsigned trace_bit(TraceClass c) { return 1u << static_cast<unsigned>(c); }

class Trace {
 public:
  // Opens the file; a file that cannot be written leaves the trace off.
  explicit Trace(const TraceSettings& settings);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool on(TraceClass c) const { return (classes_ & trace_bit(c)) != 0; }

  // One line: the tick, the class, the running context and the text.
  void line(TraceClass c, std::uint64_t tick, std::string_view context, std::string_view text);
  // A port access: a run of accesses to one port in one direction makes a single line, with
  // the number of accesses and the last value.
  void port(TraceClass c, std::uint64_t tick, std::string_view context, std::uint16_t port, bool write,
            std::uint8_t value);
  void flush();

 private:
  struct PortRun {
    TraceClass cls;
    std::uint64_t tick;
    std::string context;
    std::uint16_t port;
    bool write;
    std::uint8_t value;
    std::uint32_t count;
  };
  void write_line(TraceClass c, std::uint64_t tick, std::string_view context, std::string_view text);
  void end_port_run();

  unsigned classes_ = 0;
  std::ofstream out_;
  std::optional<PortRun> run_;
};

}  // namespace quillbox::platform
