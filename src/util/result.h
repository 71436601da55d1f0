#pragma once

// A value or one complete sentence saying why there is none. Errors are
// values in this program: nothing below the command routines throws or exits.

#include <string>
#include <utility>
#include <variant>

namespace util {

struct Error
{
  std::string message;
  // The errno value behind the message, when an OS call failed; else 0.
  int os_error = 0;
};

template<typename T> class [[nodiscard]] Result
{
public:
  Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return m_value.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(m_value); }
  const T& value() const& { return std::get<0>(m_value); }
  T&& value() && { return std::get<0>(std::move(m_value)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(m_value).message; }
  int os_error() const { return std::get<1>(m_value).os_error; }

private:
  std::variant<T, Error> m_value;
};

// For operations that yield nothing but may fail.
struct Done
{
};
using Status = Result<Done>;

inline Error fail(std::string message, int os_error = 0)
{
  return Error{std::move(message), os_error};
}

// The error of a failed result, passed on whole: its message and its errno.
template<typename T> Error relay(const Result<T>& failed)
{
  return Error{failed.error(), failed.os_error()};
}

} // namespace util
