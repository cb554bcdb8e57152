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
    // Gives the games gamelist titles of their own, so that a test can tell which of a game's
    // names was matched. The metadata file is written last because it has to hold the changed
    // titles.
    void SetUp() override {
        CliTest::SetUp();
        addGame("hello", "Hello World (1991)");
        addGame("colors", "Color Bars (1992)");
        addGame("alpha", "Alpha Disk (1993)");
        addGame("beta", "Beta Disk (1994)");
        // Each short name added above needs an entry, since at() throws for one that is absent.
        // The titles of alpha and beta differ only by year, 1993 and 1994, which makes "Space
        // Quest" alone ambiguous.
        const std::map<std::string, std::pair<std::string, std::string>> titles = {
            {"hello", {"Hello World", "1991"}},
            {"colors", {"Color Bars & Test Tones", "1992"}},
            {"alpha", {"Space Quest", "1993"}},
            {"beta", {"Space Quest", "1994"}}};
        // Taken by reference: the records themselves are changed, and the same records are then
        // written out.
        for (auto& record : records) {
            record.title = titles.at(record.shortName).first;
            record.year = titles.at(record.shortName).second;
        }
        zubtest::writeMetadataXml(collection, records);
    }

    // Names no games itself: the caller adds --game or --selection through more, which goes after
    // the fixed options.
    RunResult plan(std::vector<std::string> more) {
        std::vector<std::string> args = {"plan", "--collection", collection.string(), "--output", output.string(),
                                         "--target", "batocera"};
        args.insert(args.end(), more.begin(), more.end());
        return cli(args);
    }

    // The games a plan takes, by short name: its lines "  hello: Hello World (1991).zip, ...".
    static std::vector<std::string> plannedGames(const RunResult& r) {
        // Keeps the order of the printed lines and any repeat, so a game planned twice would
        // appear twice and fail the comparison.
        std::vector<std::string> games;
        for (const std::string& line : r.out)
            for (const char* game : {"hello", "colors", "alpha", "beta"})
                if (line.starts_with(std::string("  ") + game + ": ")) games.push_back(game);
        return games;
    }
};

// An empty game picks the failure branch of the test, and only then is says looked at. The
// defaults let a case that finds its game leave out the error.
struct GameCase {
    std::string label;
    std::string name;  // given to --game
    std::string game = "";  // the short name of the game found; empty: none
    std::string says = "";  // the error when none is found
};
// GoogleTest prints a case through this operator, so a failure shows its label instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const GameCase& c) { return os << c.label; }

class GameNames : public GameChoice, public ::testing::WithParamInterface<GameCase> {};

TEST_P(GameNames, FindTheGameOrNameTheNearOnes) {
    const GameCase& c = GetParam();
    const RunResult r = plan({"--game", c.name});
    const std::string said = join(r.out, "\n") + "\n" + join(r.err, "\n");
    // A name that finds a game must find that one alone: "SPACE QUEST (1994)" has to plan
    // {"beta"}, and a plan that also took alpha would fail here.
    if (!c.game.empty()) {
        EXPECT_EQ(r.status, 0) << said;
        EXPECT_EQ(plannedGames(r), std::vector<std::string>{c.game}) << said;
        return;
    }
    EXPECT_EQ(r.status, 2) << said;
    EXPECT_TRUE(has(r.err, c.says)) << "expected: " << c.says << "\n" << said;
    // A name that finds nothing must stop the command before it writes anything into the output
    // folder.
    EXPECT_TRUE(fs::is_empty(output));
}

// Letter case is ignored in each form of name. A title shared by two games finds neither, and the
// error offers their long names, because the title would not tell them apart. Suggestions
// otherwise come in the form that was typed: "helo" gets the short name "hello", while "Spaec
// Quest (1994)" gets titles with years, the 1994 one first as the nearer.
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

// games is in the order of the plan, not of the file: OtherLetterCases lists hello, colors, alpha
// and expects alpha, colors, hello.
struct SelectionCase {
    std::string label;
    std::string file;                // the selection file's text
    std::vector<std::string> games;  // the short names planned; none: the command stops
    std::vector<std::string> says = {}; // lines of its standard error
};
std::ostream& operator<<(std::ostream& os, const SelectionCase& c) { return os << c.label; }

