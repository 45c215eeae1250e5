#pragma once
// The error value of every operation that can fail: what went wrong, as a kind
// that the API frame maps to an HTTP status, and a message fit to show the user.
#include <expected>
#include <string>
#include <utility>

namespace corvane {

enum class ErrorKind {
    Failed,       // the operation was attempted and did not succeed (500)
    BadInput,     // the caller's request or data is not acceptable (400)
    NotFound,     // what the caller named does not exist (404)
    Conflict,     // the request clashes with the current state (409)
    Forbidden,    // the caller may not do this (403)
    Unavailable,  // a needed service or resource cannot be reached now (503)
};

struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Failed;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message), ErrorKind::Failed});
}

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
    return std::unexpected<Error>(Error{std::move(message), kind});
}

}  // namespace corvane
