#pragma once

#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace zub {

// A failure that ends a game; the message names the path and the reason.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& message,
                             std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

// The failure's type name, for one-line messages.
std::string failureKind(const std::exception& failure);

// Several lines: the failure's message and what the step was doing; for debugging, also its kind
// and where a failure of our own was raised.
std::string failureReport(const std::exception& failure, const std::string& during, bool withSource = false);

} // namespace zub
