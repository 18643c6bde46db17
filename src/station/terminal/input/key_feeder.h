// Keys on their way from the terminal to the PC. A paste or a fast typist gives keys faster than
// a program reads them; on a PC the keys the BIOS buffer cannot hold are lost. The feeder holds
// them in front of the keyboard controller, as a typist's fingers would, and hands over the next
// key each time the PC has taken the last one, so the BIOS buffer keeps its places for programs.
#pragma once

#include <cstddef>
#include <deque>

#include "platform/host/keyboard_layout.h"
#include "platform/machine.h"

namespace quillbox::station {

class KeyFeeder {
 public:
  static constexpr std::size_t kMostWaitingKeys = 8192;  // four long pastes

  // Queues one key's scan codes; false when the queue is full and the key is lost.
  bool add(platform::ScanCodes codes);
  // Hands keys to the PC while it takes them, running the machine after each, at most `most`.
  void feed(platform::Machine& m, std::size_t most);
  bool waiting() const { return !keys_.empty(); }
  std::size_t waiting_keys() const { return keys_.size(); }
  void clear() { keys_.clear(); }

 private:
  std::deque<platform::ScanCodes> keys_;
};

// True when the PC has taken every key it was given: the keyboard controller has nothing left to
// send and the BIOS buffer is empty.
bool pc_took_its_keys(platform::Machine& m);

}  // namespace quillbox::station
