#pragma once

#include "run/conversionrequest.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zub {

// The one line a front end shows for a run in progress:
// "Game 3 of 120: Prince of Persia (1990) — unpacking — 1.2 GB of 4.0 GB — about 3 min left".
// The game goes by its title when the index has one, else by its short name; the bytes are left out
// when the run has none to report, and the time when `secondsLeft` is absent. After the last game:
// "120 of 120 games — finishing — 4.0 GB of 4.0 GB".
std::string describeRunProgress(const RunProgress& progress, std::optional<double> secondsLeft);

// "less than a minute left", "about 3 min left", "about 2 h 5 min left" (rounded to the minute).
std::string describeTimeLeft(double seconds);

// The time a run has left, from the bytes it has done so far: the rate is averaged over the last
// smoothingSeconds or so, and nothing is estimated before warmUpSeconds of data. Times are seconds
// from any fixed origin, given by the caller, so the estimate does not read a clock itself.
class TimeLeftEstimate {
public:
    static constexpr double warmUpSeconds = 5;
    static constexpr double smoothingSeconds = 20;

    // Notes the run's bytes done at a time; a time before the last noted is ignored.
    void note(double seconds, std::uint64_t bytesDone);
    // Absent until warmUpSeconds have passed since the first note with bytes moving meanwhile.
    std::optional<double> secondsLeft(std::uint64_t bytesTotal) const;
    void reset() { *this = TimeLeftEstimate{}; }

private:
    struct Sample {
        double seconds = 0;
        std::uint64_t bytes = 0;
    };
    std::optional<Sample> first_;
    Sample last_;
    double rate_ = 0; // bytes per second
    bool warm_ = false;
};

} // namespace zub
