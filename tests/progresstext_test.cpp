/*
 * Checks the progress line shown during a run and the estimate of time left that feeds it. The
 * text tests are tables of input and exact wording. The estimate tests feed made-up times and byte
 * counts to `note` and then ask `secondsLeft`, so they need no real waiting. The samples build on
 * each other, which makes the order of calls within those tests matter.
 */
#include "converters/progresstext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace zub;

namespace {

// Sizes count in powers of 1024, so `4 * GB` has to read as exactly "4.0 GB".
constexpr std::uint64_t GB = std::uint64_t(1) << 30;
constexpr std::uint64_t MB = std::uint64_t(1) << 20;

struct TextCase {
    std::string label;
    RunProgress progress;
    // With no value, the line ends without a time part.
    std::optional<double> secondsLeft;
    std::string text;
};
std::ostream& operator<<(std::ostream& os, const TextCase& c) { return os << c.label; }

class ProgressText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressText, DescribesTheRunInOneLine) {
    const TextCase& c = GetParam();
    EXPECT_EQ(describeRunProgress(c.progress, c.secondsLeft), c.text);
}

// Each row drops or varies one part of the line. `GB + GB / 5` shows as 1.2 GB, while 512 bytes
// have no decimal. A missing title falls back to the short name, and with neither the line counts
// finished games. A byte total of 0 leaves the sizes out. 190 seconds round to 3 minutes, and 7510
// seconds to 125 minutes, or 2 h 5 min.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressText,
    ::testing::Values(
        TextCase{"TitleStepBytesAndTime",
                 {3, 120, "pop", "Prince of Persia (1990)", "unpacking", GB + GB / 5, 4 * GB},
                 190,
                 "Game 3 of 120: Prince of Persia (1990) \u2014 unpacking \u2014 1.2 GB of 4.0 GB \u2014 about 3 min left"},
        TextCase{"ShortNameWhenTheIndexHasNoTitle",
                 {1, 2, "hello", "", "converting", 512, 3 * MB},
                 std::nullopt,
                 "Game 1 of 2: hello \u2014 converting \u2014 512 B of 3.0 MB"},
        TextCase{"NoBytesToReport", {2, 5, "c64game", "C64 Game (1984)", "copying", 0, 0}, 30,
                 "Game 2 of 5: C64 Game (1984) \u2014 copying \u2014 less than a minute left"},
        TextCase{"AfterTheLastGame", {120, 120, "", "", "finishing", 4 * GB, 4 * GB}, std::nullopt,
                 "120 of 120 games \u2014 finishing \u2014 4.0 GB of 4.0 GB"},
        TextCase{"HoursLeft", {7, 900, "big", "Big (1995)", "zipping", 10 * GB, 300 * GB}, 2 * 3600 + 5 * 60 + 10,
                 "Game 7 of 900: Big (1995) \u2014 zipping \u2014 10.0 GB of 300.0 GB \u2014 about 2 h 5 min left"}),
    [](const auto& info) { return info.param.label; });

// The limit of 60 is tested before rounding, so 59.9 does not become a minute. Rounding then
// precedes the split into hours: 7180 seconds are 119.67 minutes, rounded to 120, giving "2 h" and
// not "1 h 60 min".
TEST(TimeLeft, RoundsToTheMinuteAndSaysLessThanAMinute) {
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "less than a minute left"},         {59.9, "less than a minute left"},
        {60, "about 1 min left"},               {89, "about 1 min left"},
        {91, "about 2 min left"},               {59 * 60 + 29, "about 59 min left"},
        {59 * 60 + 31, "about 1 h left"},       {3600 + 60 * 59 + 40, "about 2 h left"},
        {3 * 3600 + 17 * 60, "about 3 h 17 min left"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(describeTimeLeft(seconds), text) << seconds;
}

TEST(TimeLeftEstimate, SaysNothingBeforeTheWarmUpOrWhileNothingMoves) {
    TimeLeftEstimate estimate;
    EXPECT_EQ(estimate.secondsLeft(100 * MB), std::nullopt);
    // Time starts at 10, so the warm-up must count from the first sample: the samples at 11 to 14
    // are too early, and the one at 15, five seconds in, is enough.
    estimate.note(10, 0);
    for (int second = 11; second < 15; ++second) {
        estimate.note(second, static_cast<std::uint64_t>(second - 10) * MB);
        EXPECT_EQ(estimate.secondsLeft(100 * MB), std::nullopt) << "after " << second - 10 << " s";
    }
    estimate.note(15, 5 * MB);
    ASSERT_TRUE(estimate.secondsLeft(100 * MB).has_value());
    EXPECT_NEAR(*estimate.secondsLeft(100 * MB), 95, 0.01); // 1 MB/s, 95 MB to go

    TimeLeftEstimate still;
    // Ten seconds are well past the warm-up, so only the rate of zero, by which nothing can be
    // divided, holds the estimate back.
    for (int second = 0; second <= 10; ++second) still.note(second, 7 * MB);
    EXPECT_EQ(still.secondsLeft(100 * MB), std::nullopt) << "no rate, no estimate";
}

TEST(TimeLeftEstimate, FollowsAChangeOfRateSmoothly) {
    TimeLeftEstimate estimate;
    std::uint64_t done = 0;
    double now = 0;
    estimate.note(now, done);
    for (int i = 0; i < 60; ++i) estimate.note(now += 1, done += 10 * MB); // 10 MB/s for a minute
    const std::uint64_t total = 10 * GB;
    ASSERT_TRUE(estimate.secondsLeft(total));
    // After 600 MB of 10240 MB, 9640 MB remain, or 964 seconds at 10 MB/s.
    EXPECT_NEAR(*estimate.secondsLeft(total), static_cast<double>(total - done) / (10 * MB), 1);

    // Halved: one slow second moves the estimate only part of the way; a long slow stretch all of it.
    estimate.note(now += 1, done += 5 * MB);
    const double afterOne = *estimate.secondsLeft(total);
    const double fast = static_cast<double>(total - done) / (10 * MB);
    const double slow = static_cast<double>(total - done) / (5 * MB);
    EXPECT_GT(afterOne, fast);
    // With 9635 MB left, the fast rate gives 963.5 seconds and the slow one 1927. The estimate may
    // move at most a tenth of the way, to about 1060.
    EXPECT_LT(afterOne, fast + (slow - fast) / 10);
    for (int i = 0; i < 200; ++i) estimate.note(now += 1, done += 5 * MB);
    EXPECT_NEAR(*estimate.secondsLeft(total), static_cast<double>(total - done) / (5 * MB), 1);

    // Samples out of order or going backwards are left out; at the end nothing is left.
    const double before = *estimate.secondsLeft(total);
    // The first sample has an older time but more bytes, the second a newer time but fewer.
    // Neither assigns to `now` or `done`, so the test's own count goes on from the last accepted
    // sample.
    estimate.note(now - 5, done + GB);
    estimate.note(now + 1, done - MB);
    EXPECT_DOUBLE_EQ(*estimate.secondsLeft(total), before);
    // Has the same time as the sample just refused, so a refused sample must not advance the
    // estimate's clock.
    estimate.note(now += 1, total);
    EXPECT_DOUBLE_EQ(*estimate.secondsLeft(total), 0);
    // Forgets the learned rate too, so the estimate is again as silent as a new one.
    estimate.reset();
    EXPECT_EQ(estimate.secondsLeft(total), std::nullopt);
}

} // namespace
