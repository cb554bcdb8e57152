#include "base/logger.h"
#include "base/platform.h"

#include "testsupport.h"

#include <functional>
#include <regex>
#include <sstream>
#include <thread>

using zub::ChildProcess;
using zub::Logger;
using zub::LogLevel;

namespace {

struct CleaningCase {
    std::string message;
    bool replaceLine;
    std::string queued;
    std::string printed;
};

std::ostream& operator<<(std::ostream& os, const CleaningCase& c) { return os << ::testing::PrintToString(c.message); }

class LoggerCleaning : public ::testing::TestWithParam<CleaningCase> {};

TEST_P(LoggerCleaning, QueuesCleanedTextAndPrintsWithLineEnd) {
    const CleaningCase& c = GetParam();
    std::ostringstream out;
    Logger logger(out);
    logger.log(c.message, LogLevel::Warning, c.replaceLine);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Warning, c.replaceLine, c.queued}));
    EXPECT_EQ(out.str(), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LoggerCleaning,
    ::testing::Values(CleaningCase{"plain", false, "plain", "plain\n"},
                      CleaningCase{"two feeds\n\n", false, "two feeds", "two feeds\n"},
                      CleaningCase{"\nbanner\n", false, "\nbanner", "\nbanner\n"},
                      CleaningCase{"\r    [###...]", true, "    [###...]", "\r    [###...]\r"},
                      CleaningCase{"crlf end\r\n", false, "crlf end", "crlf end\r\n"},
                      CleaningCase{"\r\rboth\r\r", false, "both", "\r\rboth\r\r\n"},
                      CleaningCase{"", false, "", "\n"},
                      CleaningCase{"inner\r\nline", false, "inner\r\nline", "inner\r\nline\n"}));

struct MarkerCase {
    std::string label;
    std::function<void(Logger&)> log;
    LogLevel level;
    std::string line; // as printed, without its line end, and as queued
};
std::ostream& operator<<(std::ostream& os, const MarkerCase& c) { return os << c.label; }

class LoggerMarkers : public ::testing::TestWithParam<MarkerCase> {};

// Warning and error lines carry their level's marker after the indentation, put there by the logger.
TEST_P(LoggerMarkers, GoAfterTheIndentation) {
    const MarkerCase& c = GetParam();
    std::ostringstream out;
    Logger logger(out);
    c.log(logger);
    EXPECT_EQ(logger.takeAll(), (std::vector<Logger::Entry>{{c.level, false, c.line}}));
    EXPECT_EQ(out.str(), c.line + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LoggerMarkers,
    ::testing::Values(
        MarkerCase{"WarningIndentedTwice", [](Logger& l) { l.warn("  /games/x.zip not found"); }, LogLevel::Warning,
                   "  <WARNING> /games/x.zip not found"},
        MarkerCase{"ErrorIndentedSixTimes", [](Logger& l) { l.error("      path C:\\X doesn't exist"); },
                   LogLevel::Error, "      <ERROR> path C:\\X doesn't exist"},
        MarkerCase{"WarningWithoutIndentation", [](Logger& l) { l.warn("The output folder cannot be locked"); },
                   LogLevel::Warning, "<WARNING> The output folder cannot be locked"},
        MarkerCase{"WarningJoinedToThePath",
                   [](Logger& l) { l.warn("  /games/x.zip is 0 bytes. Removing.", Logger::Gap::none); },
                   LogLevel::Warning, "  <WARNING>/games/x.zip is 0 bytes. Removing."},
        MarkerCase{"ErrorEndingInLineFeeds", [](Logger& l) { l.error("  more than one cmd found\n\n"); },
                   LogLevel::Error, "  <ERROR> more than one cmd found"},
        MarkerCase{"PlainLogAddsNoMarker", [](Logger& l) { l.log("  ERROR while trying", LogLevel::Error); },
                   LogLevel::Error, "  ERROR while trying"}),
    [](const auto& info) { return info.param.label; });

TEST(Logger, LevelsAreNamedAsTheConsoleStylesThem) {
    EXPECT_EQ(zub::levelName(LogLevel::Info), "INFO");
    EXPECT_EQ(zub::levelName(LogLevel::Warning), "WARNING");
    EXPECT_EQ(zub::levelName(LogLevel::Error), "ERROR");
    EXPECT_EQ(Logger::marked(LogLevel::Info, " x"), " <INFO> x");
}

TEST(Logger, DefaultLevelIsInfoAndOrderIsKept) {
    std::ostringstream out;
    Logger logger(out);
    logger.log("one");
    logger.log("two", LogLevel::Error);
    EXPECT_EQ(logger.takeEntry(), (Logger::Entry{LogLevel::Info, false, "one"}));
    EXPECT_EQ(logger.takeEntry(), (Logger::Entry{LogLevel::Error, false, "two"}));
    EXPECT_EQ(logger.takeEntry(), std::nullopt);
}

TEST(Logger, LogListJoinsItemsWithBlanks) {
    std::ostringstream out;
    Logger logger(out);
    logger.logList("    paths", {"C:\\GAME", "D:\\CD"});
    logger.logList("empty", {}, LogLevel::Warning);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Info, false, "    paths: C:\\GAME D:\\CD"}));
    EXPECT_EQ(entries[1], (Logger::Entry{LogLevel::Warning, false, "empty: "}));
}

