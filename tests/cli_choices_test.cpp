// What a user hands the command line: the games by any of the names they are shown under, the
// collection folder (one that does not exist, one above several collections), --json of detect and
// list for scripts, and the help that says what each option does.

#include "collections/collection.h"
#include "base/textfile.h"

#include "clisupport.h"

#include <set>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

using zubtest::CliTest;
using zubtest::RunResult;

// Four games whose gamelist titles are not their long names; two of them share a title.
class GameChoice : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        addGame("hello", "Hello World (1991)");
        addGame("colors", "Color Bars (1992)");
        addGame("alpha", "Alpha Disk (1993)");
        addGame("beta", "Beta Disk (1994)");
        const std::map<std::string, std::pair<std::string, std::string>> titles = {
            {"hello", {"Hello World", "1991"}},
            {"colors", {"Color Bars & Test Tones", "1992"}},
            {"alpha", {"Space Quest", "1993"}},
            {"beta", {"Space Quest", "1994"}}};
        for (auto& record : records) {
            record.title = titles.at(record.shortName).first;
            record.year = titles.at(record.shortName).second;
        }
        zubtest::writeMetadataXml(collection, records);
    }

    RunResult plan(std::vector<std::string> more) {
        std::vector<std::string> args = {"plan", "--collection", collection.string(), "--output", output.string(),
                                         "--target", "batocera"};
        args.insert(args.end(), more.begin(), more.end());
        return cli(args);
    }

    // The games a plan takes, by short name: its lines "  hello: Hello World (1991).zip, ...".
    static std::vector<std::string> plannedGames(const RunResult& r) {
        std::vector<std::string> games;
        for (const std::string& line : r.out)
            for (const char* game : {"hello", "colors", "alpha", "beta"})
                if (line.starts_with(std::string("  ") + game + ": ")) games.push_back(game);
        return games;
    }
};

struct GameCase {
    std::string label;
    std::string name;  // given to --game
    std::string game = "";  // the short name of the game found; empty: none
    std::string says = "";  // the error when none is found
};
std::ostream& operator<<(std::ostream& os, const GameCase& c) { return os << c.label; }

class GameNames : public GameChoice, public ::testing::WithParamInterface<GameCase> {};

TEST_P(GameNames, FindTheGameOrNameTheNearOnes) {
    const GameCase& c = GetParam();
    const RunResult r = plan({"--game", c.name});
    const std::string said = join(r.out, "\n") + "\n" + join(r.err, "\n");
    if (!c.game.empty()) {
        EXPECT_EQ(r.status, 0) << said;
        EXPECT_EQ(plannedGames(r), std::vector<std::string>{c.game}) << said;
        return;
    }
    EXPECT_EQ(r.status, 2) << said;
    EXPECT_TRUE(has(r.err, c.says)) << "expected: " << c.says << "\n" << said;
    EXPECT_TRUE(fs::is_empty(output));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, GameNames,
    ::testing::Values(
        GameCase{"LongName", "Alpha Disk (1993)", "alpha"},
        GameCase{"TitleWithoutItsYear", "color bars", "colors"},
        GameCase{"ShortName", "hello", "hello"},
        GameCase{"ShortNameInAnotherCase", "HELLO", "hello"},
        GameCase{"GamelistTitle", "color bars & test tones", "colors"},
        GameCase{"GamelistTitleWithItsYear", "Color Bars & Test Tones (1992)", "colors"},
        GameCase{"GamelistTitleTheYearTellsApart", "SPACE QUEST (1994)", "beta"},
        GameCase{"GamelistTitleOfTwoGames", "Space Quest", "",
                 "The collection does not have the game \"Space Quest\"; did you mean \"Alpha Disk (1993)\" or "
                 "\"Beta Disk (1994)\"?"},
        GameCase{"MisspeltShortName", "helo", "",
                 "The collection does not have the game \"helo\"; did you mean \"hello\"?"},
        GameCase{"MisspeltGamelistTitle", "Spaec Quest (1994)", "",
                 "The collection does not have the game \"Spaec Quest (1994)\"; did you mean \"Space Quest (1994)\" "
                 "or \"Space Quest (1993)\"?"},
        GameCase{"MisspeltLongName", "Helo World (1991)", "",
                 "The collection does not have the game \"Helo World (1991)\"; did you mean \"Hello World (1991)\"?"}),
    [](const auto& info) { return info.param.label; });

struct SelectionCase {
    std::string label;
    std::string file;                // the selection file's text
    std::vector<std::string> games;  // the short names planned; none: the command stops
    std::vector<std::string> says = {}; // lines of its standard error
};
std::ostream& operator<<(std::ostream& os, const SelectionCase& c) { return os << c.label; }

class SelectionNames : public GameChoice, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionNames, MatchInAnyLetterCase) {
    const SelectionCase& c = GetParam();
    const fs::path file = tmp / "selection.txt";
    writeFile(file, c.file);
    const RunResult r = plan({"--selection", file.string()});
    const std::string said = join(r.out, "\n") + "\n" + join(r.err, "\n");
    EXPECT_EQ(r.status, c.games.empty() ? 2 : 0) << said;
    EXPECT_EQ(plannedGames(r), c.games) << said;
    for (std::string line : c.says) {
        if (const size_t at = line.find("{FILE}"); at != std::string::npos) line.replace(at, 6, file.string());
        EXPECT_TRUE(has(r.err, line)) << "expected: " << line << "\n" << said;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, SelectionNames,
    ::testing::Values(
        SelectionCase{"OtherLetterCases", "hello world (1991)\r\nCOLOR BARS (1992)\r\nAlpha Disk (1993)\r\n",
                      {"alpha", "colors", "hello"}},
        SelectionCase{"SameGameInTwoCases", "Hello World (1991)\nHELLO WORLD (1991)\n", {"hello"}},
        SelectionCase{"MisspeltName",
                      "Hello World (1991)\nHelo World (1991)\nNothing Like It\n",
                      {},
                      {"Game \"Helo World (1991)\" not found in collection; did you mean \"Hello World (1991)\"?",
                       "Game \"Nothing Like It\" not found in collection",
                       "The selection file {FILE} names 2 games that the collection does not have: \"Helo World "
                       "(1991)\", \"Nothing Like It\" (--skip-unknown converts the others)"}}),
    [](const auto& info) { return info.param.label; });

} // namespace
