// A small stand-in for DOS's handle functions over files held in memory, with a log of what was
// asked of it and ways to make a call fail: with a DOS error, or through the critical-error
// interrupt as a device error would. It lets the file routines be checked call by call.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine.h"

namespace quillbox::support::testing {

using platform::FarPtr;
using platform::Machine;
using platform::Regs;

constexpr FarPtr kScriptedDosEntry{0xF100, 0x0000};
constexpr std::uint16_t kDosFailOnCriticalError = 83;

class ScriptedDos {
 public:
  struct File {
    std::vector<std::uint8_t> bytes;
    std::uint16_t date = 0, time = 0;
  };
  struct Failure {
    std::uint8_t function = 0;
    std::optional<std::uint8_t> critical{};  // a device error by its critical-error number
    std::uint16_t dos_error = 0;             // otherwise this DOS error
    bool unwind = false;                     // the call never returns: its context is unwound
    int let_through = 0;                     // calls of the function that succeed first
  };
  struct Unwound {};

  explicit ScriptedDos(Machine& m) {
    m.install_code(kScriptedDosEntry, "scripted DOS", [this](Machine& mm, Regs& r) { serve(mm, r); });
    m.set_vector(0x21, kScriptedDosEntry);
  }

  std::map<std::string, File> files;
  std::set<std::string> directories;  // made with 39h, by full name
  std::vector<std::string> log;       // one line per call
  std::vector<Failure> failures;      // used up in order, each by the first call of its function
  int lock_refusals = 0;              // region locks refused as held by someone else
  // Calls on the append lock's directory (a name holding ".QLK") are served, but neither logged
  // nor failed, unless this is set: the tests of the file routines see only their own calls.
  bool show_lock_directory = false;
  std::function<void(ScriptedDos&)> before_each_call;  // another station's doings between calls
  std::vector<std::uint8_t> critical_answers;  // what the critical-error handler answered
  std::uint32_t write_limit = 0xFFFFFFFF;      // bytes a write takes before the disk is full

