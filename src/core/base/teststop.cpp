/*
 * Lets a test end the process at a chosen passage of a named point, or set the size of a batch,
 * through environment variables. Both are parsed on first use into function-local statics, so
 * later changes to the environment have no effect. Malformed values count as absent.
 */
#include "base/teststop.h"

#include "base/platform.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace zub {

namespace {

// A whole positive number, or nothing.
std::optional<unsigned long long> positiveNumber(std::string_view text) {
    // Eighteen digits stay below 10^18, which fits in 64 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 18) return std::nullopt;
    unsigned long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long long>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

struct StopAt {
    std::string point;
    unsigned long long occurrence = 0;
};

std::optional<StopAt> readStopAt() {
    const char* value = std::getenv("ZUB_TEST_STOP_AT");
    if (!value) return std::nullopt;
    const std::string_view text(value);
    // The last colon separates the number, so a point's name may itself contain colons.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::optional<unsigned long long> occurrence = positiveNumber(text.substr(colon + 1));
    if (!occurrence) return std::nullopt;
    return StopAt{std::string(text.substr(0, colon)), *occurrence};
}

std::atomic<unsigned long long> passages{0};

} // namespace

void passTestStopPoint(std::string_view point) {
    static const std::optional<StopAt> stopAt = readStopAt();
    if (!stopAt || stopAt->point != point) return;
    // fetch_add returns the old count, hence the + 1. Being atomic, it lets exactly one thread see
    // the wanted number.
    if (passages.fetch_add(1) + 1 != stopAt->occurrence) return;
    endThisProcessAbruptly();
}

std::optional<std::size_t> testBatchGames() {
    static const std::optional<std::size_t> games = []() -> std::optional<std::size_t> {
        const char* value = std::getenv("ZUB_TEST_BATCH_GAMES");
        if (!value) return std::nullopt;
        const std::optional<unsigned long long> number = positiveNumber(value);
        if (!number) return std::nullopt;
        return static_cast<std::size_t>(*number);
    }();
    return games;
}

} // namespace zub
