// Execution contexts on their own: what a context's stack holds when the machine shuts down, where
// an exception goes, a switch inside a catch block, the guard below every stack and, under
// AddressSanitizer, that a fault on a context's stack is still caught.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/contexts/fiber.h"
#include "platform/contexts/sanitizers.h"

namespace quillbox::platform {
namespace {

// Writes its name to a log when destroyed.
struct Witness {
  Witness(std::vector<std::string>& log, std::string name) : log(&log), name(std::move(name)) {}
  Witness(const Witness&) = delete;
  Witness& operator=(const Witness&) = delete;
  ~Witness() {
    if (log != nullptr) log->push_back(name);
  }
  std::vector<std::string>* log;
  std::string name;
};

// Parks several calls deep, holding a witness in each frame.
void park_deep(Fibers& f, std::vector<std::string>& log, int depth) {
  Witness w(log, "frame " + std::to_string(depth));
  if (depth == 0) {
    f.switch_to(kHostFiber);
    log.push_back("ran past its park");
    return;
  }
  park_deep(f, log, depth - 1);
}

TEST(Fibers, ShutdownUnwindsEveryParkedStackAndDropsWhatUnstartedBodiesHold) {
  std::vector<std::string> log;
  std::vector<std::exception_ptr> failures;
  {
    Fibers f;
    f.set_failure_handler([&](std::exception_ptr e) { failures.push_back(e); });
    const FiberId parked = f.spawn("parked", [&]() -> FiberId {
      park_deep(f, log, 2);
      return kHostFiber;
    });
    f.spawn("unstarted", [w = std::make_shared<Witness>(log, "unstarted capture")]() -> FiberId {
      w->log->push_back("unstarted ran");
      return kHostFiber;
    });
    const FiberId done = f.spawn("done", [&]() -> FiberId {
      Witness w(log, "done frame");
      return kHostFiber;
    });
    f.switch_to(parked);
    f.switch_to(done);
    EXPECT_EQ(f.current(), kHostFiber);
    EXPECT_EQ(f.live_count(), 3u);  // the host, the parked one and the unstarted one
    log.push_back("shutdown");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"done frame", "shutdown", "frame 0", "frame 1", "frame 2",
                                           "unstarted capture"}));
  EXPECT_TRUE(failures.empty()) << "cancellation is no failure";
}

TEST(Fibers, AnExceptionEndsOnlyItsOwnContextAndReachesTheHandlerThere) {
  Fibers f;
  std::optional<FiberId> handled_on;
  std::string message;
  f.set_failure_handler([&](std::exception_ptr e) {
    handled_on = f.current();
    try {
      std::rethrow_exception(e);
    } catch (const std::runtime_error& r) {
      message = r.what();
    }
  });
  int other_rounds = 0;
  const FiberId other = f.spawn("other", [&]() -> FiberId {
    for (;;) {
      ++other_rounds;
      f.switch_to(kHostFiber);
    }
  });
  const FiberId thrower = f.spawn("thrower", [&]() -> FiberId {
    f.switch_to(other);  // the exception comes on a later turn, from a resumed stack
    throw std::runtime_error("broken");
  });
  f.switch_to(thrower);  // runs other once, which hands to the host
  f.switch_to(thrower);
  EXPECT_EQ(f.current(), kHostFiber);
  EXPECT_EQ(handled_on, thrower);
  EXPECT_EQ(message, "broken");
  EXPECT_FALSE(f.alive(thrower));
  f.switch_to(other);
  EXPECT_EQ(other_rounds, 2);
  EXPECT_TRUE(f.alive(other));
}

TEST(Fibers, EachContextKeepsTheExceptionItIsHandlingAcrossASwitch) {
  // Two contexts each switch away inside a catch block; each must rethrow its own exception.
  Fibers f;
  std::vector<std::string> rethrown;
  FiberId second = 0;
  auto rethrow_own = [&] {
    try {
      throw;
    } catch (const std::exception& e) {
      rethrown.push_back(e.what());
    }
  };
  const FiberId first = f.spawn("first", [&]() -> FiberId {
    try {
      throw std::runtime_error("first's");
    } catch (...) {
      f.switch_to(second);
      rethrow_own();
    }
    rethrown.push_back("first handled " + std::to_string(std::uncaught_exceptions()));
    return second;
  });
  second = f.spawn("second", [&]() -> FiberId {
    try {
      throw std::logic_error("second's");
    } catch (...) {
      f.switch_to(first);
      rethrow_own();
    }
    return kHostFiber;
  });
  f.switch_to(first);
  EXPECT_EQ(rethrown, (std::vector<std::string>{"first's", "first handled 0", "second's"}));
  EXPECT_EQ(f.live_count(), 1u);
}

