// Errors and results shared by every layer of the application.
//
// Programmer errors go through check(), which aborts in every build. Expected failures are values:
// Result<T> holds either a T or an Error whose message names the input that failed.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace host {

enum class ErrorCode {
    invalid_argument, // a value from outside (a page, a link, a file) did not have the expected shape
    parse,            // a text did not parse (URL, version, pattern, PNG)
    not_found,        // no such window, icon, command or state
    not_allowed,      // the access checker refused the call
    unsupported,      // this back end does not implement the operation
    failed,           // the platform refused or failed the operation
};

struct Error {
    ErrorCode code = ErrorCode::failed;
    std::string message;
};

inline Error make_error(ErrorCode code, std::string message) { return Error{code, std::move(message)}; }

// Aborts with a message when a condition that the program itself guarantees does not hold.
[[noreturn]] void check_failed(std::string_view what, const char* file, int line);
#define check(condition, what) \
    ((condition) ? static_cast<void>(0) : ::host::check_failed((what), __FILE__, __LINE__))

// Writes the message and a line feed to standard error and ends the process with the status.
[[noreturn]] void fatal(std::string_view message, int status);

// The place of a call, taken as a default argument, as std::source_location does; the builtins serve
// every compiler the project builds with, where std::source_location does not (clang 14 with
// libstdc++ 12 lacks it).
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
    {
        SourceLocation where;
        where.m_file = file;
        where.m_line = line;
        return where;
    }
    constexpr const char* file_name() const { return m_file; }
    constexpr unsigned line() const { return m_line; }

private:
    const char* m_file = "";
    unsigned m_line = 0;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_value(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(ok(), "a result that holds a value"); return std::get<0>(m_value); }
    const T& value() const& { check(ok(), "a result that holds a value"); return std::get<0>(m_value); }
    T&& value() && { check(ok(), "a result that holds a value"); return std::get<0>(std::move(m_value)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Error& error() const { check(!ok(), "a result that holds an error"); return std::get<1>(m_value); }

private:
    std::variant<T, Error> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& error() const { check(!m_ok, "a result that holds an error"); return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

} // namespace host
