#include "testsupport.h"

#include <gtest/gtest-spi.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// A child that prints what a program of ours prints after a sanitizer's report, or something like
// it that is none; `failures` is what the test it runs in is failed with.
struct ReportCase {
    const char* label;
    const char* script;      // run by /bin/sh -c
    const char* asanOptions; // while it runs; nullptr: unset
    int failures;
    const char* named; // a text the failure holds
};

std::ostream& operator<<(std::ostream& os, const ReportCase& c) { return os << c.label; }

class ChildReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ChildReports, FailTheRunningTestWhateverStatusItExpects) {
    const ReportCase& c = GetParam();
    zubtest::ScopedEnvironment environment;
    if (c.asanOptions)
        environment.set("ASAN_OPTIONS", c.asanOptions);
    else
        environment.unset("ASAN_OPTIONS");
    ::testing::TestPartResultArray results;
    int status = -1;
    {
        const ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        zubtest::Child child({"/bin/sh", "-c", c.script});
        child.readLines([](const std::string&) {});
        status = child.wait();
        child.wait(); // a second wait reports nothing again
    }
    EXPECT_GE(status, 0);
    ASSERT_EQ(results.size(), c.failures);
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        EXPECT_TRUE(result.nonfatally_failed());
        EXPECT_NE(std::string(result.message()).find(c.named), std::string::npos) << result.message();
    }
}

constexpr const char* sanitizerRun = "detect_leaks=1:exitcode=86";

INSTANTIATE_TEST_SUITE_P(
    Child, ChildReports,
    ::testing::Values(
        // The program's own failure status, which the test expects, after a leak report at exit.
        ReportCase{"LeakAtExitWithTheStatusOfAFailedGame",
                   "echo 'Result: 0 games converted'; echo '==41==ERROR: LeakSanitizer: detected memory leaks' >&2;"
                   " echo 'Direct leak of 64 byte(s) in 1 object(s) allocated from:' >&2; exit 1",
                   sanitizerRun, 1, "Direct leak of 64 byte(s)"},
        ReportCase{"MemoryError",
                   "echo '==7==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020' >&2; exit 86",
                   sanitizerRun, 1, "heap-use-after-free"},
        ReportCase{"UndefinedBehaviour",
                   "echo 'src/core/base/conf.cpp:12:5: runtime error: signed integer overflow' >&2; exit 86",
                   sanitizerRun, 1, "signed integer overflow"},
        // On a terminal ("script") both streams come out on standard output.
        ReportCase{"ReportOnStandardOutput",
                   "echo 'Result: 0 games converted'; echo '==3==ERROR: LeakSanitizer: detected memory leaks'; exit 1",
                   sanitizerRun, 1, "LeakSanitizer"},
        ReportCase{"TheSanitizersStatusAlone", "exit 86", sanitizerRun, 1, "exit status 86"},
        ReportCase{"TheSameStatusOutsideASanitizerRun", "exit 86", nullptr, 0, ""},
        ReportCase{"AFailedGameIsNoReport",
                   "echo '<ERROR> Error while converting game gone: runtime failure' >&2;"
                   " echo 'RuntimeError: no such file' >&2; echo 'ERROR: the archive is empty' >&2; exit 1",
                   sanitizerRun, 0, ""}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