// Fills a frame at each level and throws from the bottom, so that unwinding leaves frames behind
// whose stack the sanitizer must be told is free again.
[[gnu::noinline]] int throw_from_depth(int depth) {
  volatile char frame[64];
  for (int i = 0; i < 64; ++i) frame[i] = static_cast<char>(i + depth);
  if (depth == 0) throw std::runtime_error("from the bottom " + std::to_string(frame[3]));
  return throw_from_depth(depth - 1) + frame[depth % 64];
}

[[gnu::noinline]] std::string throw_catch_and_format(int round) {
  std::string caught;
  try {
    throw_from_depth(20 + round % 5);
  } catch (const std::exception& e) {
    caught = e.what();
  }
  char text[64];
  std::snprintf(text, sizeof text, "%d: %s", round, caught.c_str());
  return text;
}

TEST(Fibers, ContextsThatThrowAndCatchInTurnLeaveTheirStacksSound) {
  // Each round's exceptions unwind frames on three stacks in turn; under AddressSanitizer a
  // switch the sanitizer was not told of shows as a use of a variable out of its scope.
  constexpr int kRounds = 50;
  Fibers f;
  std::vector<std::string> texts;
  FiberId second = 0;
  const FiberId first = f.spawn("first", [&]() -> FiberId {
    for (int round = 0;; ++round) {
      texts.push_back(throw_catch_and_format(round));
      f.switch_to(second);
    }
  });
  second = f.spawn("second", [&]() -> FiberId {
    for (int round = 0;; ++round) {
      texts.push_back(throw_catch_and_format(round + 1));
      f.switch_to(kHostFiber);
    }
  });
  std::vector<std::string> expected;
  for (int round = 0; round < kRounds; ++round) {
    texts.push_back(throw_catch_and_format(round));
    f.switch_to(first);
    for (int r : {round, round, round + 1}) expected.push_back(std::to_string(r) + ": from the bottom 3");
  }
  EXPECT_EQ(texts, expected);
}

// The mapping that holds address, and the one that ends where it begins, from /proc/self/maps.
struct Mappings {
  std::string holding;
  std::string below;
};

Mappings mappings_around(std::uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  std::string previous;
  std::uintptr_t previous_end = 0;
  Mappings found;
  while (std::getline(maps, line)) {
    std::istringstream in(line);
    std::uintptr_t begin = 0, end = 0;
    char dash = 0;
    in >> std::hex >> begin >> dash >> end;
    if (begin <= address && address < end) {
      found.holding = line;
      if (previous_end == begin) found.below = previous;
      return found;
    }
    previous = line;
    previous_end = end;
  }
  return found;
}

TEST(Fibers, EveryContextsStackHasAnInaccessiblePageBelowIt) {
  Fibers f;
  std::vector<std::uintptr_t> locals;
  for (int i = 0; i < 2; ++i) {
    const FiberId id = f.spawn("context " + std::to_string(i), [&]() -> FiberId {
      volatile char local = 0;
      locals.push_back(reinterpret_cast<std::uintptr_t>(&local));
      f.switch_to(kHostFiber);  // parked, so its stack is still there
      return kHostFiber;
    });
    f.switch_to(id);
  }
  ASSERT_EQ(locals.size(), 2u);
  for (const std::uintptr_t local : locals) {
    const Mappings m = mappings_around(local);
    ASSERT_FALSE(m.holding.empty());
    ASSERT_FALSE(m.below.empty()) << "nothing lies right below " << m.holding;
    EXPECT_NE(m.below.find(" ---p "), std::string::npos) << "below the stack " << m.holding << " lies " << m.below;
  }
}

[[gnu::noinline]] void fill(volatile char* at, int count) {
  for (int i = 0; i < count; ++i) at[i] = 'x';
}

[[gnu::noinline]] char write_past_a_local_array(int past) {
  volatile char buffer[16];
  fill(buffer, sizeof buffer + past);
  return buffer[0];
}

TEST(FibersDeathTest, AnOverflowOfABufferOnAContextsStackIsReported) {
  if (!kAddressSanitizer) GTEST_SKIP() << "only AddressSanitizer sees a write into a neighbouring stack slot";
  auto overflow_on_a_context = [] {
    Fibers f;
    const FiberId id = f.spawn("overflowing", [&]() -> FiberId {
      f.switch_to(kHostFiber);  // overflow on a resumed stack, not only a fresh one
      write_past_a_local_array(1);
      return kHostFiber;
    });
    f.switch_to(id);
    f.switch_to(id);
  };
  EXPECT_DEATH(overflow_on_a_context(), "stack-buffer-overflow");
}

}  // namespace
}  // namespace quillbox::platform
