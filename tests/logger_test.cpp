/*
 * Tests a logger that hands each line to a printed stream or a printer function, to a queue read
 * with takeEntry() and takeAll(), and to a run log file once one is started. What the three get
 * differs: the queue leaves out detail lines, the run log leaves out progress lines, and the
 * stream follows the verbosity. HeldLines keeps back the lines a thread logs inside a Scope until
 * release(), so that work done side by side is not mixed up in the output. logProcess() feeds the
 * output of a child process through the same path. Reading the queue empties it, so the tests take
 * it once and compare the whole list.
 */
#include "base/logger.h"
#include "base/platform.h"

#include "testsupport.h"

#include <functional>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>
#include <chrono>

namespace fs = std::filesystem;
using zub::ChildProcess;
using zub::Logger;
using zub::LogLevel;

namespace {

// One message has two expected forms, because the queue and the stream clean it differently.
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

// The queue loses carriage returns at both ends and line feeds at the end, while a leading line
// feed stays. The stream keeps the carriage returns and gets exactly one line feed: "crlf end\r\n"
// loses its feed, keeps "\r" and gets "\n" back. A line to be replaced ends in "\r" instead, so
// that the next one overwrites it on a terminal. Line breaks inside a message are not touched.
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

// The call itself is part of the case, so that warn(), error() and plain log() can share one test.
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

// The marker goes behind the leading blanks, so indented lines stay aligned, with one blank after
// it unless Gap::none is given. The last case shows that the marker comes from warn() and error():
// the level alone, passed to log(), adds none.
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
    // Called directly, marked() also marks an Info line, though log() leaves such lines bare.
    EXPECT_EQ(Logger::marked(LogLevel::Info, " x"), " <INFO> x");
}

TEST(Logger, DefaultLevelIsInfoAndOrderIsKept) {
    std::ostringstream out;
    Logger logger(out);
    logger.log("one");
    logger.log("two", LogLevel::Error);
    EXPECT_EQ(logger.takeEntry(), (Logger::Entry{LogLevel::Info, false, "one"}));
    EXPECT_EQ(logger.takeEntry(), (Logger::Entry{LogLevel::Error, false, "two"}));
    // An empty queue answers nothing at once; the call does not wait for a line.
    EXPECT_EQ(logger.takeEntry(), std::nullopt);
}

TEST(Logger, LogListJoinsItemsWithBlanks) {
    std::ostringstream out;
    Logger logger(out);
    logger.logList("    paths", {"C:\\GAME", "D:\\CD"});
    // An empty list still makes a line, and the blank after the colon is kept, since trailing
    // blanks are not cleaned away.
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
        // The lines of the two threads may mix in any way. What must hold is that none is lost and
        // that the numbers of one thread come in rising order.
        for (int i = 0; i < perThread; ++i) logger.log(prefix + std::to_string(i));
    };
    std::thread a(produce, "a");
    std::thread b(produce, "b");
    a.join();
    b.join();
    int nextA = 0;
    int nextB = 0;
    for (const auto& entry : logger.takeAll()) {
        // The first letter tells the thread and the rest is the number, which must be the next one
        // for that thread. A lost, doubled or swapped line breaks the count.
        int& next = entry.message[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(entry.message.substr(1), std::to_string(next));
        ++next;
    }
    EXPECT_EQ(nextA, perThread);
    EXPECT_EQ(nextB, perThread);
}

// Two pieces of work log side by side; the second's lines are held until the first is done, and
// what the printed stream, the queue and the run log get is the first's block, then the second's.
class HeldLinesTest : public zubtest::TempDirTest {};

