#include "converters/scummvmconverter.h"

#include "collectiontest.h"

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

const std::string scummvm = "\".\\scmvm\\scummvm.exe\" -f --path=\".\\Zub\\ZubScummVM\\";

class ScummVMConverterTest : public zubtest::CollectionTest {
protected:
    ScummVMConverterTest() : CollectionTest(ZUBSCUMMVM) {}

    // A game with its launch batch, its command file "<game>.bat" and its archive.
    void addGame(const std::string& game, const std::string& longName, const zubtest::ZipEntries& entries,
                 const std::string& commandFile) {
        writeFile(confDir / game / (longName + ".bat"), "@echo off\r\ncall " + game + ".bat\r\n");
        writeFile(confDir / game / (game + ".bat"), commandFile);
        writeZip(gamesDir / (longName + ".zip"), entries);
        addRecord(game, longName);
    }
};

TEST(ScummVMIdentifier, FirstCommandLineNamingTheVariant) {
    const std::vector<std::string> lines = {
        "@echo off\r\n",
        "rem \".\\scmvm\\scummvm.exe\" notthis\r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\English\" first  \r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\German\" second\r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\English\" third\r\n",
    };
    EXPECT_EQ(scummvmIdentifier(lines, "game", "game"), "first");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "English"), "first");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "German"), "second");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "english"), std::nullopt) << "the variant name is case-sensitive";
    EXPECT_EQ(scummvmIdentifier({"scummvm.exe game\n"}, "game", "game"), std::nullopt);
    EXPECT_EQ(scummvmIdentifier({"\".\\scmvm\\scummvm.exe\"\n"}, "game", "game"), "\".\\scmvm\\scummvm.exe\"")
        << "a line of one word is its own last word";
}

TEST_F(ScummVMConverterTest, SingleFolderGetsItsKeyFileAndOneEntry) {
    addGame("mygame", "My Game (1990)", {{"mygame/DATA.001", "data"}, {"mygame/sub/MUSIC.DAT", "music"}},
            "@echo off\r\n" + scummvm + "mygame\" myscummid\r\n");
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "gamelist.xml", "manuals/", "mygame/",
                                        "mygame/DATA.001", "mygame/myscummid.scummvm", "mygame/sub/",
                                        "mygame/sub/MUSIC.DAT"}));
    EXPECT_EQ(fs::file_size(output / "mygame" / "myscummid.scummvm"), 0u);
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame = mygame"}));
    EXPECT_TRUE(contains(log, "  Create key file " + (output / "mygame" / "myscummid.scummvm").string()));
}

TEST_F(ScummVMConverterTest, VariantsBecomeFoldersOfTheirOwn) {
    genreSubFolders = true;
    addGame("mygame", "My Game (1990)", {{"mygame/German/D.DAT", "de"}, {"mygame/English/D.DAT", "en"}},
            scummvm + "mygame\\English\" myscummid\r\n" + scummvm + "mygame\\German\" myscummid\r\n");
    run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    const fs::path genre = output / "Action-Adventure";
    EXPECT_EQ(zubtest::listTree(genre),
              (std::vector<std::string>{"English/", "English/D.DAT", "English/myscummid.scummvm", "German/",
                                        "German/D.DAT", "German/myscummid.scummvm"}));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./Action-Adventure/English = English",
                                                           "./Action-Adventure/German = German"}));
}

TEST_F(ScummVMConverterTest, VariantWithoutCommandLineStillGetsItsEntry) {
    addGame("mygame", "My Game (1990)", {{"mygame/English/D.DAT", "en"}, {"mygame/French/D.DAT", "fr"}},
            scummvm + "mygame\\English\" myscummid\r\n");
    const auto log = run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contains(log, "  <ERROR> no scummvm key found for French"));
    EXPECT_EQ(zubtest::listTree(output / "French"), (std::vector<std::string>{"D.DAT"}));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./English = English", "./French = French"}));
}

