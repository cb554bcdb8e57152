/*
 * Checks how a game's archive and command file become output folders, empty key files and gamelist
 * entries. The plain tests hand command lines straight to scummvmIdentifier and scummvmGamePath,
 * while the fixture's tests build a small collection with addGame, run the conversion and look at
 * the output tree, the log and errors. Order matters inside a test: games first, then changes to
 * their files or to the output folder, then run(), then the expectations. Parameterised fixtures
 * put one test body through several failing cases. One test also needs an installed ScummVM and
 * the data of a free game.
 */
#include "converters/scummvmconverter.h"

#include "converters/plan.h"
#include "base/platform.h"

#include "collectiontest.h"

#include <chrono>
#include <map>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// Stops inside the quoted path, so a test has to add the rest of the folder, the closing quote and
// the identifier: with mygame\English" myscummid after it, the line is complete.
const std::string scummvm = "\".\\scmvm\\scummvm.exe\" -f --path=\".\\Zub\\ZubScummVM\\";

// Runs the conversion on a collection that starts without games of its own making here. After
// run(), errors holds one pair for a failed game, its short name first and the reason second.
class ScummVMConverterTest : public zubtest::CollectionTest {
protected:
    ScummVMConverterTest() : CollectionTest(ZUBSCUMMVM) {}

    // A game with its launch batch, its command file "<game>.bat" and its archive.
    void addGame(const std::string& game, const std::string& longName, const zubtest::ZipEntries& entries,
                 const std::string& commandFile) {
        // The launch batch only calls the command file and has no ScummVM line itself, so an
        // identifier found by the converter has to come from commandFile.
        writeFile(confDir / game / (longName + ".bat"), "@echo off\r\ncall " + game + ".bat\r\n");
        writeFile(confDir / game / (game + ".bat"), commandFile);
        // The archive bears the long name, like the launch batch, while the folder inside the
        // archive bears the short one. The entries must therefore start with the short name and a
        // slash.
        writeZip(gamesDir / (longName + ".zip"), entries);
        addRecord(game, longName);
    }
};

TEST(ScummVMIdentifier, FirstCommandLineNamingTheVariant) {
    // The rem line holds the program's path but does not begin with it, so notthis must not be
    // found. The blanks and line end after first must not become part of the identifier.
    const std::vector<std::string> lines = {
        "@echo off\r\n",
        "rem \".\\scmvm\\scummvm.exe\" notthis\r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\English\" first  \r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\German\" second\r\n",
        "\".\\scmvm\\scummvm.exe\" --path=\"x\\English\" third\r\n",
    };
    // A variant equal to the game's name stands for a game without variants: no path here ends in
    // game, yet the first command line counts.
    EXPECT_EQ(scummvmIdentifier(lines, "game", "game"), "first");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "English"), "first");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "German"), "second");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "english"), "first") << "the variant is found in any letter case";
    // With a real variant there is no falling back on the first line. Another variant's identifier
    // would give this one a wrong key file.
    EXPECT_EQ(scummvmIdentifier(lines, "game", "French"), std::nullopt);
    // A line that names the program without the quoted relative path is not taken for a command
    // line, even though it holds the game's name.
    EXPECT_EQ(scummvmIdentifier({"scummvm.exe game\n"}, "game", "game"), std::nullopt);
    EXPECT_EQ(scummvmIdentifier({"\".\\scmvm\\scummvm.exe\"\n"}, "game", "game"), "\".\\scmvm\\scummvm.exe\"")
        << "a line of one word is its own last word";
}

