/*
 * Builds the status line of a run and estimates its remaining time from byte counts noted at given
 * times. The two halves meet in an optional number of seconds: secondsLeft yields one, and
 * describeRunProgress drops that piece of the line when it is absent. An estimate depends on
 * earlier calls to note, which keep the first sample, the last accepted sample and the rate.
 */
#include "converters/progresstext.h"

#include "converters/plan.h"

#include <cmath>

namespace zub {

namespace {

constexpr const char* separator = " \u2014 ";

} // namespace

std::string describeTimeLeft(double seconds) {
    if (seconds < 60) return "less than a minute left";
    // Rounding comes before the split into hours, so 3599 seconds become 60 minutes and read
    // "about 1 h left", not "60 min".
    const long long minutes = std::llround(seconds / 60);
    if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
    const long long hours = minutes / 60;
    const long long rest = minutes % 60;
    return "about " + std::to_string(hours) + " h" + (rest > 0 ? " " + std::to_string(rest) + " min" : "") + " left";
}

std::string describeRunProgress(const RunProgress& progress, std::optional<double> secondsLeft) {
    std::string text;
    if (progress.game.empty()) {
        text = std::to_string(progress.counter) + " of " + std::to_string(progress.total) + " games";
    } else {
        text = "Game " + std::to_string(progress.counter) + " of " + std::to_string(progress.total) + ": " +
               (progress.longName.empty() ? progress.game : progress.longName);
    }
    if (!progress.step.empty()) text += separator + progress.step;
    if (progress.bytesTotal > 0)
        text += separator + formatBytes(progress.bytesDone) + " of " + formatBytes(progress.bytesTotal);
    if (secondsLeft) text += separator + describeTimeLeft(*secondsLeft);
    return text;
}

void TimeLeftEstimate::note(double seconds, std::uint64_t bytesDone) {
    if (!first_) {
        first_ = Sample{seconds, bytesDone};
        last_ = *first_;
        return;
    }
    const double step = seconds - last_.seconds;
    // A step of zero would divide by zero below, and a falling byte count would wrap the unsigned
    // subtraction. A skipped sample leaves last_ as it was.
    if (step <= 0 || bytesDone < last_.bytes) return;
    if (!warm_) {
        // Until the warm-up is over the rate is the average since the first note.
        const double span = seconds - first_->seconds;
        rate_ = static_cast<double>(bytesDone - first_->bytes) / span;
        warm_ = span >= warmUpSeconds;
    } else {
        // Each sample weighs by the time it covers, so the rate follows the last smoothingSeconds.
        const double sampleRate = static_cast<double>(bytesDone - last_.bytes) / step;
        // A step of 20 seconds weighs about 0.63, one of 1 second about 0.05.
        const double weight = 1 - std::exp(-step / smoothingSeconds);
        rate_ += weight * (sampleRate - rate_);
    }
    last_ = Sample{seconds, bytesDone};
}

std::optional<double> TimeLeftEstimate::secondsLeft(std::uint64_t bytesTotal) const {
    if (!warm_ || rate_ <= 0) return std::nullopt;
    // Unsigned subtraction would wrap if the total were below the bytes already noted, so nothing
    // is left then.
    const std::uint64_t left = bytesTotal > last_.bytes ? bytesTotal - last_.bytes : 0;
    return static_cast<double>(left) / rate_;
}

} // namespace zub