TEST_F(ScummVMConverterTest, AFileBesideTheSubFoldersKeepsOneFolder) {
    addGame("mygame", "My Game (1990)", {{"mygame/readme.txt", "r"}, {"mygame/CD/D.DAT", "cd"}},
            scummvm + "mygame\" myscummid\r\n");
    run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::exists(output / "mygame" / "CD" / "D.DAT"));
    EXPECT_TRUE(fs::exists(output / "mygame" / "myscummid.scummvm"));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame = mygame"}));
}

TEST_F(ScummVMConverterTest, ARerunReplacesTheFilesAndKeepsTheRest) {
    addGame("mygame", "My Game (1990)", {{"mygame/DATA.001", "new"}}, scummvm + "mygame\" myscummid\r\n");
    writeFile(output / "mygame" / "DATA.001", "old");
    writeFile(output / "mygame" / "saves" / "slot1.sav", "my save");
    run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(readFile(output / "mygame" / "DATA.001"), "new");
    EXPECT_EQ(readFile(output / "mygame" / "saves" / "slot1.sav"), "my save");
}

TEST_F(ScummVMConverterTest, AKeyThatIsNoPlainNameIsNotWritten) {
    addGame("mygame", "My Game (1990)", {{"mygame/DATA.001", "d"}}, scummvm + "mygame\" ..\\..\\evil\r\n");
    const auto log = run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contains(log, "  <ERROR> the scummvm key ..\\..\\evil of " +
                                  (confDir / "mygame" / "mygame.bat").string() +
                                  " is not a plain file name, no key file written for mygame"));
    EXPECT_EQ(zubtest::listTree(output / "mygame"), (std::vector<std::string>{"DATA.001"}));
}

struct FailureCase {
    std::string description;
    zubtest::ZipEntries entries;
    bool commandFile;
    std::string reason;
};

class ScummVMFailures : public ScummVMConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScummVMFailures, FailTheGameAndGoOn) {
    const FailureCase& c = GetParam();
    writeFile(output / "English" / "theirs.txt", "another game's variant");
    addGame("good", "Good (1991)", {{"good/G.DAT", "g"}}, scummvm + "good\" goodid\r\n");
    addGame("mygame", "My Game (1990)", c.entries, scummvm + "mygame\\English\" myscummid\r\n");
    if (!c.commandFile) fs::remove(confDir / "mygame" / "mygame.bat");
    run({"mygame", "good"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "mygame");
    EXPECT_NE(errors[0].second.find(c.reason), std::string::npos) << errors[0].second;
    EXPECT_EQ(readFile(output / "English" / "theirs.txt"), "another game's variant");
    EXPECT_TRUE(fs::exists(output / "good" / "goodid.scummvm"));
    for (const std::string& path : zubtest::listTree(output))
        EXPECT_FALSE(path.starts_with(".unpacking")) << path;
    EXPECT_TRUE(fs::is_regular_file(output / "gamelist.xml"));
    EXPECT_TRUE(fs::is_directory(output / "manuals"));
    EXPECT_TRUE(zubtest::listTree(output / "manuals").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScummVMFailures,
    ::testing::Values(FailureCase{"VariantNameTaken", {{"mygame/English/D.DAT", "en"}}, true,
                                  "English already exists"},
                      FailureCase{"EmptyGameFolder", {{"mygame/", ""}}, true, "holds an empty folder mygame"},
                      FailureCase{"MissingCommandFile", {{"mygame/D.DAT", "d"}}, false,
                                  "mygame/mygame.bat does not exist"},
                      // A crafted archive whose variant would take the place of the gamelist (every
                      // later run could then no longer read it) or of another file of the run's.
                      FailureCase{"VariantNamedLikeTheGamelist",
                                  {{"mygame/gamelist.xml/D.DAT", "x"}, {"mygame/English/D.DAT", "en"}},
                                  true,
                                  "holds a game folder named gamelist.xml, a name the conversion keeps for its own "
                                  "files"},
                      FailureCase{"VariantNamedLikeTheManualsInAnotherCase",
                                  {{"mygame/MANUALS/D.DAT", "x"}},
                                  true,
                                  "holds a game folder named MANUALS"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.description; });

} // namespace