class SelectionNames : public GameChoice, public ::testing::WithParamInterface<SelectionCase> {};

// A case without games expects status 2 and no planned game; the others expect status 0 and
// exactly their list.
TEST_P(SelectionNames, MatchInAnyLetterCase) {
    const SelectionCase& c = GetParam();
    const fs::path file = tmp / "selection.txt";
    writeFile(file, c.file);
    const RunResult r = plan({"--selection", file.string()});
    const std::string said = join(r.out, "\n") + "\n" + join(r.err, "\n");
    EXPECT_EQ(r.status, c.games.empty() ? 2 : 0) << said;
    EXPECT_EQ(plannedGames(r), c.games) << said;
    // Copied rather than referenced, because the mark is replaced in the line and the case is
    // const. The file's path is known only when the test runs.
    for (std::string line : c.says) {
        // Replaces the first {FILE} only; 6 is the length of the mark.
        if (const size_t at = line.find("{FILE}"); at != std::string::npos) line.replace(at, 6, file.string());
        EXPECT_TRUE(has(r.err, line)) << "expected: " << line << "\n" << said;
    }
}

// The files end their lines with CRLF in one case and LF in the others, and both must be read. One
// game under two spellings is planned once. A single unknown name stops the whole command:
// MisspeltName plans nothing although its first line is a game of the collection, and each unknown
// name gets its own line before the summary that counts 2.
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

// Makes the folders by which a collection of that kind is recognised.
void makeCollection(const fs::path& folder, const std::string& id) {
    // The folders stay empty: the layout alone must be enough to recognise the collection.
    // create_directories also makes the parents, so the order of these calls does not matter.
    fs::create_directories(getCollectionGamesDir(folder, id));
    fs::create_directories(getCollectionGamesConfDir(folder, id));
    fs::create_directories(getCollectionMetadataDir(folder));
    fs::create_directories(folder / "Images");
}

struct FolderCase {
    std::string label;
    std::string folder; // below the test's folder; "{C}/..." below the collection
    std::string says;   // "{T}" stands for the test's folder, "{C}" for the collection
};
std::ostream& operator<<(std::ostream& os, const FolderCase& c) { return os << c.label; }

// A test folder holding, beside the fixture's collection, a folder with two collections, one with
// one, and one with none.
class CollectionFoldersTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        addGame("hello", "Hello World (1991)");
        makeCollection(tmp / "several" / "dos", ZUBDOS);
        makeCollection(tmp / "several" / "win", ZUBWIN3X);
        makeCollection(tmp / "one" / "dos", ZUBDOS);
        fs::create_directories(tmp / "none");
    }
    // Puts the real paths in place of the marks, as often as they occur: the HoldsSeveral message
    // has {T} three times. The loop ends because each replacement removes a mark, which requires
    // that the paths contain neither mark themselves.
    std::string expand(std::string text) const {
        for (const auto& [mark, path] : {std::pair{std::string("{C}"), collection}, std::pair{std::string("{T}"), tmp}})
            for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, mark.size(), path.string());
        return text;
    }
};

class CollectionFolders : public CollectionFoldersTest, public ::testing::WithParamInterface<FolderCase> {};

// Every command that reads a collection says what is wrong with the folder, the same way.
TEST_P(CollectionFolders, AreNamedByEveryCommand) {
    const std::string folder = expand(GetParam().folder), says = expand(GetParam().says);
    // detect and list take just the folder; plan and convert also get an output, a target and
    // --all, so that the folder is the only thing left to complain about.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"detect", "--collection", folder},
          std::vector<std::string>{"list", "--collection", folder},
          std::vector<std::string>{"plan", "--collection", folder, "--output", output.string(), "--target", "batocera",
                                   "--all"},
          std::vector<std::string>{"convert", "--collection", folder, "--output", output.string(), "--target",
                                   "batocera", "--all"}}) {
        SCOPED_TRACE(args.front());
        const RunResult r = cli(args);
        EXPECT_EQ(r.status, 2);
        // The message may come on either stream, so the test fixes its wording and not where it is
        // printed.
        EXPECT_TRUE(has(r.out, says) || has(r.err, says))
            << "expected: " << says << "\nout:\n" << join(r.out, "\n") << "\nerr:\n" << join(r.err, "\n");
        // Checked after each command, convert included: a folder that is refused must leave the
        // output untouched.
        EXPECT_TRUE(fs::is_empty(output));
    }
}