// The variant of a line is the last folder of its game path, in any letter case; a line of the
// variant's own spelling wins over an earlier one of another case.
TEST(ScummVMIdentifier, GamePathEndsInTheVariant) {
    const std::string exe = "\".\\scmvm\\scummvm.exe\"";
    // The lines cover the spellings of the path option: -p with a blank or with the value
    // attached, --path with an equals sign or a blank, and a line with no path option.
    const std::vector<std::string> lines = {
        exe + " -f -p \".\\Zub\\ZubScummVM\\game\\ENGLISH\" upperid\r\n",
        exe + " -p.\\Zub\\ZubScummVM\\game\\English\\ englishid\r\n",
        exe + " --path=\"x\\German Demo\" demoid\r\n",
        exe + " --path \"x\\german\" germanid\r\n",
        exe + " --fullscreen --path=\"x\\Spanish\\CD\" cdid\r\n",
        exe + " --fullscreen notapath\\Italian italianid\r\n",
    };
    // The second line wins over the earlier ENGLISH because its spelling is exact. Its path ends
    // in a backslash, which must not count as an empty last folder.
    EXPECT_EQ(scummvmIdentifier(lines, "game", "English"), "englishid");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "ENGLISH"), "upperid");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "english"), "upperid") << "the first line naming it in another case";
    EXPECT_EQ(scummvmIdentifier(lines, "game", "German"), "germanid") << "\"German Demo\" is another variant";
    EXPECT_EQ(scummvmIdentifier(lines, "game", "German Demo"), "demoid");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "Spanish"), std::nullopt) << "the path ends in CD";
    EXPECT_EQ(scummvmIdentifier(lines, "game", "cd"), "cdid");
    EXPECT_EQ(scummvmIdentifier(lines, "game", "italian"), "italianid") << "a line without a game path holds it";
    // The quotes are dropped but the blank inside them stays, so the path does not end at the
    // first blank.
    EXPECT_EQ(scummvmGamePath(exe + " -f -p \"a b\\c\" id"), "a b\\c");
    EXPECT_EQ(scummvmGamePath(exe + " --path=\"a\" id"), "a");
    EXPECT_EQ(scummvmGamePath(exe + " -pa\\b id"), "a\\b");
    // No path option gives no value rather than an empty path, and --fullscreen must not be
    // mistaken for one.
    EXPECT_EQ(scummvmGamePath(exe + " --fullscreen id"), std::nullopt);
}

TEST_F(ScummVMConverterTest, SingleFolderGetsItsKeyFileAndOneEntry) {
    // DATA.001 lies directly in the game folder, so sub is a part of the game and not a variant.
    addGame("mygame", "My Game (1990)", {{"mygame/DATA.001", "data"}, {"mygame/sub/MUSIC.DAT", "music"}},
            "@echo off\r\n" + scummvm + "mygame\" myscummid\r\n");
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // The listing is sorted and marks folders with a slash at the end. Comparing the whole tree
    // also catches files that should not be there.
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"downloaded_images/", "gamelist.xml", "manuals/", "mygame/",
                                        "mygame/DATA.001", "mygame/myscummid.scummvm", "mygame/sub/",
                                        "mygame/sub/MUSIC.DAT"}));
    // The identifier is carried by the file's name alone, so the file has no content.
    EXPECT_EQ(fs::file_size(output / "mygame" / "myscummid.scummvm"), 0u);
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame = mygame"}));
    EXPECT_TRUE(contains(log, "  Create key file " + (output / "mygame" / "myscummid.scummvm").string()));
}

TEST_F(ScummVMConverterTest, VariantsBecomeFoldersOfTheirOwn) {
    // Puts the games one level deeper, in a folder named after their genre, which shows in the
    // gamelist's paths but not in its names.
    genreSubFolders = true;
    // The archive holds German before English, and both command lines give the same identifier.
    // Only the folder tells the variants apart.
    addGame("mygame", "My Game (1990)", {{"mygame/German/D.DAT", "de"}, {"mygame/English/D.DAT", "en"}},
            scummvm + "mygame\\English\" myscummid\r\n" + scummvm + "mygame\\German\" myscummid\r\n");
    run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    const fs::path genre = output / "Action-Adventure";
    EXPECT_EQ(zubtest::listTree(genre),
              (std::vector<std::string>{"mygame (English)/", "mygame (English)/D.DAT",
                                        "mygame (English)/myscummid.scummvm", "mygame (German)/",
                                        "mygame (German)/D.DAT", "mygame (German)/myscummid.scummvm"}));
    // The entries come sorted by folder name, not in the archive's order.
    EXPECT_EQ(gamelistEntries(),
              (std::vector<std::string>{"./Action-Adventure/mygame (English) = mygame (English)",
                                        "./Action-Adventure/mygame (German) = mygame (German)"}));
}

