// What a run prints by default: a line per game with its result and time, each warning and error of
// a game named by the game, then the summary and the copying instructions. -v prints every line of
// the log, and the run log keeps them all whatever is printed.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "clisupport.h"

#include <map>
#include <set>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;

namespace {

using zubtest::RunResult;
using zubtest::SampleCollectionTest;

// A game's line: "5/11 hello "Hello World (1991)": converted (0.4 s)".
struct GameLine {
    int counter = 0;
    int total = 0;
    std::string name;
    std::string longName;
    std::string result;
};

const std::regex gameLineForm(R"re(^(\d+)/(\d+) (\S+)(?: "(.*)")?: (.*) \((\d+\.\d s|\d+ min \d\d s|\d+ h \d\d min)\)$)re");

std::optional<GameLine> gameLine(const std::string& line) {
    std::smatch match;
    if (!std::regex_match(line, match, gameLineForm)) return std::nullopt;
    return GameLine{std::stoi(match[1]), std::stoi(match[2]), match[3], match[4], match[5]};
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The run log that the result line names.
fs::path runLogOf(const std::vector<std::string>& printed) {
    for (const std::string& line : printed)
        if (const size_t at = line.find(". Whole log: "); line.starts_with("Result: ") && at != std::string::npos)
            return line.substr(at + std::string(". Whole log: ").size());
    ADD_FAILURE() << "no result line naming the run log in:\n" << join(printed, "\n");
    return {};
}

// The printed lines with what differs from run to run taken out: the games' times and the run log's name.
std::vector<std::string> withoutTimes(std::vector<std::string> lines) {
    static const std::regex time(R"re( \((\d+\.\d s|\d+ min \d\d s|\d+ h \d\d min)\)$)re");
    for (std::string& line : lines) {
        if (const size_t at = line.find(". Whole log: "); at != std::string::npos) line.resize(at);
        if (gameLine(line)) line = std::regex_replace(line, time, " (time)");
    }
    return lines;
}

class BriefRun : public SampleCollectionTest {
protected:
    RunResult convert(std::vector<std::string> more) {
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "--target", "batocera", "--all"};
        args.insert(args.end(), more.begin(), more.end());
        return cli(args);
    }

    // Short name to long name, as the program's game index has them.
    std::map<std::string, std::string> longNames() {
        std::ostringstream unread;
        Logger quiet(unread);
        std::map<std::string, std::string> names;
        for (const auto& [longName, shortName] : loadGameIndex(collection, program / "data", ZUBDOS, quiet))
            names.emplace(shortName, longName);
        return names;
    }

    // What the sample's games become: all converted but the two broken ones.
    const std::map<std::string, std::string> results = {
        {"bootme", "converted"}, {"colors", "converted"},  {"crystal", "converted"}, {"quest", "converted"},
        {"hello", "converted"},  {"missing", "failed"},    {"patchme", "converted"}, {"setupme", "converted"},
        {"journey", "converted"}, {"tools", "converted"}, {"zerobyte", "failed"}};
};

// The whole default output of the sample, line by line: the games' lines in order, each warning and
// error of a game before its line and named by it (as the run log has it under the game), the
// errors rundown, then from the result line on what the run log ends with.
TEST_F(BriefRun, PrintsALinePerGameWithTheProblemsOfEachNamedByIt) {
    const RunResult r = convert({});
    EXPECT_EQ(r.status, 1);
    const std::string printed = join(r.out, "\n");
    const std::vector<std::string> log = linesOf(readFile(runLogOf(r.out)));
    const std::map<std::string, std::string> names = longNames();
    const std::set<std::string> afterTheGames = {
        "", "<--------- Errors rundown --------->", "2 errors were found during process",
        "See error log in your outputDir for more info",
        "The failed games are listed in " + (output / "failed-games.txt").string() +
            ": give it to --selection (or Load it in the window) to convert them again"};

    int next = 1;
    std::vector<std::string> problemsOf; // the games named by the problem lines since the last game line
    size_t at = 0;
    for (; at < r.out.size() && !r.out[at].starts_with("Result: "); ++at) {
        const std::string& line = r.out[at];
        if (const auto game = gameLine(line)) {
            SCOPED_TRACE(line);
            EXPECT_EQ(game->counter, next++);
            EXPECT_EQ(game->total, 11);
            ASSERT_TRUE(results.contains(game->name));
            EXPECT_EQ(game->result, results.at(game->name));
            EXPECT_EQ(game->longName, names.at(game->name));
            for (const std::string& named : problemsOf) EXPECT_EQ(named, game->name) << "a problem of another game";
            problemsOf.clear();
            continue;
        }
        const size_t colon = line.find(": ");
        const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        if (results.contains(name)) {
            EXPECT_LE(next, 11) << "a problem of a game after the last game's line: " << line;
            const std::string text = line.substr(colon + 2);
            EXPECT_TRUE(text.starts_with("<WARNING>") || text.starts_with("<ERROR>") ||
                        text.starts_with("Error while converting game " + name + ": "))
                << line;
            EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                    [&text](const std::string& kept) {
                                        return kept.starts_with("  ") && kept.ends_with(text) &&
                                               kept.find_first_not_of(' ') + text.size() == kept.size();
                                    }))
                << "the log has it as a line of the game: " << line;
            problemsOf.push_back(name);
            continue;
        }
        // A line of the run itself: its warnings before the games (the game index built on the first
        // run), as the log has them; after the games, the errors rundown and the list of failed games.
        if (next == 1)
            EXPECT_TRUE(zubtest::CliTest::has(log, line)) << "printed before the games: \"" << line << "\"";
        else
            EXPECT_TRUE(next == 12 && afterTheGames.contains(line))
                << "printed after game " << next - 1 << ": \"" << line << "\"\n" << printed;
    }
    EXPECT_EQ(next, 12) << printed;
    ASSERT_LT(at, r.out.size()) << printed;
    EXPECT_TRUE(r.out[at].starts_with("Result: 9 games converted, 0 skipped as already converted, 2 failed (missing, "
                                      "zerobyte; see "))
        << r.out[at];
    ASSERT_LT(at + 1, r.out.size());
    EXPECT_EQ(r.out[at + 1], "Copying to your device (Batocera):");
    const auto logResult = std::find(log.begin(), log.end(), r.out[at]);
    ASSERT_NE(logResult, log.end());
    EXPECT_EQ(std::vector<std::string>(r.out.begin() + static_cast<std::ptrdiff_t>(at), r.out.end()),
              std::vector<std::string>(logResult, log.end()))
        << "from the result on, every line";

    // The failures say why, each under its game.
    const fs::path games = getCollectionGamesDir(collection, ZUBDOS);
    for (const std::string& line :
         {"missing: <WARNING> " + (games / "Missing Adventure (1989).zip").string() + " not found",
          "missing: Error while converting game missing: the game archive " +
              (games / "Missing Adventure (1989).zip").string() + " does not exist",
          "zerobyte: <WARNING>" + (games / "Zero Bytes (1994).zip").string() +
              " is 0 bytes: it counts as missing and is left as it is."})
        EXPECT_TRUE(zubtest::CliTest::has(r.out, line)) << line << "\n" << printed;
    EXPECT_LE(r.out.size(), 40u) << printed;
    // What only the run log and -v show.
    for (const std::string& line : {std::string("Script path : ") + program.string(),
                                    std::string(">>> 5/11 >>> hello: starting conversion"),
                                    std::string("  wrote hello.pc")}) {
        EXPECT_FALSE(zubtest::CliTest::has(r.out, line)) << line;
        EXPECT_TRUE(zubtest::CliTest::has(log, line)) << line;
    }
    for (const char* shownInTheLogOnly : {"entities", "cd command:", "  Metadata: ", "unzipping"}) {
        EXPECT_EQ(printed.find(shownInTheLogOnly), std::string::npos) << shownInTheLogOnly;
        EXPECT_NE(join(log, "\n").find(shownInTheLogOnly), std::string::npos) << shownInTheLogOnly;
    }
}

