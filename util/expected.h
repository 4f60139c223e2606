#pragma once
// A value or an error text. Core procedures return this instead of throwing across
// layers; the caller decides what the operator sees.
//
// A failure may also carry a kind: a code that tells the caller which of a few
// failures it was, where the caller acts on the difference (a joint report passes over
// an acquisition without tracks but stops at a malformed one; nemacli turns the kind
// into its exit status). A module with such failures declares an enum class whose
// value 0 means "no particular kind", makes its errors with MakeError(kind, text) and
// offers a typed reader of the code, such as analysis::KindOf(status). An error made
// without a kind, and every successful result, has the code 0.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace nd::util {

struct Error {
    std::string message;
    int kind = 0; // the value of the reporting module's kind enum; 0: none
};

inline Error MakeError(std::string message) {
    return Error{std::move(message)};
}

template <typename Kind>
requires std::is_enum_v<Kind> Error MakeError(Kind kind, std::string message) {
    return Error{std::move(message), static_cast<int>(kind)};
}

// Both are [[nodiscard]]: a dropped result is a failure nobody hears about.
template <typename T> class [[nodiscard]] Expected {
public:
    Expected(T value) : data_(std::in_place_index<0>, std::move(value)) {}
    Expected(Error error) : data_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { return std::get<1>(data_).message; }
    int kind() const { return ok() ? 0 : std::get<1>(data_).kind; }

private:
    std::variant<T, Error> data_;
};

// For procedures that produce nothing but may fail.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}
    static Status Ok() { return Status(); }

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_->message; }
    int kind() const { return ok() ? 0 : error_->kind; }

private:
    std::optional<Error> error_;
};

} // namespace nd::util
