#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace support {

// The one error of a failed operation: a human-readable text shown to the user unchanged.
struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

// A value or an error text. The member names follow std::expected so that this can become an
// alias once the compiler has it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error.text)) {}

  bool has_value() const { return m_state.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(m_state); }
  const T& value() const& { return std::get<0>(m_state); }
  T&& value() && { return std::get<0>(std::move(m_state)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  const std::string& error() const { return std::get<1>(m_state); }

 private:
  std::variant<T, std::string> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error.text)) {}

  bool has_value() const { return !m_error.has_value(); }
  explicit operator bool() const { return has_value(); }
  const std::string& error() const { return *m_error; }

 private:
  std::optional<std::string> m_error;
};

using Status = Result<void>;

}  // namespace support