TEST_F(HeldLinesTest, KeepEachPiecesLinesTogetherInTheirOrder) {
    std::ostringstream out;
    Logger logger(out);
    // Verbose printing lets the detail line through to the stream, so its place can be compared
    // there and in the run log.
    logger.setPrinting(zub::Verbosity::verbose, false);
    ASSERT_TRUE(logger.startRunLog(tmp));
    // The flag says whether the lines are held: those of the first piece go straight out, those of
    // the second wait for release().
    zub::HeldLines first(logger, false), second(logger, true);
    std::thread b([&] {
        // The scope is opened inside the thread, because it catches the lines of the thread that
        // opens it. The main thread logs meanwhile, and its lines must not end up in this block.
        const zub::HeldLines::Scope scope(second);
        for (int i = 0; i < 500; ++i) logger.log("b" + std::to_string(i));
        logger.detail("b detail");
        // A progress line is of use just while the work goes on, so a held one is dropped: it
        // appears in none of the expected lists.
        logger.log("b progress", LogLevel::Info, true);
        logger.warn("  b warning");
    });
    {
        const zub::HeldLines::Scope scope(first);
        for (int i = 0; i < 500; ++i) logger.log("a" + std::to_string(i));
    }
    // Logged outside a scope, this line goes out at once, even if the other thread is still
    // holding its own. That is why it comes ahead of the second block below.
    logger.log("between, from no piece");
    // The thread is joined before the release, so all its lines are in the block that is let out.
    b.join();
    second.release();
    {
        // Once released, a piece no longer holds anything: a new scope on it lets this line
        // through directly.
        const zub::HeldLines::Scope scope(second);
        logger.log("b after release");
    }
    // The log is closed before it is read, because ordinary lines may still be waiting in its
    // buffer.
    logger.stopRunLog();

    std::vector<std::string> expected;
    for (int i = 0; i < 500; ++i) expected.push_back("a" + std::to_string(i));
    expected.push_back("between, from no piece");
    for (int i = 0; i < 500; ++i) expected.push_back("b" + std::to_string(i));
    std::vector<std::string> queued;
    for (const auto& entry : logger.takeAll()) queued.push_back(entry.message);
    // The list is copied at this point so that the detail line takes its place after "b499" and
    // ahead of the warning. From here on both lists get the same lines.
    std::vector<std::string> withDetail = expected;
    withDetail.push_back("b detail");
    expected.push_back("  <WARNING> b warning");
    withDetail.push_back("  <WARNING> b warning");
    expected.push_back("b after release");
    withDetail.push_back("b after release");
    EXPECT_EQ(queued, expected) << "the queue never gets detail lines, nor a held progress line";

    std::vector<std::string> printed;
    // Read line by line, the stream must equal the list with the detail. A progress line would
    // show as well, as text ending in a carriage return in front of the warning.
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) printed.push_back(line);
    EXPECT_EQ(printed, withDetail);
    std::vector<fs::path> logs;
    // The name of the log holds the time of the start, so the test looks for the one file in the
    // folder instead of building the name.
    for (const auto& entry : fs::directory_iterator(tmp)) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    std::vector<std::string> logged;
    std::istringstream file(zubtest::readFile(logs.front()));
    for (std::string line; std::getline(file, line);) logged.push_back(line);
    EXPECT_EQ(logged, withDetail);
}

// Another logger's lines are not held by a scope for this one.
TEST(HeldLines, HoldOnlyTheirOwnLoggersLines) {
    std::ostringstream out, otherOut;
    Logger logger(out), other(otherOut);
    zub::HeldLines held(logger, true);
    {
        // Both loggers are used on the same thread inside the scope, so the scope must know which
        // logger it belongs to and not just which thread.
        const zub::HeldLines::Scope scope(held);
        other.log("other");
        logger.log("mine");
    }
    EXPECT_EQ(other.takeAll().size(), 1u);
    EXPECT_TRUE(logger.takeAll().empty());
    held.release();
    EXPECT_EQ(logger.takeAll(), (std::vector<Logger::Entry>{{LogLevel::Info, false, "mine"}}));
}