// Debian's ScummVM detects each converted variant folder of a real game (the free Lure of the
// Temptress data Debian packages) as the game and language the key file says.
TEST_F(ScummVMConverterTest, ScummVMDetectsTheConvertedVariants) {
    const fs::path data = "/usr/share/scummvm/lure-of-the-temptress";
    const fs::path scummvmProgram = "/usr/games/scummvm";
    // Missing packages fail the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    ASSERT_TRUE(fs::is_directory(data)) << "the lure-of-the-temptress package is missing: run ./zub setup";
    ASSERT_TRUE(fs::is_regular_file(scummvmProgram)) << "the scummvm package is missing: run ./zub setup";
    zubtest::ZipEntries entries;
    // Packs the files of each language folder under the variant's name: a file X in en becomes
    // lure/English/X. The iterator does not go into sub folders.
    for (const auto& [language, variant] : {std::pair{"en", "English"}, std::pair{"de", "German"}})
        for (const auto& file : fs::directory_iterator(data / language))
            entries.push_back({std::string("lure/") + variant + "/" + file.path().filename().string(),
                               readFile(file.path())});
    // Both lines give the identifier lure, so the language ScummVM reports below can only come
    // from the files in each folder.
    addGame("lure", "Lure of the Temptress (1992)", entries,
            "@echo off\r\n" + scummvm + "lure\\English\" lure\r\n" + scummvm + "lure\\German\" lure\r\n");
    run({"lure"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;

    for (const auto& [folder, language] : {std::pair{"lure (English)", "English"}, std::pair{"lure (German)", "German"}}) {
        SCOPED_TRACE(folder);
        const fs::path converted = output / folder;
        ASSERT_TRUE(fs::is_regular_file(converted / "lure.scummvm"));
        // The variant folder is what a launcher hands to ScummVM, and the key file names the game.
        fs::create_directories(tmp / "home");
        // HOME points into the test's own folder to keep the user's ScummVM settings out of the
        // result, and SDL's dummy video driver lets the program start without a display.
        zubtest::Child detect({"/usr/bin/env", "HOME=" + (tmp / "home").string(), "SDL_VIDEODRIVER=dummy",
                                  scummvmProgram.string(), "--detect", "--path=" + converted.string()});
        std::vector<std::string> found;
        // Keeps just the lines of detected games for the lure engine; headings and other output
        // are passed over.
        detect.readLines([&found](const std::string& line) {
            if (line.starts_with("lure:")) found.push_back(line);
        });
        EXPECT_EQ(detect.wait(), 0);
        // Exactly one match is wanted: none means the files were not recognised, two that the
        // folder does not settle which release it is.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].starts_with("lure:lure ")) << found[0];
        // The slash before the language matters. The line also holds the folder's path, and lure
        // (English) would satisfy a search for English or for English with the closing
        // parenthesis, whatever language was detected.
        EXPECT_NE(found[0].find(std::string("/") + language + ")"), std::string::npos) << found[0];
        EXPECT_NE(found[0].find(converted.string()), std::string::npos) << found[0];
    }
}

// Two games with an English variant each: each keeps its own folder and gamelist entry.
TEST_F(ScummVMConverterTest, VariantsOfTwoGamesNeverMeet) {
    addGame("first", "First (1990)", {{"first/English/F.DAT", "first en"}, {"first/French/F.DAT", "first fr"}},
            scummvm + "first\\English\" firstid\r\n" + scummvm + "first\\French\" firstid\r\n");
    addGame("second", "Second (1991)", {{"second/English/S.DAT", "second en"}},
            scummvm + "second\\English\" secondid\r\n");
    run({"first", "second"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(readFile(output / "first (English)" / "F.DAT"), "first en");
    EXPECT_EQ(readFile(output / "second (English)" / "S.DAT"), "second en");
    EXPECT_TRUE(fs::exists(output / "second (English)" / "secondid.scummvm"));
    // A folder named after the variant alone would be shared by both games, and the second would
    // mix with the first.
    EXPECT_FALSE(fs::exists(output / "English"));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./first (English) = first (English)",
                                                           "./first (French) = first (French)",
                                                           "./second (English) = second (English)"}));
}

// The command file, the game paths of its lines and a key file the game brings are found whatever
// their letter case; no second key file appears beside the game's own.
TEST_F(ScummVMConverterTest, NamesAreFoundWhateverTheirCase) {
    // The launch batch sorts before the command file in another case.
    addGame("mygame", "A Game (1990)",
            {{"mygame/English/D.DAT", "en"}, {"mygame/English/MYSCUMMID.SCUMMVM", "theirs"}, {"mygame/german/D.DAT", "de"}},
            "");
    // Where file names are case-sensitive, MYGAME.BAT would otherwise stand beside the empty
    // mygame.bat written by addGame, and the empty one could be found instead.
    fs::remove(confDir / "mygame" / "mygame.bat");
    writeFile(confDir / "mygame" / "MYGAME.BAT", scummvm + "MYGAME\\ENGLISH\" myscummid\r\n" + scummvm +
                                                     "MYGAME\\GERMAN\" myscummid\r\n");
    const auto log = run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(zubtest::listTree(output / "mygame (English)"),
              (std::vector<std::string>{"D.DAT", "MYSCUMMID.SCUMMVM"}));
    // The game's own key file keeps its name and letter case, but its content is emptied: six
    // bytes, theirs, become none.
    EXPECT_EQ(fs::file_size(output / "mygame (English)" / "MYSCUMMID.SCUMMVM"), 0u);
    // The folder takes the archive's spelling, german, although the command line says GERMAN.
    EXPECT_EQ(zubtest::listTree(output / "mygame (german)"), (std::vector<std::string>{"D.DAT", "myscummid.scummvm"}));
    // A missing identifier does not show in errors, only as an error line in the log, so the log
    // has to be searched too.
    for (const std::string& line : log) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
}

TEST_F(ScummVMConverterTest, VariantWithoutCommandLineStillGetsItsEntry) {
    addGame("mygame", "My Game (1990)", {{"mygame/English/D.DAT", "en"}, {"mygame/French/D.DAT", "fr"}},
            scummvm + "mygame\\English\" myscummid\r\n");
    const auto log = run({"mygame"});
    // A variant without a command line is reported in the log but does not fail the game, which
    // would cost the English variant as well.
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contains(log, "  <ERROR> no scummvm key found for mygame (French)"));
    EXPECT_EQ(zubtest::listTree(output / "mygame (French)"), (std::vector<std::string>{"D.DAT"}));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame (English) = mygame (English)",
                                                           "./mygame (French) = mygame (French)"}));
}

