#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace zub {

// The base of the program's own failures: the message names the path and the reason, and the
// failure keeps where it was raised for debugging. A failure inside a game's step ends that game.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& message,
                             std::source_location where = std::source_location::current())
        : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

// Raised inside a game's step when the user asked the run to stop: the game in progress is given
// up (what it had begun is removed) and the run ends. Not a failure of the game.
class ConversionStopped : public ConversionError {
public:
    explicit ConversionStopped(const std::string& message,
                               std::source_location where = std::source_location::current())
        : ConversionError(message, where) {}
};

// What a long step has moved since it last asked its stop check.
struct StepWork {
    enum class Kind { unpacking, zipping };
    Kind kind = Kind::unpacking;
    std::uint64_t bytes = 0;
};

// Asked from time to time during a long step (unpacking, zipping) with what the step has moved
// since the last ask; answers true once the run is to stop. An empty check never stops. Made from
// a callable taking the StepWork, or from one taking nothing when only the answer matters.
class StopCheck {
public:
    StopCheck() = default;
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, StopCheck> && std::is_invocable_r_v<bool, F&, const StepWork&>)
    StopCheck(F check) : ask_(std::move(check)) {}
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, StopCheck> && !std::is_invocable_r_v<bool, F&, const StepWork&> &&
                 std::is_invocable_r_v<bool, F&>)
    StopCheck(F check) : ask_([check = std::move(check)](const StepWork&) mutable { return check(); }) {}

    bool operator()(const StepWork& work) const { return ask_ && ask_(work); }
    explicit operator bool() const { return static_cast<bool>(ask_); }

private:
    std::function<bool(const StepWork&)> ask_;
};

// The failure's type name, for one-line messages.
std::string failureKind(const std::exception& failure);

// Several lines: the failure's message and what the step was doing; for debugging, also its kind
// and where a failure of our own was raised.
std::string failureReport(const std::exception& failure, const std::string& during, bool withSource = false);

} // namespace zub
