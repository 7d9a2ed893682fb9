#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace support {

// What went wrong, for callers that react to a failure (treat a missing file as empty, retry
// when busy) without reading the text, which is the user's and may change.
enum class ErrorKind {
  kNotFound,
  kPermission,
  kExists,
  kUnavailable,
  kConflict,
  kInvalidInput,
  kCancelled,
  kTimedOut,
  kTooLarge,
  kOther,
};

// The one error of a failed operation: a human-readable text shown to the user unchanged, and
// its kind.
struct Error {
  ErrorKind kind = ErrorKind::kOther;
  std::string text;
};

inline Error fail(std::string text) { return Error{ErrorKind::kOther, std::move(text)}; }
inline Error fail(ErrorKind kind, std::string text) { return Error{kind, std::move(text)}; }

// A value or an error. The member names follow std::expected so that this can become an
// alias once the compiler has it; `error()` is the text, `failure()` the whole error, which
// passes a failure on with its kind.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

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

  const std::string& error() const { return failure().text; }
  ErrorKind error_kind() const { return failure().kind; }
  const Error& failure() const { return std::get<1>(m_state); }

 private:
  std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : m_error(std::move(error)) {}

  bool has_value() const { return !m_error.has_value(); }
  explicit operator bool() const { return has_value(); }
  const std::string& error() const { return failure().text; }
  ErrorKind error_kind() const { return failure().kind; }
  const Error& failure() const { return *m_error; }

 private:
  std::optional<Error> m_error;
};

using Status = Result<void>;

}  // namespace support