TEST_F(ScummVMConverterTest, AFileBesideTheSubFoldersKeepsOneFolder) {
    // Sub folders count as variants only when no file lies beside them. Because of readme.txt, CD
    // stays inside mygame and no folder mygame (CD) is made.
    addGame("mygame", "My Game (1990)", {{"mygame/readme.txt", "r"}, {"mygame/CD/D.DAT", "cd"}},
            scummvm + "mygame\" myscummid\r\n");
    run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(fs::exists(output / "mygame" / "CD" / "D.DAT"));
    EXPECT_TRUE(fs::exists(output / "mygame" / "myscummid.scummvm"));
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame = mygame"}));
}

TEST_F(ScummVMConverterTest, AGameFolderAlreadyThereIsLeftAsItIs) {
    // The archive says new and the output folder will say old, so the content read after the run
    // tells whether the game was unpacked again.
    addGame("mygame", "My Game (1990)", {{"mygame/DATA.001", "new"}}, scummvm + "mygame\" myscummid\r\n");
    writeFile(output / "mygame" / "DATA.001", "old");
    writeFile(output / "mygame" / "saves" / "slot1.sav", "my save");
    const auto log = run({"mygame"});
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(contains(log, "  already converted in output folder (--force converts it again)"));
    EXPECT_EQ(readFile(output / "mygame" / "DATA.001"), "old");
    EXPECT_EQ(readFile(output / "mygame" / "saves" / "slot1.sav"), "my save");
    // A game that is skipped still has to be listed, or a rerun would drop it from the gamelist.
    EXPECT_EQ(gamelistEntries(), (std::vector<std::string>{"./mygame = mygame"}));
}