// A folder that is not a collection is explained by what lies around it: collections below it are
// listed with their kinds, and one above it is named as the folder to choose. HoldsNone has
// neither, so its message ends without a hint.
INSTANTIATE_TEST_SUITE_P(
    Cli, CollectionFolders,
    ::testing::Values(
        FolderCase{"DoesNotExist", "{T}/nowhere", "The collection folder {T}/nowhere does not exist"},
        FolderCase{"IsAFile", "{T}/program/portable", "The collection folder {T}/program/portable is not a folder"},
        FolderCase{"HoldsSeveral", "{T}/several",
                   "{T}/several is not a collection folder itself; it holds 2 collections: {T}/several/dos (ZubDOS "
                   "v6), {T}/several/win (ZubWin3x v2). Give one of them to --collection"},
        FolderCase{"HoldsOne", "{T}/one",
                   "{T}/one is not a collection folder itself; it holds one collection: {T}/one/dos (ZubDOS v6). Give "
                   "that folder to --collection"},
        FolderCase{"LiesInside", "{C}/Zub",
                   "{C}/Zub doesn't seem to be a valid collection folder: this folder is inside the ZubDOS v6 "
                   "collection {C}: choose that folder"},
        FolderCase{"HoldsNone", "{T}/none", "{T}/none doesn't seem to be a valid collection folder"}),
    [](const auto& info) { return info.param.label; });