// A printer takes every line, whatever the verbosity, with its level and kind, instead of the
// printed stream; the queue and the run log get the lines as without it. A held line comes with the
// time it was logged, not the time it was let out.
TEST_F(HeldLinesTest, APrinterGetsEveryLineWithWhenItWasLogged) {
    std::ostringstream out;
    Logger logger(out);
    // Quiet would keep the info, progress and detail lines off the stream; they are expected from
    // the printer all the same.
    logger.setPrinting(zub::Verbosity::quiet, true);
    ASSERT_TRUE(logger.startRunLog(tmp));
    // Holds a copy of each line. The text is turned into a string of its own, so the checks after
    // the run do not depend on what the line passed to the printer refers to.
    struct Printed {
        std::string text;
        LogLevel level;
        bool summary, detail, replaceLine;
        std::chrono::steady_clock::time_point logged;
    };
    std::vector<Printed> printed;
    logger.setPrinter([&printed](const Logger::PrintedLine& line) {
        printed.push_back({std::string(line.text), line.level, line.summary, line.detail, line.replaceLine, line.logged});
    });
    zub::HeldLines held(logger, true);
    {
        const zub::HeldLines::Scope scope(held);
        logger.log("  held\n\n");
    }
    // Taken after the held line was logged and before the others, this moment separates the two.
    // The clock is a steady one, so it does not run backwards between the readings.
    const auto beforeRelease = std::chrono::steady_clock::now();
    logger.log("info");
    logger.log("[progress]", LogLevel::Info, true);
    logger.warn("  careful");
    logger.detail("detail");
    logger.summary("Result: bad", LogLevel::Error);
    held.release();
    logger.stopRunLog();

    // The held line was logged first but stands last, as it is let out after the others. Its two
    // line feeds are gone: the printer gets cleaned text without a line end.
    const std::vector<std::tuple<std::string, LogLevel, bool, bool, bool>> expected = {
        {"info", LogLevel::Info, false, false, false},
        {"[progress]", LogLevel::Info, false, false, true},
        {"  <WARNING> careful", LogLevel::Warning, false, false, false},
        {"detail", LogLevel::Info, false, true, false},
        {"Result: bad", LogLevel::Error, true, false, false},
        {"  held", LogLevel::Info, false, false, false}};
    ASSERT_EQ(printed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(std::get<0>(expected[i]));
        EXPECT_EQ(printed[i].text, std::get<0>(expected[i]));
        EXPECT_EQ(printed[i].level, std::get<1>(expected[i]));
        EXPECT_EQ(printed[i].summary, std::get<2>(expected[i]));
        EXPECT_EQ(printed[i].detail, std::get<3>(expected[i]));
        EXPECT_EQ(printed[i].replaceLine, std::get<4>(expected[i]));
        // The last entry is the held line, which was logged before the moment taken above, so it
        // is left out here and checked on its own below.
        if (i + 1 < expected.size()) {
            EXPECT_GE(printed[i].logged, beforeRelease);
        }
    }
    EXPECT_LE(printed.back().logged, beforeRelease) << "the held line keeps the time it was logged";
    EXPECT_EQ(out.str(), "") << "the printer prints instead of the stream";
    std::vector<std::string> queued;
    for (const auto& entry : logger.takeAll()) queued.push_back(entry.message);
    // The queue has the progress line but not the detail; the run log below has it the other way
    // round.
    EXPECT_EQ(queued, (std::vector<std::string>{"info", "[progress]", "  <WARNING> careful", "Result: bad", "  held"}));
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(tmp)) logs.push_back(entry.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(zubtest::readFile(logs.front()), "info\n  <WARNING> careful\ndetail\nResult: bad\n  held\n");

    // Without a printer the stream is used again, under the settings from the start: a quiet
    // logger still prints a warning, in yellow, with the line end after the colour is reset.
    logger.setPrinter(nullptr);
    logger.warn("printed again");
    EXPECT_EQ(out.str(), "\x1B[33m<WARNING> printed again\x1B[0m\n");
}

// The hand-written scanner must remove exactly what the documented pattern matches.
TEST(Logger, EscapeRemovalMatchesThePattern) {
    // The first alternative covers two-character sequences. Its class runs from "@" to "Z" and
    // from the backslash to "_", which leaves out "[", as that opens the longer form: parameters,
    // then intermediate characters, then one final character.
    const std::regex pattern(R"(\x1B(?:[@-Z\\-_]|\[[0-?]*[ -/]*[@-~]))");
    // Unfinished sequences such as "\x1b[12" stay as they are. In "\x1b[0\x1b[1mX" the second
    // sequence goes and "\x1b[0X" is left, which looks like a sequence itself, so the scanner must
    // not go over its own result again. "a\x1b" is cut off from "Bb" because the compiler would
    // read the B as a further hex digit.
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
    // The script mixes both streams, yet the standard output is expected first, indented by four
    // blanks, and the errors after it, indented by two. Once blanks and colours are off, a line in
    // square brackets counts as progress. A carriage return alone ends a line, so "cr\rlf" makes
    // two entries, while "\r\n" ends just one. The last texts of both streams have no line end and
    // are logged all the same.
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
    // 4000 lines of about 40 characters make some 150 KB, where a pipe on Linux holds 64 KB by
    // default. A reader that waited for the standard output to end first would hang: the child
    // would be stuck writing errors and never reach "done".
    auto child = shell("i=0; while [ $i -lt 4000 ]; do echo \"error line $i padded to be long enough\" >&2; "
                       "i=$((i+1)); done; echo done; exit 3");
    logger.logProcess(child);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 4001u);
    // "done" was written last but comes first, because the errors are logged after the whole
    // standard output.
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Info, false, "    done"}));
    EXPECT_EQ(entries[1].message, "  error line 0 padded to be long enough");
    EXPECT_EQ(entries.back().message, "  error line 3999 padded to be long enough");
    // The exit code is still there to be asked for after logProcess() has read both streams.
    EXPECT_EQ(child.wait(), 3);
}