zubtest::TreeSnapshot snapshot(const fs::path& root) { return zubtest::snapshotTree(root, {"gamelist.xml"}); }

// A rerun of the same games changes nothing; one with a new game adds it and leaves the others.
TEST_F(ScummVMConverterTest, ARerunConvertsOnlyNewGames) {
    addGame("mygame", "My Game (1990)", {{"mygame/German/D.DAT", "de"}, {"mygame/English/D.DAT", "en"}},
            scummvm + "mygame\\English\" myscummid\r\n" + scummvm + "mygame\\German\" myscummid\r\n");
    addGame("single", "Single (1991)", {{"single/S.DAT", "s"}}, scummvm + "single\" singleid\r\n");
    addGame("later", "Later (1992)", {{"later/L.DAT", "l"}}, scummvm + "later\" laterid\r\n");
    run({"mygame", "single"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // Older times than any rewrite would give.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(72);
    // Folders, whose listed names end in a slash, keep their times, and so does gamelist.xml,
    // which is left out of the comparison of times below.
    for (const std::string& path : zubtest::listTree(output))
        if (!path.ends_with("/") && path != "gamelist.xml") fs::last_write_time(output / path, old);
    // Has to come after the times are set back, or the untouched files would differ in the next
    // snapshot.
    const auto first = snapshot(output);

    auto log = run({"mygame", "single"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    // The line is logged once for a game, not for a folder: mygame has two variant folders and
    // single has one, which makes two lines.
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 2);
    auto second = snapshot(output);
    // Must precede the loop, which walks the first snapshot and would miss added paths. Looking up
    // a missing path with the brackets also adds it to the second one, so a size taken later would
    // prove nothing.
    ASSERT_EQ(second.size(), first.size());
    for (const auto& [path, file] : first) {
        EXPECT_EQ(second[path].first, file.first) << path;
        if (path != "gamelist.xml") {
            EXPECT_EQ(second[path].second, file.second) << path;
        }
    }

    log = run({"mygame", "later", "single"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(std::count(log.begin(), log.end(), "  already converted in output folder (--force converts it again)"), 2);
    // The sizes are not compared this time, since the new game adds paths; only the paths known
    // from the first run must be unchanged.
    second = snapshot(output);
    for (const auto& [path, file] : first)
        if (path != "gamelist.xml") {
            EXPECT_EQ(second[path], file) << path;
        }
    EXPECT_TRUE(fs::exists(output / "later" / "laterid.scummvm"));
    // The new game comes last although it was asked for between the other two: entries already in
    // the gamelist keep their places.
    EXPECT_EQ(gamelistEntries(),
              (std::vector<std::string>{"./mygame (English) = mygame (English)", "./mygame (German) = mygame (German)",
                                        "./single = single", "./later = later"}));
}

// A key the game's folder cannot take fails the game, which leaves nothing behind.
struct RefusedKeyCase {
    // Also becomes part of the test's name, for which GoogleTest accepts only letters, digits and
    // underscores.
    std::string description;
    zubtest::ZipEntries entries;
    // Follows the text of scummvm, so it begins inside the quoted path and must close the quote
    // itself.
    std::string commandLine;
    // A piece of the expected message, searched for and not compared whole, since the full text
    // may hold paths that differ between runs.
    std::string reason;
};
// GoogleTest uses this to print the parameter of a failed case; without it the struct would be
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const RefusedKeyCase& c) { return os << c.description; }

class ScummVMRefusedKeys : public ScummVMConverterTest, public ::testing::WithParamInterface<RefusedKeyCase> {};

TEST_P(ScummVMRefusedKeys, FailTheGame) {
    const RefusedKeyCase& c = GetParam();
    addGame("mygame", "My Game (1990)", c.entries, scummvm + c.commandLine + "\r\n");
    run({"mygame"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "mygame");
    EXPECT_NE(errors[0].second.find(c.reason), std::string::npos) << errors[0].second;
    // What remains belongs to the run, including the error log. There is no mygame folder, not
    // even a half-made one.
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"downloaded_images/", "error_log.txt",
                                                                    "gamelist.xml", "manuals/"}));
}

// In the first case the identifier contains folders and would lead out of the game's folder. In
// the second, myid needs the file myid.scummvm, but the archive has a folder MyId.scummvm, which
// counts as the same name in another letter case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScummVMRefusedKeys,
    ::testing::Values(RefusedKeyCase{"NoPlainName", {{"mygame/DATA.001", "d"}}, "mygame\" ..\\..\\evil",
                                     "the scummvm key ..\\..\\evil of "},
                      RefusedKeyCase{"FolderInTheWay",
                                     {{"mygame/DATA.001", "d"}, {"mygame/MyId.scummvm/x", "x"}},
                                     "mygame\" myid",
                                     "/mygame/MyId.scummvm: something else has that name"}),
    [](const ::testing::TestParamInfo<RefusedKeyCase>& info) { return info.param.description; });

// What the run fails for a key, the plan foresees: the game is named with the reason, and a game
// whose keys are plain names has no problem.
TEST_F(ScummVMConverterTest, PlanForeseesARefusedKey) {
    // One bad identifier among the variants is enough to refuse the whole game, although englishid
    // is a plain name.
    addGame("mygame", "My Game (1990)", {{"mygame/English/DATA.001", "d"}, {"mygame/German/DATA.001", "d"}},
            scummvm + "mygame\\English\" englishid\r\n" + scummvm + "mygame\\German\" ..\\evil\r\n");
    addGame("fine", "Fine (1991)", {{"fine/DATA.001", "d"}}, scummvm + "fine\" fineid\r\n");
    addGame("nocommand", "No Command (1992)", {{"nocommand/DATA.001", "d"}}, "");
    // The launch batch stays, so the game is still known and only its command file is missing.
    fs::remove(confDir / "nocommand" / "nocommand.bat");

    const ConversionPlan plan = planConversion(request({"mygame", "fine", "nocommand"}, zub::Target::batocera), nullptr);
    ASSERT_EQ(plan.games.size(), 3u);
    // An assertion that stops the test, because the next line reads the problem and may not do so
    // when there is none.
    ASSERT_TRUE(plan.games[0].problem);
    EXPECT_NE(plan.games[0].problem->find("the scummvm key ..\\evil of "), std::string::npos) << *plan.games[0].problem;
    // The message after the check is evaluated only when the check fails, which is when a problem
    // exists to be read.
    EXPECT_FALSE(plan.games[1].problem) << *plan.games[1].problem;
    ASSERT_TRUE(plan.games[2].problem);
    EXPECT_NE(plan.games[2].problem->find("nocommand.bat does not exist"), std::string::npos) << *plan.games[2].problem;

    // The run fails the same two games.
    run({"mygame", "fine", "nocommand"});
    std::vector<std::string> failed;
    for (const auto& [game, reason] : errors) failed.push_back(game);
    EXPECT_EQ(failed, (std::vector<std::string>{"mygame", "nocommand"}));
}

// A game whose own folder would take the place of one of the run's files fails.
TEST_F(ScummVMConverterTest, AGameFolderNamedLikeTheRunsFilesFails) {
    // The run's folder is manuals in small letters. The names must clash in any letter case, since
    // some file systems treat both as one folder.
    addGame("MANUALS", "Manuals (1990)", {{"MANUALS/D.DAT", "x"}}, scummvm + "MANUALS\" manualsid\r\n");
    run({"MANUALS"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].second.find("holds a game folder named MANUALS, a name the conversion keeps for its own files"),
              std::string::npos)
        << errors[0].second;
    EXPECT_TRUE(zubtest::listTree(output / "manuals").empty());
}

// A variant named like one of the run's own files gets a folder named after the game as well.
TEST_F(ScummVMConverterTest, VariantsNamedLikeTheRunsFilesTakeNothingOfTheRun) {
    // Unlike a single game of such a name, these variants need not be refused: mygame (MANUALS) is
    // no longer the name of a file of the run.
    addGame("mygame", "My Game (1990)", {{"mygame/gamelist.xml/D.DAT", "x"}, {"mygame/MANUALS/D.DAT", "m"}},
            scummvm + "mygame\\gamelist.xml\" myscummid\r\n" + scummvm + "mygame\\MANUALS\" myscummid\r\n");
    run({"mygame"});
    ASSERT_TRUE(errors.empty()) << errors.front().second;
    EXPECT_EQ(readFile(output / "mygame (gamelist.xml)" / "D.DAT"), "x");
    EXPECT_EQ(readFile(output / "mygame (MANUALS)" / "D.DAT"), "m");
    EXPECT_TRUE(zubtest::listTree(output / "manuals").empty());
    EXPECT_EQ(gamelistEntries().size(), 2u);
}

struct FailureCase {
    std::string description;
    zubtest::ZipEntries entries;
    // When false, the test removes the command file again after addGame has written it.
    bool commandFile;
    std::string reason;
};
std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.description; }