// The JSON documents of detect and list, read back by python's json module.
class CollectionJson : public CollectionFoldersTest {
protected:
    // The given python code finds the parsed document in d. Malformed JSON makes json.load raise,
    // so python exits with a status other than 0 and the wait below reports it along with the
    // document.
    std::vector<std::string> readBack(const RunResult& r, const std::string& program) {
        writeFile(tmp / "document.json", join(r.out, "\n"));
        // With -c, sys.argv[0] is "-c" itself, so the document's path is sys.argv[1].
        zubtest::Child python({"/usr/bin/python3", "-c",
                               "import json, sys\nd = json.load(open(sys.argv[1]))\n" + program,
                               (tmp / "document.json").string()});
        std::vector<std::string> lines;
        // The output is read to its end before wait(), so that python cannot stall on a full pipe
        // while the test waits for it to exit.
        const auto errors = python.readLines([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(python.wait(), 0) << join(errors, "\n") << "\n" << join(r.out, "\n");
        return lines;
    }
};

TEST_F(CollectionJson, DetectAndListDocumentsReadBack) {
    addGame("gone", "Gone Game (1990)", false);
    // One line for the document, then one per collection found inside. A JSON null is printed by
    // python as None.
    const std::string detect = "print(d['command'], d['collection'], d['identifier'], d['exitStatus'])\n"
                               "for c in d['collectionsInside']: print(c['folder'], c['identifier'])\n";
    RunResult r = cli({"detect", "--collection", collection.string(), "--json"});
    EXPECT_EQ(r.status, 0);
    // The single line also shows that collectionsInside is empty for a folder that is a collection
    // itself.
    EXPECT_EQ(readBack(r, detect), (std::vector<std::string>{"detect " + collection.string() + " ZubDOS v6 0"}));

    // Here detect fails with 2 and still prints its document, with a null identifier, the same
    // status in exitStatus, and the two collections.
    r = cli({"detect", "--collection", (tmp / "several").string(), "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(readBack(r, detect), (std::vector<std::string>{"detect " + (tmp / "several").string() + " None 2",
                                                             (tmp / "several" / "dos").string() + " ZubDOS v6",
                                                             (tmp / "several" / "win").string() + " ZubWin3x v2"}));

    r = cli({"detect", "--collection", (tmp / "nowhere").string(), "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << "a folder that does not exist is a usage error: no document";

    // Gone Game was added after Hello World and is expected before it.
    r = cli({"list", "--collection", collection.string(), "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBack(r, "print(d['command'], d['collection'], d['identifier'], d['exitStatus'])\n"
                          "for g in d['games']: print(g['name'], '|', g['shortName'])\n"),
              (std::vector<std::string>{"list " + collection.string() + " ZubDOS v6 0", "Gone Game (1990) | gone",
                                        "Hello World (1991) | hello"}));

    // Unlike detect, list prints no document for a folder that merely holds collections.
    r = cli({"list", "--collection", (tmp / "several").string(), "--json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
}

// The options of a command's --help: each option's whole entry (its names, value, what it needs
// or excludes, and what it does), continuation lines included.
std::map<std::string, std::string> optionEntries(const std::vector<std::string>& help) {
    std::map<std::string, std::string> entries;
    std::string current;
    bool inOptions = false;
    for (const std::string& line : help) {
        if (line == "Options:") {
            inOptions = true;
        } else if (!line.starts_with(" ")) {
            // An unindented line ends the section, and so does an empty one, since it does not
            // start with a space either.
            inOptions = false;
        } else if (inOptions && line.starts_with("  -")) {
            // The key runs from the dash to the next space: in "  --vsync Vsync" that space is at
            // 9, so substr(2, 7) gives "--vsync". If no space follows, the length is huge and
            // substr stops at the end of the line.
            current = line.substr(2, line.find(' ', 2) - 2);
            entries[current] = line;
        } else if (inOptions && !current.empty()) {
            entries[current] += " " + line;
        }
    }
    return entries;
}

// Each option says what it does for the user, in more words than its own name ("--vsync Vsync").
TEST_F(CliTest, EachOptionSaysWhatItDoes) {
    for (const char* command : {"detect", "list", "convert", "plan"}) {
        const RunResult r = cli({command, "--help"});
        ASSERT_EQ(r.status, 0);
        const auto entries = optionEntries(r.out);
        // Also guards the loop below, which would pass without checking anything if no entries
        // were parsed.
        EXPECT_GE(entries.size(), std::string(command) == "convert" || std::string(command) == "plan" ? 25u : 3u)
            << join(r.out, "\n");
        for (const auto& [names, entry] : entries) {
            // The option's names and value count as words too: "--vsync Vsync" alone makes 2, well
            // short of the 7 required.
            std::istringstream words(entry);
            size_t count = 0;
            for (std::string word; words >> word;) ++count;
            EXPECT_GE(count, 7u) << command << ": " << entry;
        }
    }
}

// --help ends with three examples, each a command the program has.
TEST_F(CliTest, HelpEndsWithThreeExamples) {
    RunResult r = cli({"--help"});
    ASSERT_EQ(r.status, 0);
    while (!r.out.empty() && r.out.back().empty()) r.out.pop_back();
    // Must stop the test when it fails: end() - 4 below is valid only with at least four lines.
    ASSERT_GE(r.out.size(), 4u);
    // The heading and its three examples, once trailing empty lines are gone; a fourth example
    // would push "Examples:" out of last[0].
    const std::vector<std::string> last(r.out.end() - 4, r.out.end());
    EXPECT_EQ(last[0], "Examples:") << join(r.out, "\n");
    const std::set<std::string> commands = {"detect", "list", "convert", "plan", "verify"};
    for (size_t i = 1; i < 4; ++i) {
        ASSERT_TRUE(last[i].starts_with("  zubconverter-cli ")) << last[i];
        std::istringstream words(last[i]);
        std::string program, command;
        // Reading by >> skips the indentation, so the first word is the program's name and the
        // second the command.
        words >> program >> command;
        EXPECT_TRUE(commands.contains(command)) << last[i];
    }
}

} // namespace