TEST(LoggerProcess, MissingProgramIsReportedByName) {
    try {
        // The failure must come from the constructor, as an exception naming the program, and not
        // later as an exit code of a child.
        ChildProcess child({"/nonexistent/aria2c", "--version"});
        FAIL() << "started a missing program";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent/aria2c"), std::string::npos);
    }
}

// What each verbosity prints of each kind of line; the queue gets every line but the details,
// uncoloured, whatever is printed.
struct PrintingCase {
    zub::Verbosity verbosity;
    bool colour;
    std::string printed;
};
std::ostream& operator<<(std::ostream& os, const PrintingCase& c) {
    return os << static_cast<int>(c.verbosity) << (c.colour ? " colour" : "");
}

class LoggerPrinting : public ::testing::TestWithParam<PrintingCase> {};

TEST_P(LoggerPrinting, ChoosesAndColoursTheLines) {
    std::ostringstream out;
    Logger logger(out);
    logger.setPrinting(GetParam().verbosity, GetParam().colour);
    logger.log("info");
    logger.log("[progress]", LogLevel::Info, true);
    logger.warn("careful");
    logger.log("failed", LogLevel::Error);
    // The detail line is the one kind missing from the queue below, even when verbose printing
    // shows it.
    logger.detail("detail");
    logger.summary("Result: fine");
    logger.summary("Result: bad", LogLevel::Error);
    EXPECT_EQ(out.str(), GetParam().printed);
    std::vector<std::string> queued;
    for (const Logger::Entry& entry : logger.takeAll()) queued.push_back(entry.message);
    EXPECT_EQ(queued, (std::vector<std::string>{"info", "[progress]", "<WARNING> careful", "failed", "Result: fine",
                                                 "Result: bad"}));
}

// Normal leaves out the detail line; quiet also drops info and progress but keeps both summaries;
// verbose prints everything. With colour, warnings are yellow (33), errors red (31) and a plain
// summary bold (1), while a summary at error level is red like an error. The reset stands before
// the line feed, so no colour runs on into the next line.
INSTANTIATE_TEST_SUITE_P(
    Verbosities, LoggerPrinting,
    ::testing::Values(
        PrintingCase{zub::Verbosity::normal, false,
                     "info\n[progress]\r<WARNING> careful\nfailed\nResult: fine\nResult: bad\n"},
        PrintingCase{zub::Verbosity::quiet, false, "<WARNING> careful\nfailed\nResult: fine\nResult: bad\n"},
        PrintingCase{zub::Verbosity::verbose, false,
                     "info\n[progress]\r<WARNING> careful\nfailed\ndetail\nResult: fine\nResult: bad\n"},
        PrintingCase{zub::Verbosity::normal, true,
                     "info\n[progress]\r\x1B[33m<WARNING> careful\x1B[0m\n\x1B[31mfailed\x1B[0m\n"
                     "\x1B[1mResult: fine\x1B[0m\n\x1B[31mResult: bad\x1B[0m\n"}));

class RunLog : public zubtest::TempDirTest {};

// The run log keeps every line but the progress lines, whatever is printed; two logs started in
// the same second get a file each, and the oldest beyond the kept number go, other files staying.
TEST_F(RunLog, KeepsEveryLineInADatedFileOfItsOwn) {
    std::ostringstream out;
    Logger logger(out);
    logger.setPrinting(zub::Verbosity::quiet, true);
    // Neither of the two folder levels exists yet, so starting the log has to make both.
    const fs::path folder = tmp / "state" / "logs";
    const auto first = logger.startRunLog(folder);
    ASSERT_TRUE(first);
    EXPECT_EQ(logger.runLog(), first);
    // The optional "-" and number at the end are for a name that is already taken, as happens when
    // two logs start within the same second.
    EXPECT_TRUE(std::regex_match(first->filename().string(),
                                 std::regex(R"(zubconverter-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.log)")))
        << *first;
    logger.log("info");
    logger.log("[progress]", LogLevel::Info, true);
    logger.warn("careful");
    logger.detail("detail");
    logger.summary("Result: fine");
    // Starting a second log ends the first one: "next" goes into the second file alone.
    const auto second = logger.startRunLog(folder);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    logger.log("next");
    logger.stopRunLog();
    EXPECT_FALSE(logger.runLog());
    // Logged with no run log open, this line must be in neither file.
    logger.log("after");
    EXPECT_EQ(zubtest::readFile(*first), "info\n<WARNING> careful\ndetail\nResult: fine\n");
    EXPECT_EQ(zubtest::readFile(*second), "next\n");
}

