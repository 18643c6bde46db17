// What a step of the station on the host gives back: its value, or the one line that says why
// there is none, for the command to print as its refusal. Every station room above the PC's own
// programs reports this way, returning early at the first failure.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace quillbox::station {

// Why a step failed, in words for the user.
struct Failure {
  std::string message;
};
inline Failure fail(std::string message) { return Failure{std::move(message)}; }

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return held_.index() == 0; }
  // Only of a result that is ok (std::bad_variant_access otherwise).
  T& value() & { return std::get<0>(held_); }
  const T& value() const& { return std::get<0>(held_); }
  T&& value() && { return std::get<0>(std::move(held_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // Only of a result that failed.
  const std::string& error() const { return std::get<1>(held_).message; }

 private:
  std::variant<T, Failure> held_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)), failed_(true) {}

  bool ok() const { return !failed_; }
  const std::string& error() const { return failure_.message; }

 private:
  Failure failure_;
  bool failed_ = false;
};

}  // namespace quillbox::station