  int open_handles() const { return static_cast<int>(handles_.size()); }
  int count(const std::string& prefix) const {
    int n = 0;
    for (const auto& line : log) n += line.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  struct Open {
    std::string name;
    std::uint32_t position = 0;
    bool locked = false;
  };

  void fail(Regs& r, std::uint16_t error) {
    r.ax = error;
    r.set_cf(true);
  }
  // Runs a device error through interrupt 24h; true when the caller must see a failure.
  bool device_error(Machine& m, std::uint8_t number, Regs& r) {
    Regs c;
    c.set_ah(0x00);
    c.di = number;
    m.int_(0x24, c);
    critical_answers.push_back(c.al());
    if (c.al() == 3) {
      fail(r, kDosFailOnCriticalError);
      return true;
    }
    if (c.al() != 0) ADD_FAILURE() << "critical-error handler answered " << int(c.al());
    return false;  // ignored: the call goes on as if nothing happened
  }

  // The name a call is about: its own for the calls by name, the open file's for handle calls.
  std::string name_of_call(Machine& m, const Regs& r) const {
    switch (r.ah()) {
      case 0x39: case 0x3A: case 0x3C: case 0x3D: case 0x41: case 0x43: return m.memory().read_asciiz(r.ds, r.dx);
      default: {
        const auto it = handles_.find(r.bx);
        return it == handles_.end() ? "" : it->second.name;
      }
    }
  }

  void serve(Machine& m, Regs& r) {
    if (before_each_call) before_each_call(*this);
    if (show_lock_directory || name_of_call(m, r).find(".QLK") == std::string::npos) return serve_logged(m, r);
    const std::size_t logged = log.size();
    r.set_cf(false);
    serve_call(m, r);
    log.resize(logged);
  }

  void serve_logged(Machine& m, Regs& r) {
    r.set_cf(false);
    const std::uint8_t fn = r.ah();
    for (auto it = failures.begin(); it != failures.end(); ++it) {
      if (it->function != fn) continue;
      if (it->let_through > 0) {
        --it->let_through;
        break;
      }
      const Failure f = *it;
      failures.erase(it);
      log.push_back("fail " + platform::hex(fn, 2));
      if (f.unwind) throw Unwound{};
      if (f.critical) {
        if (device_error(m, *f.critical, r)) return;
        break;
      }
      return fail(r, f.dos_error);
    }
    serve_call(m, r);
  }

  void serve_call(Machine& m, Regs& r) {
    const std::uint8_t fn = r.ah();
    switch (fn) {
      case 0x3C: case 0x3D: return open(m, r, fn == 0x3C);
      case 0x3E: return close(r);
      case 0x3F: return read(m, r);
      case 0x40: return write(m, r);
      case 0x42: return seek(r);
      case 0x57: return stamp(r);
      case 0x5C: return lock(r);
      case 0x39: case 0x3A: return directory(m, r, fn == 0x39);
      case 0x41: return remove(m, r);
      case 0x43: return attributes(m, r);
      default: ADD_FAILURE() << "unexpected DOS function " << platform::hex(fn, 2); fail(r, 1);
    }
  }

  Open* handle(Regs& r) {
    const auto it = handles_.find(r.bx);
    if (it == handles_.end()) {
      fail(r, 6);
      return nullptr;
    }
    return &it->second;
  }

  void open(Machine& m, Regs& r, bool create) {
    const std::string name = m.memory().read_asciiz(r.ds, r.dx);
    if (create) {
      files[name] = File{};
    } else if (!files.count(name)) {
      log.push_back("open " + name + " missing");
      return fail(r, 2);
    }
    const std::uint16_t h = next_handle_++;
    handles_[h] = Open{name};
    log.push_back((create ? "create " : "open ") + name + " mode " + platform::hex(r.al(), 2));
    r.ax = h;
  }
  void directory(Machine& m, Regs& r, bool make) {
    const std::string name = m.memory().read_asciiz(r.ds, r.dx);
    log.push_back((make ? "mkdir " : "rmdir ") + name);
    const bool there = directories.count(name) != 0;
    if (make) {
      if (there || files.count(name)) return fail(r, 5);
      directories.insert(name);
      return;
    }
    if (!there) return fail(r, 3);
    const std::string inside = name + "\\";
    for (const auto& [file, bytes] : files)
      if (file.rfind(inside, 0) == 0) return fail(r, 5);
    for (const auto& d : directories)
      if (d.rfind(inside, 0) == 0) return fail(r, 5);
    directories.erase(name);
  }
  void attributes(Machine& m, Regs& r) {
    const std::string name = m.memory().read_asciiz(r.ds, r.dx);
    log.push_back("attributes " + name);
    if (directories.count(name)) r.cx = 0x10;
    else if (files.count(name)) r.cx = 0x20;
    else fail(r, 2);
  }
  void remove(Machine& m, Regs& r) {
    const std::string name = m.memory().read_asciiz(r.ds, r.dx);
    log.push_back("delete " + name);
    if (files.erase(name) == 0) fail(r, 2);
  }
  void close(Regs& r) {
    if (!handle(r)) return;
    log.push_back("close " + handles_[r.bx].name);
    handles_.erase(r.bx);
  }
  void read(Machine& m, Regs& r) {
    Open* o = handle(r);
    if (!o) return;
    const auto& bytes = files[o->name].bytes;
    const std::uint32_t n = std::min<std::uint32_t>(r.cx, o->position < bytes.size() ? bytes.size() - o->position : 0);
    for (std::uint32_t i = 0; i < n; ++i) m.memory().write8(r.ds, static_cast<std::uint16_t>(r.dx + i), bytes[o->position + i]);
    log.push_back("read " + o->name + " at " + std::to_string(o->position) + " " + std::to_string(n));
    o->position += n;
    r.ax = static_cast<std::uint16_t>(n);
  }
  void write(Machine& m, Regs& r) {
    Open* o = handle(r);
    if (!o) return;
    auto& bytes = files[o->name].bytes;
    log.push_back("write " + o->name + " at " + std::to_string(o->position) + " " + std::to_string(r.cx) +
                  (o->locked ? " locked" : ""));
    const std::uint32_t n = std::min<std::uint32_t>(r.cx, write_limit);
    if (r.cx == 0) bytes.resize(o->position);
    if (bytes.size() < o->position + n) bytes.resize(o->position + n);
    for (std::uint32_t i = 0; i < n; ++i) bytes[o->position + i] = m.memory().read8(r.ds, static_cast<std::uint16_t>(r.dx + i));
    o->position += n;
    r.ax = static_cast<std::uint16_t>(n);
  }
  void seek(Regs& r) {
    Open* o = handle(r);
    if (!o) return;
    const std::uint32_t distance = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    const std::uint32_t base = r.al() == 0 ? 0 : r.al() == 1 ? o->position : files[o->name].bytes.size();
    o->position = base + distance;
    log.push_back("seek " + o->name + " to " + std::to_string(o->position));
    r.ax = static_cast<std::uint16_t>(o->position & 0xFFFF);
    r.dx = static_cast<std::uint16_t>(o->position >> 16);
  }
  void stamp(Regs& r) {
    Open* o = handle(r);
    if (!o) return;
    File& f = files[o->name];
    if (r.al() == 0) {
      r.cx = f.time;
      r.dx = f.date;
      log.push_back("get stamp " + o->name);
    } else {
      f.time = r.cx;
      f.date = r.dx;
      log.push_back("set stamp " + o->name);
    }
  }
  void lock(Regs& r) {
    Open* o = handle(r);
    if (!o) return;
    const std::uint32_t at = (static_cast<std::uint32_t>(r.cx) << 16) | r.dx;
    const std::uint32_t length = (static_cast<std::uint32_t>(r.si) << 16) | r.di;
    if (r.al() == 0 && lock_refusals > 0) {
      --lock_refusals;
      log.push_back("lock refused");
      return fail(r, 33);
    }
    o->locked = r.al() == 0;
    log.push_back(std::string(r.al() == 0 ? "lock " : "unlock ") + o->name + " " + std::to_string(at) + "+" +
                  std::to_string(length));
  }

  std::map<std::uint16_t, Open> handles_;
  std::uint16_t next_handle_ = 5;
};

}  // namespace quillbox::support::testing
