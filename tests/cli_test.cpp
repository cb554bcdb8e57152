#include "collections/util.h"
#include "shell/platform.h"

#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

struct RunResult {
    int status;
    std::vector<std::string> out;
    std::vector<std::string> err;
};

// Runs a private copy of the command-line program, so that the game index it writes beside itself
// belongs to this test alone.
class CliTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        program = tmp / "program";
        fs::create_directories(program / "data");
        fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter-cli", program / "zubconverter-cli");
        fs::copy_file(fs::path(ZUB_APP_DIR) / "data" / "dosbox-0.74-default.conf",
                      program / "data" / "dosbox-0.74-default.conf");
        collection = tmp / "collection";
        output = tmp / "output";
        fs::create_directories(getCollectionGamesConfDir(collection, ZUBDOS));
        fs::create_directories(collection / "xml" / "all");
        fs::create_directories(collection / "Images");
        fs::create_directories(output);
    }

    void addGame(const std::string& shortName, const std::string& longName, bool withArchive = true) {
        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\n");
        if (withArchive)
            writeZip(getCollectionGamesDir(collection, ZUBDOS) / (longName + ".zip"),
                     {{shortName + "/GAME.EXE", "MZ" + shortName}});
    }

    RunResult cli(std::vector<std::string> args) {
        args.insert(args.begin(), (program / "zubconverter-cli").string());
        ChildProcess child(args);
        RunResult result;
        result.err = child.readLines([&result](const std::string& line) { result.out.push_back(line); });
        result.status = child.wait();
        return result;
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fs::path program, collection, output;
};

TEST_F(CliTest, DetectPrintsTheCollectionOrFails) {
    auto r = cli({"detect", "--collection", collection.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"ZubDOS v6"}));
    r = cli({"detect", "--collection", output.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
}

TEST_F(CliTest, ListPrintsLongNamesByCodePoint) {
    addGame("zeta", "zeta lower (1990)");
    addGame("beta", "Beta (1991)");
    addGame("alpha", "Ālpha (1992)");
    addGame("gamma", "Gamma (1993)");
    const auto r = cli({"list", "--collection", collection.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"Beta (1991)", "Gamma (1993)", "zeta lower (1990)", "Ālpha (1992)"}));
    EXPECT_TRUE(fs::exists(program / "data" / "ZubDOSv6.csv"));
}

TEST_F(CliTest, ConvertAllReportsFailuresWithExitStatusOne) {
    addGame("hello", "Hello World (1991)");
    addGame("gone", "Gone Game (1990)", false);
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "BATOCERA", "--all"});
    EXPECT_EQ(r.status, 1);
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], "ZubConverter 0.9.6-beta");
    EXPECT_EQ(r.out[1], "Script path : " + program.string());
    EXPECT_TRUE(has(r.out, "2 game(s) selected for conversion"));
    EXPECT_TRUE(has(r.out, ">>> 1/2 >>> gone: starting conversion"));
    EXPECT_TRUE(has(r.out, ">>> 2/2 >>> hello: starting conversion"));
    EXPECT_TRUE(readFile(output / "error_log.txt").starts_with("Found error when processing gone :"));
    EXPECT_EQ(readFile(output / "hello.pc" / "GAME.EXE"), "MZhello");
}

TEST_F(CliTest, ConvertSelectedGamesSucceeds) {
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other (1990)");
    writeFile(tmp / "selection.txt", "Hello World (1991)\r\nNot A Game\r\n");
    auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
                  "--selection", (tmp / "selection.txt").string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "Game \"Not A Game\" not found in collection"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    EXPECT_FALSE(fs::exists(output / "other.pc"));

    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
             "--game", "Other (1990)", "--game", "Unknown (1999)"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(output / "other.pc" / "GAME.EXE"));
}

struct UsageCase {
    std::string label;
    std::vector<std::string> args; // "{C}" and "{O}" stand for the collection and output folders
};

std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.label; }

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, ExitsWithTwoAndCreatesNothing) {
    addGame("hello", "Hello World (1991)");
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        if (arg == "{C}") arg = collection.string();
        if (arg == "{O}") arg = output.string();
        if (arg == "{MISSING}") arg = (tmp / "missing-output").string();
        args.push_back(arg);
    }
    const auto r = cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_empty(output));
    EXPECT_FALSE(fs::exists(tmp / "missing-output"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    ::testing::Values(UsageCase{"NoSubcommand", {}},
                      UsageCase{"MissingOutputFolder", {"convert", "--collection", "{C}", "--output", "{MISSING}", "--target", "batocera", "--all"}},
                      UsageCase{"InvalidCollection", {"convert", "--collection", "{O}", "--output", "{O}", "--target", "batocera", "--all"}},
                      UsageCase{"UnknownTarget", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "amiga", "--all"}},
                      UsageCase{"NoGames", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera"}},
                      UsageCase{"AllAndGame", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--game", "x"}},
                      UsageCase{"MissingSelectionFile", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--selection", "{MISSING}"}},
                      UsageCase{"BadMapper", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--mapper", "joy"}}),
    [](const auto& info) { return info.param.label; });

} // namespace