class ScummVMFailures : public ScummVMConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ScummVMFailures, FailTheGameAndGoOn) {
    const FailureCase& c = GetParam();
    // Has the bare variant name that the game's folder must not take; its content is checked again
    // after the run.
    writeFile(output / "English" / "theirs.txt", "another game's variant");
    // Stands where the English variant's folder would go. The cases without that variant do not
    // reach for this name and fail for their own reason.
    writeFile(output / "mygame (English)", "a file in the way");
    addGame("good", "Good (1991)", {{"good/G.DAT", "g"}}, scummvm + "good\" goodid\r\n");
    addGame("mygame", "My Game (1990)", c.entries, scummvm + "mygame\\English\" myscummid\r\n");
    if (!c.commandFile) fs::remove(confDir / "mygame" / "mygame.bat");
    // The failing game goes first, so that converting good shows the run carried on after the
    // failure.
    run({"mygame", "good"});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first, "mygame");
    EXPECT_NE(errors[0].second.find(c.reason), std::string::npos) << errors[0].second;
    EXPECT_EQ(readFile(output / "English" / "theirs.txt"), "another game's variant");
    EXPECT_TRUE(fs::exists(output / "good" / "goodid.scummvm"));
    // A game that fails part way must not leave its temporary unpacking folder behind in the
    // output.
    for (const std::string& path : zubtest::listTree(output))
        EXPECT_FALSE(path.starts_with(".unpacking")) << path;
    EXPECT_TRUE(fs::is_regular_file(output / "gamelist.xml"));
    EXPECT_TRUE(fs::is_directory(output / "manuals"));
    EXPECT_TRUE(zubtest::listTree(output / "manuals").empty());
}

// The entry mygame/ with no content is how a zip archive stores a folder, so the second archive
// has a game folder with nothing in it. The third has a usable file and lacks only the command
// file.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScummVMFailures,
    ::testing::Values(FailureCase{"VariantNameTakenByAFile", {{"mygame/English/D.DAT", "en"}}, true,
                                  "something else has that name"},
                      FailureCase{"EmptyGameFolder", {{"mygame/", ""}}, true, "holds an empty folder mygame"},
                      FailureCase{"MissingCommandFile", {{"mygame/D.DAT", "d"}}, false,
                                  "mygame/mygame.bat does not exist"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.description; });

} // namespace