// -v prints every line of the log, as the run log keeps it; by default and with -q, the run log
// keeps the same lines.
TEST_F(BriefRun, VerbosePrintsEveryLineTheRunLogKeeps) {
    std::map<std::string, std::vector<std::string>> logs;
    for (const char* flag : {"-v", "", "-q"}) {
        SCOPED_TRACE(flag);
        fs::remove_all(output);
        fs::create_directories(output);
        // Each run builds the game index and the picture caches, as the first does.
        fs::remove(program / "data" / "ZubDOSv6.csv");
        fs::remove_all(program / "cache");
        const RunResult r = convert(*flag ? std::vector<std::string>{flag} : std::vector<std::string>{});
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> log = linesOf(readFile(runLogOf(r.out)));
        if (std::string(flag) == "-v") {
            EXPECT_EQ(r.out, log);
        }
        for (std::string& line : log)
            if (const size_t at = line.find(". Whole log: "); at != std::string::npos) line.resize(at);
        logs[flag] = log;
    }
    EXPECT_EQ(logs[""], logs["-v"]);
    EXPECT_EQ(logs["-q"], logs["-v"]);
    EXPECT_GE(logs["-v"].size(), 150u) << "the run log keeps every step";
}

// The games' lines are the same whatever the number of games converted at once (0: one per core),
// the games held back while an earlier one finishes included; a run into the same folder again
// skips the converted games.
TEST_F(BriefRun, GameLinesAreTheSameWhateverTheJobs) {
    std::optional<std::vector<std::string>> first;
    for (const char* jobs : {"1", "2", "0"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        fs::remove_all(output);
        fs::create_directories(output);
        // Each run builds the game index, as the first does (which says so in a warning).
        fs::remove(program / "data" / "ZubDOSv6.csv");
        const RunResult r = convert({"--jobs", jobs});
        EXPECT_EQ(r.status, 1) << join(r.out, "\n") << join(r.err, "\n");
        const std::vector<std::string> lines = withoutTimes(r.out);
        EXPECT_EQ(std::count_if(r.out.begin(), r.out.end(), [](const std::string& l) { return gameLine(l).has_value(); }),
                  11)
            << join(r.out, "\n");
        if (!first)
            first = lines;
        else
            EXPECT_EQ(lines, *first);
    }
    const RunResult again = convert({"--jobs", "0"});
    EXPECT_EQ(again.status, 1);
    int skipped = 0;
    for (const std::string& line : again.out) {
        const auto game = gameLine(line);
        if (!game) continue;
        EXPECT_EQ(game->result, results.at(game->name) == "converted"
                                    ? "skipped as already converted (--force converts it again)"
                                    : "failed")
            << line;
        skipped += game->result.starts_with("skipped");
    }
    EXPECT_EQ(skipped, 9) << join(again.out, "\n");
}

} // namespace
