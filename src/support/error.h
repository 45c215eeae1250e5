#pragma once
// The error value of every operation that can fail: a message fit to show the user.
#include <expected>
#include <string>
#include <utility>

namespace corvane {

struct Error {
    std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace corvane