TEST(Logger, ConcurrentProducersKeepTheirOwnOrder) {
    std::ostringstream out;
    Logger logger(out);
    constexpr int perThread = 2000;
    auto produce = [&logger](const std::string& prefix) {
        for (int i = 0; i < perThread; ++i) logger.log(prefix + std::to_string(i));
    };
    std::thread a(produce, "a");
    std::thread b(produce, "b");
    a.join();
    b.join();
    int nextA = 0;
    int nextB = 0;
    for (const auto& entry : logger.takeAll()) {
        int& next = entry.message[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(entry.message.substr(1), std::to_string(next));
        ++next;
    }
    EXPECT_EQ(nextA, perThread);
    EXPECT_EQ(nextB, perThread);
}

// The hand-written scanner must remove exactly what the documented pattern matches.
TEST(Logger, EscapeRemovalMatchesThePattern) {
    const std::regex pattern(R"(\x1B(?:[@-Z\\-_]|\[[0-?]*[ -/]*[@-~]))");
    const std::vector<std::string> lines = {
        "\x1b[31mred\x1b[0m",     "\x1b[1;32;40mbold",      "a\x1b" "Bb",        "\x1b[",
        "\x1b[12",                "\x1b[?25l hidden",       "\x1b\\ st",         "\x1b_apc",
        "\x1b[ q",                "\x1b[1 !x",              "\x1b" "a lower",    "\x1b\x1b[0m",
        "end\x1b",                "\x1b[0;1;2;3;4;5;6;7;8;9:;<=>?~ tail", "\x1b@\x1bZ\x1b^",
        "plain text",             "\x1b[0\x1b[1mX",         "\x1b[\x7f",
    };
    for (const std::string& line : lines)
        EXPECT_EQ(Logger::removeEscapeSequences(line), std::regex_replace(line, pattern, "")) << line;
}

ChildProcess shell(const std::string& script) { return ChildProcess({"/bin/sh", "-c", script}); }

TEST(LoggerProcess, LogsOutputThenErrorsWithTheirRules) {
    std::ostringstream out;
    Logger logger(out);
    auto child = shell(
        "printf 'first\\n'; printf 'oops\\n' >&2; printf '   \\n'; printf '\\033[32m\\033[0m\\n';"
        "printf '  [#####.....]  \\n'; printf '\\033[1m[colour]\\033[0m\\r\\n'; printf 'cr\\rlf\\n';"
        "printf 'second error' >&2; printf 'last'");
    logger.logProcess(child);
    const std::vector<Logger::Entry> expected = {
        {LogLevel::Info, false, "    first"},        {LogLevel::Info, false, "    "},          {LogLevel::Info, true, "    [#####.....]"},
        {LogLevel::Info, true, "    [colour]"},       {LogLevel::Info, false, "    cr"},        {LogLevel::Info, false, "    lf"},
        {LogLevel::Info, false, "    last"},          {LogLevel::Error, false, "  oops"},     {LogLevel::Error, false, "  second error"},
    };
    EXPECT_EQ(logger.takeAll(), expected);
    EXPECT_EQ(child.wait(), 0);
}

// A child that writes far more to standard error than a pipe holds, before it writes its standard
// output, must not stall the reader.
TEST(LoggerProcess, FullErrorStreamDoesNotStall) {
    std::ostringstream out;
    Logger logger(out);
    auto child = shell("i=0; while [ $i -lt 4000 ]; do echo \"error line $i padded to be long enough\" >&2; "
                       "i=$((i+1)); done; echo done; exit 3");
    logger.logProcess(child);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 4001u);
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Info, false, "    done"}));
    EXPECT_EQ(entries[1].message, "  error line 0 padded to be long enough");
    EXPECT_EQ(entries.back().message, "  error line 3999 padded to be long enough");
    EXPECT_EQ(child.wait(), 3);
}

TEST(LoggerProcess, MissingProgramIsReportedByName) {
    try {
        ChildProcess child({"/nonexistent/aria2c", "--version"});
        FAIL() << "started a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/aria2c"), std::string::npos);
    }
}

} // namespace