// A stream that counts how often it is flushed.
class CountingBuffer : public std::stringbuf {
public:
    int flushes = 0;

protected:
    // Flushing a stream ends up in the sync() of its buffer, so this counts flushes and not
    // writes.
    int sync() override {
        ++flushes;
        return std::stringbuf::sync();
    }
};

// Printing to a file and the run log write lines out in batches, but a warning, an error or a
// summary line, and what is left when the logger ends, are written out at once; printing to
// anything else writes out every line.
TEST_F(RunLog, WritesLinesOutInBatchesButProblemsAndTheEndAtOnce) {
    CountingBuffer printed;
    std::ostream out(&printed);
    // Declared outside the block, so that the file can still be read after the logger has ended.
    std::optional<fs::path> file;
    {
        Logger logger(out);
        // The last argument tells the logger that it prints to a file. The second logger below is
        // not told so and writes out line by line.
        logger.setPrinting(zub::Verbosity::normal, false, true);
        file = logger.startRunLog(tmp / "logs");
        ASSERT_TRUE(file);
        for (int i = 0; i < 1000; ++i) logger.log("line " + std::to_string(i));
        // The limit is loose on purpose: 1000 lines must need far fewer flushes than lines, but
        // how many a batch holds is not fixed here.
        EXPECT_LT(printed.flushes, 100);
        const int before = printed.flushes;
        logger.warn("careful");
        EXPECT_EQ(printed.flushes, before + 1);
        // The warning must take the lines waiting before it along into the file, or the log would
        // miss what led up to the problem.
        EXPECT_TRUE(zubtest::readFile(*file).ends_with("line 999\n<WARNING> careful\n"));
        logger.summary("Result: fine");
        EXPECT_EQ(printed.flushes, before + 2);
        EXPECT_TRUE(zubtest::readFile(*file).ends_with("Result: fine\n"));
        // An ordinary line may stay in the buffer; it is the end of the logger, at the closing
        // brace, that has to bring it to the stream and the file.
        logger.log("last");
    }
    EXPECT_TRUE(printed.str().ends_with("Result: fine\nlast\n"));
    EXPECT_TRUE(zubtest::readFile(*file).ends_with("Result: fine\nlast\n"));

    CountingBuffer terminal;
    std::ostream toTerminal(&terminal);
    Logger logger(toTerminal);
    for (int i = 0; i < 10; ++i) logger.log("line");
    EXPECT_EQ(terminal.flushes, 10);
}

TEST_F(RunLog, KeepsTheNewestAndTouchesNothingElse) {
    const fs::path folder = tmp / "logs";
    // The names run from 000000 to 000104, and the new log makes 106. The six oldest, up to
    // 000005, must go, which leaves 99 old logs and the new one. The notes are the one extra file
    // in the count below.
    for (int i = 0; i < 105; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "zubconverter-2020-01-01-%06d.log", i);
        zubtest::writeFile(folder / name, "old");
    }
    zubtest::writeFile(folder / "notes.txt", "mine");
    std::ostringstream out;
    Logger logger(out);
    const auto file = logger.startRunLog(folder);
    ASSERT_TRUE(file);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names.size(), Logger::keptRunLogs + 1);
    EXPECT_TRUE(fs::exists(*file));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_FALSE(fs::exists(folder / "zubconverter-2020-01-01-000005.log"));
    EXPECT_TRUE(fs::exists(folder / "zubconverter-2020-01-01-000006.log"));
}

// A folder that cannot be made gives a warning and no log; the run goes on.
TEST_F(RunLog, AFolderThatCannotBeMadeIsAWarning) {
    // A plain file takes the place of the parent folder, so making a folder below it fails.
    zubtest::writeFile(tmp / "file", "in the way");
    std::ostringstream out;
    Logger logger(out);
    EXPECT_FALSE(logger.startRunLog(tmp / "file" / "logs"));
    EXPECT_FALSE(logger.runLog());
    // The failure is told once, as a warning with the folder's name, and not thrown, so the caller
    // can go on logging without a file.
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_TRUE(entries[0].message.starts_with("<WARNING> No run log is written into " + (tmp / "file" / "logs").string()))
        << entries[0].message;
}

} // namespace
