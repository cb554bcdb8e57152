/*
 * Runs the DOS commands of a game's configuration through the command handler and compares the
 * rewritten line, the files on disk and the log. The fixture builds a game context and a handler
 * on top of it, after which a test puts files into the game's folder and passes in an imgmount,
 * mount or boot line. Static helpers for splitting lines and shortening names are tested on their
 * own. The later tests cover failures: paths leading out of the game folder must be refused, and
 * missing files must be reported without changing the game.
 */
#include "dosbox/commandhandler.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "dosbox/dosboxconfv6.h"
#include "game/gamecontext.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <algorithm>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::listTree;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// Relative path to content.
using Files = std::vector<std::pair<std::string, std::string>>;

// One game's output folder, with the generator and the handler that rewrite its commands.
class CommandHandlerTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The folder is not created here; makeGame creates it together with the game's own folder.
        output = tmp / "output";
    }

    // Builds the context first and the handler on it. Options such as genreFolders and conf have
    // to be set before the call, and a second call replaces both objects, so a reference from the
    // first must not be used any more.
    CommandHandler& makeGame(const std::string& game, Target type = Target::batocera) {
        // The output folder is named Abuse.pc where the commands say Abuse, so the tests notice if
        // the two names are mixed up.
        generator = std::make_unique<GameContext>(game, game + ".pc", "Platform", output, ZUBDOS, false,
                                                    genreFolders, DosGame{}, type, conf, tmp / "collection", index,
                                                    tmp / "program", pads, logger);
        fs::create_directories(dir());
        handler = std::make_unique<CommandHandler>(*generator);
        return *handler;
    }

    // Needs a generator, so put, expectContents and expand work after makeGame and not before.
    fs::path dir() const { return generator->getLocalGameOutputDir(); }

    void put(const Files& files) {
        for (const auto& [file, content] : files) writeFile(dir() / file, content);
    }

    // The file name is added to a mismatch, as one call may compare several files.
    void expectContents(const Files& files) {
        for (const auto& [file, content] : files) EXPECT_EQ(readFile(dir() / file), content) << file;
    }

    // Logged messages; every "<ERROR>" message must be logged at level ERROR.
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }

    // Expected messages, with <dir> standing for the game's folder and <tmp> for the test folder.
    std::vector<std::string> expand(std::vector<std::string> lines) const {
        // The temporary folder's path isn't known when the tables are written, so the expected
        // messages carry placeholders that are filled in here.
        for (std::string& line : lines) {
            replaceAll(line, "<dir>", dir().string());
            replaceAll(line, "<tmp>", tmp.string());
        }
        return lines;
    }

    // Must stay in front of logger, which is constructed with this stream.
    std::ostringstream out;
    Logger logger{out};
    ConversionConf conf;
    bool genreFolders = false;
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
    fs::path output;
    // Declared before handler, so that the handler built on it is destroyed first.
    std::unique_ptr<GameContext> generator;
    std::unique_ptr<CommandHandler> handler;
};

// ---- Line splitting -------------------------------------------------------------------------

TEST(CommandHandlerLines, UseLineComparesTrimmedLowerCasePrefixes) {
    const std::vector<std::string> prefixes = {"cls", "mount c", "exit"};
    // False means that the line is to be dropped. Surrounding blanks, the line end and letter case
    // don't matter: this is compared as "cls".
    EXPECT_FALSE(CommandHandler::useLine("  CLS \r\n", prefixes));
    EXPECT_FALSE(CommandHandler::useLine("Mount C .\\ZubDOS\\", prefixes));
    // An exact match counts as a prefix match too.
    EXPECT_FALSE(CommandHandler::useLine("exit\n", prefixes));
    EXPECT_TRUE(CommandHandler::useLine("mount d .\\ZubDOS\\Abuse", prefixes));
    // A prefix has to stand at the start of the line; the same word further on doesn't drop it.
    EXPECT_TRUE(CommandHandler::useLine("echo cls", prefixes));
}

TEST(CommandHandlerLines, PathListSplitsAroundDriveAndEndTokens) {
    // The line is split at each blank without regard to quotes, so "a b.iso" falls into two tokens
    // and the double blank leaves an empty one. Counting from 0, the drive is token 1 and -T is
    // token 6, and the paths are tokens 2 to 5 between them. Keeping the empty token means that
    // joining with blanks restores the original text.
    const CommandLineParts parts = CommandHandler::pathListInCommandLine(
        R"(imgmount D "a b.iso"  c.iso -T cdrom)", {"a", "b", "c", "d"}, {"-t", "-size"});
    EXPECT_EQ(parts.tokens,
              (std::vector<std::string>{"imgmount", "D", "\"a", "b.iso\"", "", "c.iso", "-T", "cdrom"}));
    EXPECT_EQ(parts.paths, (std::vector<std::string>{"\"a", "b.iso\"", "", "c.iso"}));
    EXPECT_EQ(parts.drivePosition, 1u);
    EXPECT_EQ(parts.endPosition, 6u);
    // The drive is returned in lower case, while the token list keeps the D as written.
    EXPECT_EQ(parts.drive, "d");

    // With no end token the end position is the number of tokens, here 3. The drive is the last
    // token, so no path is left between the two.
    const CommandLineParts noEnd = CommandHandler::pathListInCommandLine("imgmount -u d", {"d"}, {"-t"});
    EXPECT_TRUE(noEnd.paths.empty());
    EXPECT_EQ(noEnd.endPosition, 3u);
}

TEST(CommandHandlerLines, PathListWithoutDriveTokenThrows) {
    // The u of -u is not taken for a drive letter, because a whole token has to match.
    EXPECT_THROW(CommandHandler::pathListInCommandLine("imgmount -u", {"a", "d"}, {"-t"}), std::runtime_error);
    // "c" is no drive of a folder mount: those lines are dropped before they get here.
    EXPECT_THROW(CommandHandler::pathListInCommandLine("mount c .\\ZubDOS\\", {"a", "b", "d", "t"}, {"-t"}),
                 std::runtime_error);
}

// ---- Path reduction -------------------------------------------------------------------------

struct ReduceCase {
    std::string name;
    std::string game;
    std::string path;
    // Says that the line comes from a batch file of the game itself. The game's folder is then
    // dropped together with the collection folder, so both reductions give the same path.
    bool gameInternalBatFile;
    std::string withoutCollection; // reducePathZubPart
    std::string reduced;           // reducePath
    // Lets a case put files into the game folder where the answer depends on what exists there.
    // Most cases leave it out.
    std::vector<std::string> files = {}; // in the game folder
};
std::ostream& operator<<(std::ostream& os, const ReduceCase& c) { return os << c.name; }

class CommandHandlerReduce : public CommandHandlerTest, public ::testing::WithParamInterface<ReduceCase> {};

TEST_P(CommandHandlerReduce, DropsCollectionAndGameFolder) {
    const ReduceCase& c = GetParam();
    const CommandHandler& handler = makeGame(c.game);
    // Files are written before the reduction, which may look at the disk to tell the game's folder
    // from a subfolder of the same name.
    for (const std::string& file : c.files) writeFile(dir() / file, file);
    EXPECT_EQ(handler.reducePathZubPart(c.path, c.gameInternalBatFile), c.withoutCollection);
    EXPECT_EQ(handler.reducePath(c.path, c.gameInternalBatFile), c.reduced);
}

// The first step turns .\ZubDOS\Abuse\cd\abuse.cue into .\Abuse\cd\abuse.cue, and the second
// removes the game folder to give .\cd\abuse.cue. A path that is the game folder itself becomes a
// dot. The steps work separately: .\ZubDOSX\Abuse\x.cue keeps its first part, which is no
// collection token, yet still loses Abuse. ABUSE is kept where abuse/ABUSE.EXE shows it to be a
// real subfolder, and becomes a dot where no such folder exists.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerReduce,
    ::testing::Values(
        ReduceCase{"ImageInGame", "Abuse", R"(.\ZubDOS\Abuse\cd\abuse.cue)", false, R"(.\Abuse\cd\abuse.cue)",
                   R"(.\cd\abuse.cue)"},
        ReduceCase{"GameFolderBecomesDot", "Abuse", R"(.\ZubDOS\Abuse)", false, R"(.\Abuse)", "."},
        ReduceCase{"LeadingBackslash", "Abuse", R"(\ZubDOS\Abuse\cd)", false, R"(.\Abuse\cd)", R"(.\cd)"},
        ReduceCase{"BareToken", "Abuse", R"(ZubDOS\Abuse\cd)", false, R"(.\Abuse\cd)", R"(.\cd)"},
        ReduceCase{"CaseAndBlanksIgnored", "Abuse", "  .\\zubdos\\ABUSE\\CD\\Abuse.cue\r\n", false,
                   R"(.\ABUSE\CD\Abuse.cue)", R"(.\CD\Abuse.cue)"},
        ReduceCase{"GameInternalBatFile", "Abuse", R"(.\ZubDOS\Abuse\cd\disc.cue)", true, R"(.\cd\disc.cue)",
                   R"(.\cd\disc.cue)"},
        // The game's name at the front of a file name stays unless only the path without it is there.
        ReduceCase{"GameInternalBatFileImageNamedLikeGame", "Abuse", R"(.\ZubDOS\Abuse\cd\abuse.cue)", true,
                   R"(.\cd\abuse.cue)", R"(.\cd\abuse.cue)"},
        ReduceCase{"GameNameFollowedByMoreCharacters", "Blood", R"(.\cd\bloodcd1.cue)", false, R"(.\cd\bloodcd1.cue)",
                   R"(.\cd\bloodcd1.cue)"},
        ReduceCase{"GameNameStartingAFileNameInAnyCaseKept", "Blood", R"(.\ZubDOS\Blood\cd\BloodCD1.Cue)", true,
                   R"(.\cd\BloodCD1.Cue)", R"(.\cd\BloodCD1.Cue)", {"cd/BLOODCD1.CUE"}},
        ReduceCase{"GameFolderInAnyCaseBecomesDot", "Abuse", R"(ZubDOS\ABUSE)", false, R"(.\ABUSE)", ".",
                   {"cd/disc.cue"}},
        ReduceCase{"SubfolderNamedLikeTheGameKept", "Abuse", R"(.\ZubDOS\Abuse\ABUSE)", true, R"(.\ABUSE)",
                   R"(.\ABUSE)", {"abuse/ABUSE.EXE"}},
        ReduceCase{"CarmagedFolderRemoved", "Carmaged", R"(.\ZubDOS\Carmaged\cd\carmaged.cue)", false,
                   R"(.\Carmaged\cd\carmaged.cue)", R"(.\cd\carmaged.cue)"},
        ReduceCase{"CarmagedNameFollowedByMoreCharactersKept", "Carmaged", R"(.\ZubDOS\Carmaged\cd\carmaged.cue)",
                   true, R"(.\cd\carmaged.cue)", R"(.\cd\carmaged.cue)"},
        ReduceCase{"OtherPathUnchanged", "Abuse", R"(.\data\level1.dat)", false, R"(.\data\level1.dat)",
                   R"(.\data\level1.dat)"},
        ReduceCase{"TokenAlone", "Abuse", R"(.\ZubDOS)", false, R"(.\ZubDOS)", R"(.\ZubDOS)"},
        ReduceCase{"LongerFirstPieceIsNoToken", "Abuse", R"(.\ZubDOSX\Abuse\x.cue)", false,
                   R"(.\ZubDOSX\Abuse\x.cue)", R"(.\ZubDOSX\x.cue)"}),
    ::testing::PrintToStringParamName());

// ---- 8.3 renaming ---------------------------------------------------------------------------

struct RenameCase {
    std::string name;
    std::vector<std::string> files; // in the folder before; the first one is renamed
    // The name to shorten, without its extension. It can differ in letter case from the file on
    // disk, and the result follows this spelling.
    std::string wantedBase;
    std::string extension;
    // The number appended to a long name so that several discs stay apart; nullopt when there is
    // no number to give.
    std::optional<int> cdNumber;
    // The name returned, again without the extension.
    std::string base;
    std::vector<std::string> after;
};
std::ostream& operator<<(std::ostream& os, const RenameCase& c) { return os << c.name; }

class CommandHandlerRename : public zubtest::TempDirTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(CommandHandlerRename, GivesEightThreeName) {
    const RenameCase& c = GetParam();
    // Each file contains its own name, so that the content tells later which file ended up where.
    for (const std::string& file : c.files) writeFile(tmp / file, file);
    EXPECT_EQ(CommandHandler::dosRename(tmp, c.files.front(), c.wantedBase, c.extension, c.cdNumber), c.base);
    EXPECT_EQ(listTree(tmp), c.after);
    // Proves that the first file was moved to the new name and that no other file took its place.
    EXPECT_EQ(readFile(tmp / (c.base + c.extension)), c.files.front());
}

// Blanks, square brackets and the ampersand go, round brackets stay. A cleaned name of up to eight
// characters is kept, and a longer one is cut to seven: "abuse (1996)" becomes "abuse(1996)" and
// then "abuse(1". With a disc number five characters and the number remain, as in "comma1", but
// "bloodcd1" fits and ignores its number. If "gamedisk" is taken, six characters and a 1 give
// "gamedi1". The umlaut takes two bytes and counts as one character.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerRename,
    ::testing::Values(
        RenameCase{"LetterCaseOnly", {"GAME.CUE"}, "game", ".cue", std::nullopt, "game", {"game.cue"}},
        RenameCase{"LongNameKeepsSeven", {"Abuse (1996).cue"}, "abuse (1996)", ".cue", std::nullopt, "abuse(1",
                   {"abuse(1.cue"}},
        RenameCase{"BlanksAndBracketsRemoved", {"Disk [A] 1.img"}, "Disk [A] 1", ".img", std::nullopt, "DiskA1",
                   {"DiskA1.img"}},
        RenameCase{"CdNumberKeepsFive", {"Command & Conquer CD-2.iso"}, "command & conquer cd-2", ".iso", 1,
                   "comma1", {"comma1.iso"}},
        RenameCase{"ShortNameIgnoresCdNumber", {"bloodcd1.cue"}, "bloodcd1", ".cue", 3, "bloodcd1",
                   {"bloodcd1.cue"}},
        RenameCase{"TakenNameGetsSixAndOne", {"Game Disk.iso", "gamedisk.iso"}, "game disk", ".iso",
                   std::nullopt, "gamedi1", {"gamedi1.iso", "gamedisk.iso"}},
        RenameCase{"CountsCharactersNotBytes", {"Spiel \xC3\x9C" "ber Alles.img"}, "spiel \xC3\xBC" "ber alles",
                   ".img", std::nullopt, "spiel\xC3\xBC" "b", {"spiel\xC3\xBC" "b.img"}}),
    ::testing::PrintToStringParamName());

// The first image of the list would become comma1.iso, which already exists. A numbered name has
// no further alternative, so the game fails, and the other disc must not be overwritten.
TEST_F(CommandHandlerTest, TakenNameWithCdNumberFailsAndMovesNothing) {
    CommandHandler& handler = makeGame("comcon");
    put({{"cd/Command & Conquer CD-2.iso", "disc 2"}, {"cd/comma1.iso", "another game's disc"}});
    const auto before = listTree(dir());
    // Two images are listed because a number is given out just for lists; a single image would be
    // shortened without one.
    EXPECT_THROW(handler.handleImgmount(
                     R"(imgmount d ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\x.iso" -t cdrom)"),
                 ConversionError);
    EXPECT_EQ(listTree(dir()), before);
    expectContents({{"cd/Command & Conquer CD-2.iso", "disc 2"}, {"cd/comma1.iso", "another game's disc"}});
}

// ---- imgmount -------------------------------------------------------------------------------

struct ImgmountCase {
    std::string name;
    std::string game;
    Files files;
    std::string line;
    // A single image is written without quotes, as its shortened name has no blanks, while the
    // images of a list are quoted one by one.
    std::string expected;
    // Returned next to the line; it may also be a number, as in the hard disk case that mounts
    // drive 2.
    std::string drive;
    // The complete listing of the game folder afterwards, folders ending in a slash. A leftover
    // under an old name makes the case fail.
    std::vector<std::string> tree;
    std::vector<std::string> log; // before the closing "imgmount path" line
    // Names the files worth reading again, mainly the cue sheets, whose text has to follow the
    // renamed data files.
    Files contents;               // checked afterwards
};
std::ostream& operator<<(std::ostream& os, const ImgmountCase& c) { return os << c.name; }

class CommandHandlerImgmount : public CommandHandlerTest, public ::testing::WithParamInterface<ImgmountCase> {};

TEST_P(CommandHandlerImgmount, RewritesLineAndRenamesImages) {
    const ImgmountCase& c = GetParam();
    CommandHandler& handler = makeGame(c.game);
    put(c.files);
    // Renames files on disk as well as returning the new line, so the tree below is compared after
    // this call.
    const auto [line, drive] = handler.handleImgmount(c.line);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(drive, c.drive);
    EXPECT_EQ(listTree(dir()), c.tree);
    expectContents(c.contents);
    std::vector<std::string> log = c.log;
    // This closing message is the same for all cases, so the table leaves it out.
    log.push_back("    imgmount path: " + c.line + " --> " + c.expected);
    // The complete log is compared, so the order of the renames counts and an extra message is a
    // failure.
    EXPECT_EQ(messages(), expand(log));
}

// Ends its lines with CR LF on purpose. The expected sheets have bare line feeds, which shows that
// a rewritten sheet changes its line ends.
const std::string trackLines = "  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n";

// Numbers follow the place in the list and not the file name: the image called CD-2 comes first
// and becomes comma1.iso, still holding "disc 2". Renaming an image takes its companions along: a
// cue sheet's data file gets the sheet's new base name, and .ccd and .sub files follow an .img,
// but a .txt file stays. Music in a subfolder is moved next to the sheet under its own name,
// because the sheet then names it without a folder. An unmount line has no paths and comes back
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerImgmount,
    ::testing::Values(
        ImgmountCase{"BloodQuotedSingleImage",
                     "Blood",
                     {{"cd/bloodcd1.cue", "FILE \"BLOODCD1.BIN\" BINARY\r\n" + trackLines},
                      {"cd/BLOODCD1.BIN", "blood data"}},
                     R"(imgmount d ".\ZubDOS\Blood\cd\bloodcd1.cue" -t cdrom)",
                     R"(imgmount d .\cd\bloodcd1.cue -t cdrom)",
                     "d",
                     {"cd/", "cd/bloodcd1.bin", "cd/bloodcd1.cue"},
                     {"    clean single imgmount", "      renamed bloodcd1.cue to bloodcd1.cue",
                      "      renamed BLOODCD1.BIN to bloodcd1.bin",
                      R"(      convert cue content -> FILE "bloodcd1.bin" BINARY)"},
                     {{"cd/bloodcd1.cue",
                       "FILE \"bloodcd1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
                      {"cd/bloodcd1.bin", "blood data"}}},
        ImgmountCase{"ComconListWithBlanksRegroupedAndNumbered",
                     "comcon",
                     {{"cd/Command & Conquer CD-2.iso", "disc 2"},
                      {"cd/Command & Conquer CD-1.iso", "disc 1"},
                      {"cd/Covert Operations.cue", "FILE \"Covert Operations.bin\" BINARY\r\n" + trackLines},
                      {"cd/Covert Operations.bin", "covert"}},
                     R"(imgmount d ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\Command & Conquer CD-1.iso" ".\ZubDOS\comcon\cd\Covert Operations.cue" -t cdrom)",
                     R"(imgmount d ".\cd\comma1.iso" ".\cd\comma2.iso" ".\cd\cover3.cue" -t cdrom)",
                     "d",
                     {"cd/", "cd/comma1.iso", "cd/comma2.iso", "cd/cover3.bin", "cd/cover3.cue"},
                     {R"(    multi imgmount: ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\Command & Conquer CD-1.iso" ".\ZubDOS\comcon\cd\Covert Operations.cue")",
                      "      renamed Command & Conquer CD-2.iso to comma1.iso",
                      "      renamed Command & Conquer CD-1.iso to comma2.iso",
                      "      renamed Covert Operations.cue to cover3.cue",
                      "      renamed Covert Operations.bin to cover3.bin",
                      R"(      convert cue content -> FILE "cover3.bin" BINARY)"},
                     {{"cd/comma1.iso", "disc 2"},
                      {"cd/comma2.iso", "disc 1"},
                      {"cd/cover3.cue", "FILE \"cover3.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"}}},
        ImgmountCase{"UnquotedListNumbered",
                     "Phantas",
                     {{"cd/EpisodeOne.iso", "one"}, {"cd/EpisodeTwo.iso", "two"}},
                     R"(imgmount d .\ZubDOS\Phantas\cd\EpisodeOne.iso .\ZubDOS\Phantas\cd\EpisodeTwo.iso -t iso)",
                     R"(imgmount d ".\cd\episo1.iso" ".\cd\episo2.iso" -t iso)",
                     "d",
                     {"cd/", "cd/episo1.iso", "cd/episo2.iso"},
                     {R"(    multi imgmount: .\ZubDOS\Phantas\cd\EpisodeOne.iso .\ZubDOS\Phantas\cd\EpisodeTwo.iso)",
                      "      renamed EpisodeOne.iso to episo1.iso", "      renamed EpisodeTwo.iso to episo2.iso"},
                     {{"cd/episo1.iso", "one"}, {"cd/episo2.iso", "two"}}},
        ImgmountCase{"AbuseLongCueNameAndItsDataFile",
                     "Abuse",
                     {{"cd/Abuse (1996).cue", "FILE \"Abuse (1996).bin\" BINARY\r\n" + trackLines},
                      {"cd/Abuse (1996).bin", "abuse"}},
                     R"(imgmount d ".\ZubDOS\Abuse\cd\Abuse (1996).cue" -t cdrom)",
                     R"(imgmount d .\cd\abuse(1.cue -t cdrom)",
                     "d",
                     {"cd/", "cd/abuse(1.bin", "cd/abuse(1.cue"},
                     {"    clean single imgmount", "      renamed Abuse (1996).cue to abuse(1.cue",
                      "      renamed Abuse (1996).bin to abuse(1.bin",
                      R"(      convert cue content -> FILE "abuse(1.bin" BINARY)"},
                     {{"cd/abuse(1.cue", "FILE \"abuse(1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"},
                      {"cd/abuse(1.bin", "abuse"}}},
        ImgmountCase{"UpperCaseCueLowerCased",
                     "Hocus",
                     {{"GAME.CUE", "FILE \"GAME.BIN\" BINARY\n"}, {"GAME.BIN", "game"}},
                     R"(imgmount d .\ZubDOS\Hocus\GAME.CUE -t cdrom)",
                     R"(imgmount d .\game.cue -t cdrom)",
                     "d",
                     {"game.bin", "game.cue"},
                     {"    clean single imgmount", "      renamed GAME.CUE to game.cue",
                      "      renamed GAME.BIN to game.bin", R"(      convert cue content -> FILE "game.bin" BINARY)"},
                     {{"game.cue", "FILE \"game.bin\" BINARY\n"}}},
        ImgmountCase{"TakenNameWithoutCdNumber",
                     "Hocus",
                     {{"cd/Game Disk.iso", "new"}, {"cd/gamedisk.iso", "other"}},
                     R"(imgmount d ".\ZubDOS\Hocus\cd\Game Disk.iso" -t iso)",
                     R"(imgmount d .\cd\gamedi1.iso -t iso)",
                     "d",
                     {"cd/", "cd/gamedi1.iso", "cd/gamedisk.iso"},
                     {"    clean single imgmount", "      renamed Game Disk.iso to gamedi1.iso"},
                     {{"cd/gamedi1.iso", "new"}, {"cd/gamedisk.iso", "other"}}},
        ImgmountCase{"CcdAndSubCompanionsFollow",
                     "Rise",
                     {{"cd/Rise Of The Robots.img", "img"},
                      {"cd/Rise Of The Robots.CCD", "ccd"},
                      {"cd/Rise Of The Robots.sub", "sub"},
                      {"cd/Rise Of The Robots.txt", "notes"}},
                     R"(imgmount d ".\ZubDOS\Rise\cd\Rise Of The Robots.img" -t iso)",
                     R"(imgmount d .\cd\riseoft.img -t iso)",
                     "d",
                     {"cd/", "cd/Rise Of The Robots.txt", "cd/riseoft.ccd", "cd/riseoft.img", "cd/riseoft.sub"},
                     {"    clean single imgmount", "      renamed Rise Of The Robots.img to riseoft.img",
                      "      renamed Rise Of The Robots.CCD to riseoft.ccd",
                      "      renamed Rise Of The Robots.sub to riseoft.sub"},
                     {{"cd/riseoft.ccd", "ccd"}, {"cd/riseoft.sub", "sub"}}},
        ImgmountCase{"CueMusicInSubfolderMoved",
                     "Tyrian",
                     {{"cd/tyrian.cue", "FILE \"TYRIAN.BIN\" BINARY\r\n  TRACK 01 MODE1/2352\r\n"
                                        "FILE \"music\\Track 02.wav\" WAVE\r\n  TRACK 02 AUDIO\r\n"
                                        "FILE \"Track 03.wav\" WAVE\r\n  TRACK 03 AUDIO\r\n"},
                      {"cd/TYRIAN.BIN", "data"},
                      {"cd/music/Track 02.wav", "two"},
                      {"cd/Track 03.wav", "three"}},
                     R"(imgmount d .\ZubDOS\Tyrian\cd\tyrian.cue -t cdrom)",
                     R"(imgmount d .\cd\tyrian.cue -t cdrom)",
                     "d",
                     {"cd/", "cd/Track 02.wav", "cd/Track 03.wav", "cd/music/", "cd/tyrian.bin", "cd/tyrian.cue"},
                     {"    clean single imgmount", "      renamed tyrian.cue to tyrian.cue",
                      "      renamed TYRIAN.BIN to tyrian.bin",
                      R"(      convert cue content -> FILE "tyrian.bin" BINARY)",
                      "      move music Track 02.wav from music to . -> ",
                      R"(      convert cue content -> FILE "Track 02.wav" WAVE)"},
                     {{"cd/tyrian.cue", "FILE \"tyrian.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                                        "FILE \"Track 02.wav\" WAVE\n  TRACK 02 AUDIO\n"
                                        "FILE \"Track 03.wav\" WAVE\n  TRACK 03 AUDIO\n"},
                      {"cd/Track 02.wav", "two"}}},
        ImgmountCase{"HardDiskWithSizeOption",
                     "Ultima7",
                     {{"HDD.IMG", "disk"}},
                     R"(imgmount 2 .\ZubDOS\Ultima7\HDD.IMG -size 512,63,16,142)",
                     R"(imgmount 2 .\hdd.img -size 512,63,16,142)",
                     "2",
                     {"hdd.img"},
                     {"    clean single imgmount", "      renamed HDD.IMG to hdd.img"},
                     {}},
        ImgmountCase{"FolderKeptAsItIs",
                     "Hocus",
                     {{"cd/hocus.iso", "iso"}},
                     R"(imgmount d .\ZubDOS\Hocus\cd -t iso)",
                     R"(imgmount d .\cd -t iso)",
                     "d",
                     {"cd/", "cd/hocus.iso"},
                     {"    clean single imgmount"},
                     {}},
        ImgmountCase{"MissingImageLogged",
                     "Hocus",
                     {},
                     R"(imgmount a .\ZubDOS\Hocus\disk1.img -t floppy)",
                     R"(imgmount a .\disk1.img -t floppy)",
                     "a",
                     {},
                     {"    clean single imgmount", "      <ERROR> path <dir>/disk1.img doesn't exist"},
                     {}},
        // Every name of the line and of the cue sheet is found whatever its letter case, and the
        // rewritten line and sheet name the files as they are on disk afterwards.
        ImgmountCase{"NamesInAnyLetterCase",
                     "Blood",
                     {{"cd/bloodcd1.cue", "FILE \"BloodCD1.bin\" BINARY\r\n" + trackLines +
                                              "FILE \"music\\track02.ogg\" WAVE\r\nFILE \"track03.OGG\" WAVE\r\n"},
                      {"cd/BLOODCD1.BIN", "blood data"},
                      {"cd/Music/Track02.ogg", "two"},
                      {"cd/Track03.ogg", "three"}},
                     R"(imgmount d ".\ZubDOS\Blood\CD\BLOODCD1.CUE" -t cdrom)",
                     R"(imgmount d .\cd\bloodcd1.cue -t cdrom)",
                     "d",
                     {"cd/", "cd/Music/", "cd/Track02.ogg", "cd/Track03.ogg", "cd/bloodcd1.bin", "cd/bloodcd1.cue"},
                     {"    clean single imgmount", "      renamed bloodcd1.cue to bloodcd1.cue",
                      "      renamed BLOODCD1.BIN to bloodcd1.bin",
                      R"(      convert cue content -> FILE "bloodcd1.bin" BINARY)",
                      "      move music Track02.ogg from Music to . -> ",
                      R"(      convert cue content -> FILE "Track02.ogg" WAVE)",
                      R"(      convert cue content -> FILE "Track03.ogg" WAVE)"},
                     {{"cd/bloodcd1.cue", "FILE \"bloodcd1.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                                          "FILE \"Track02.ogg\" WAVE\nFILE \"Track03.ogg\" WAVE\n"},
                      {"cd/bloodcd1.bin", "blood data"}}},
        ImgmountCase{"ListInAnyLetterCase",
                     "Phantas",
                     {{"cd/episodeone.iso", "one"}, {"cd/EPISODETWO.ISO", "two"}},
                     R"(imgmount d .\ZubDOS\Phantas\CD\EpisodeOne.iso .\ZubDOS\Phantas\Cd\EpisodeTwo.iso -t iso)",
                     R"(imgmount d ".\cd\episo1.iso" ".\cd\episo2.iso" -t iso)",
                     "d",
                     {"cd/", "cd/episo1.iso", "cd/episo2.iso"},
                     {R"(    multi imgmount: .\ZubDOS\Phantas\CD\EpisodeOne.iso .\ZubDOS\Phantas\Cd\EpisodeTwo.iso)",
                      "      renamed episodeone.iso to episo1.iso", "      renamed EPISODETWO.ISO to episo2.iso"},
                     {{"cd/episo1.iso", "one"}, {"cd/episo2.iso", "two"}}},
        ImgmountCase{"UnmountLineUnchanged", "Blood", {}, "imgmount -u d", "imgmount -u d", "d", {},
                     {"    multi imgmount: "}, {}}),
    ::testing::PrintToStringParamName());

// ---- mount ----------------------------------------------------------------------------------

struct MountCase {
    std::string name;
    // Decides the start of the path and its separators: /userdata/roms/dos for Batocera, a
    // relative path with backslashes for RetroBat, and the current folder for MiSTer.
    Target type;
    // Puts the platform folder between the prefix and the game, which gives
    // /userdata/roms/dos/Platform/Abuse.pc.
    bool genreFolders;
    // Replaces the target's usual prefix; nullopt leaves expert mode off.
    std::optional<std::string> expertPrefix;
    // Folders to create in the game beforehand, one level deep, which the count at the end of the
    // test relies on.
    std::vector<std::string> folders;
    std::string line;
    // When no option follows the path, the line ends with a blank, and that blank is part of the
    // result.
    std::string expected;
    // Lower case even if the line says MOUNT D, while the rewritten line keeps the capital.
    std::string drive;
    std::vector<std::string> log; // before the closing "mount path" line
};
std::ostream& operator<<(std::ostream& os, const MountCase& c) { return os << c.name; }

class CommandHandlerMount : public CommandHandlerTest, public ::testing::WithParamInterface<MountCase> {};

TEST_P(CommandHandlerMount, PointsIntoTheRomFolder) {
    const MountCase& c = GetParam();
    // The options are set before makeGame, since the context is constructed from them.
    genreFolders = c.genreFolders;
    conf.useExpertMode = c.expertPrefix.has_value();
    conf.mountPrefix = c.expertPrefix.value_or("");
    CommandHandler& handler = makeGame("Abuse", c.type);
    for (const std::string& folder : c.folders) fs::create_directories(dir() / folder);
    const auto [line, drive] = handler.handleMount(c.line);
    EXPECT_EQ(line, c.expected);
    EXPECT_EQ(drive, c.drive);
    std::vector<std::string> log = c.log;
    // The log shows the line without the blank that the returned line may end with, so it is
    // trimmed here.
    log.push_back("    mount path: " + c.line + " --> " + std::string(trimRight(c.expected, " ")));
    EXPECT_EQ(messages(), expand(log));
    // Mounting must not create or remove anything. A missing folder is reported but not made.
    EXPECT_EQ(listTree(dir()).size(), c.folders.size());
}

// In the plain case .\ZubDOS\Abuse\cd is reduced to .\cd and then put behind the prefix and the
// game's folder, giving /userdata/roms/dos/Abuse.pc/cd. A folder that exists in another letter
// case is written as on disk, cdROM becoming CDrom, and a missing one keeps the spelling of the
// line. Two folders on one line are treated as one path with a blank: the first gets the prefix,
// the second stays ./cd2, and an error is logged.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerMount,
    ::testing::Values(
        MountCase{"BatoceraGameFolderEndsWithBlank", Target::batocera, false, std::nullopt, {}, R"(mount d .\ZubDOS\Abuse)",
                  R"(mount d "/userdata/roms/dos/Abuse.pc" )", "d", {}},
        MountCase{"BatoceraCdrom", Target::batocera, false, std::nullopt, {"cd"}, R"(mount d .\ZubDOS\Abuse\cd -t cdrom)",
                  R"(mount d "/userdata/roms/dos/Abuse.pc/cd" -t cdrom)", "d", {}},
        MountCase{"RetrobatBackslashes", Target::retrobat, false, std::nullopt, {"cd"},
                  R"(mount d .\ZubDOS\Abuse\cd -t cdrom)", R"(mount d "..\\..\\roms\\dos\Abuse.pc\cd" -t cdrom)",
                  "d", {}},
        MountCase{"GenreSubfolder", Target::batocera, true, std::nullopt, {"cd"}, R"(mount d .\ZubDOS\Abuse\cd -t cdrom)",
                  R"(mount d "/userdata/roms/dos/Platform/Abuse.pc/cd" -t cdrom)", "d", {}},
        MountCase{"ExpertPrefix", Target::batocera, false, "/media/usb0/dos", {"cd"}, R"(mount d .\ZubDOS\Abuse\cd -t cdrom)",
                  R"(mount d "/media/usb0/dos/Abuse.pc/cd" -t cdrom)", "d", {}},
        MountCase{"RetrobatExpertPrefixWithGenre", Target::retrobat, true, R"(D:\Games\dos)", {"cd"},
                  R"(mount d .\ZubDOS\Abuse\cd -t cdrom)", R"(mount d "D:\Games\dos\Platform\Abuse.pc\cd" -t cdrom)",
                  "d", {}},
        MountCase{"MisterCurrentFolder", Target::mister, false, std::nullopt, {"cd"}, R"(mount d .\ZubDOS\Abuse\cd -t cdrom)",
                  R"(mount d "./Abuse.pc/cd" -t cdrom)", "d", {}},
        MountCase{"QuotedPathWithBlank", Target::batocera, false, std::nullopt, {"My Data"},
                  R"(mount e ".\ZubDOS\Abuse\My Data")", R"(mount e "/userdata/roms/dos/Abuse.pc/My Data" )", "e", {}},
        MountCase{"MissingFolderLoggedStillRewritten", Target::batocera, false, std::nullopt, {},
                  R"(MOUNT D .\ZubDOS\Abuse\CD -t cdrom)", R"(MOUNT D "/userdata/roms/dos/Abuse.pc/CD" -t cdrom)", "d",
                  {"    <ERROR> path <dir>/CD doesn't exist"}},
        MountCase{"FolderInAnyLetterCase", Target::batocera, false, std::nullopt, {"CDrom"},
                  R"(mount d .\ZubDOS\Abuse\cdROM -t cdrom)", R"(mount d "/userdata/roms/dos/Abuse.pc/CDrom" -t cdrom)",
                  "d", {}},
        MountCase{"SeveralPathsLogged", Target::batocera, false, std::nullopt, {"cd", "cd2"},
                  R"(mount d .\ZubDOS\Abuse\cd .\ZubDOS\Abuse\cd2 -t cdrom)",
                  R"(mount d "/userdata/roms/dos/Abuse.pc/cd ./cd2" -t cdrom)", "d",
                  {"    <ERROR> MULTIPATH/MULTISPACE", R"(    paths: .\ZubDOS\Abuse\cd .\ZubDOS\Abuse\cd2)"}}),
    ::testing::PrintToStringParamName());

// ---- boot -----------------------------------------------------------------------------------

struct BootCase {
    std::string name;
    Files files;
    std::string line;
    std::string expected; // without the line feed
    // Shows whether the image was renamed: quoted images get a short name, plain tokens keep
    // theirs.
    std::vector<std::string> tree;
    std::vector<std::string> log; // before the closing "boot path" line
};
std::ostream& operator<<(std::ostream& os, const BootCase& c) { return os << c.name; }

class CommandHandlerBoot : public CommandHandlerTest, public ::testing::WithParamInterface<BootCase> {};

TEST_P(CommandHandlerBoot, RewritesArguments) {
    const BootCase& c = GetParam();
    CommandHandler& handler = makeGame("Hocus");
    put(c.files);
    // The returned line ends with a line feed, unlike the results of the two mount commands and
    // unlike the logged text.
    EXPECT_EQ(handler.handleBoot(c.line), c.expected + "\n");
    EXPECT_EQ(listTree(dir()), c.tree);
    std::vector<std::string> log = c.log;
    log.push_back("    boot path: " + c.line + " --> " + c.expected);
    EXPECT_EQ(messages(), expand(log));
}

// Booting from a local drive is passed through. A quoted image is shortened with its capitals
// kept: "Hocus Pocus Disk" loses its blanks and is cut to the seven characters "HocusPo". Plain
// tokens are checked and take the spelling on disk, a missing one is logged and left in the line,
// and options such as -l a stay behind them. Forward slashes come out as backslashes and BOOT as
// boot.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerBoot,
    ::testing::Values(
        BootCase{"LocalDriveC", {}, "boot -l c", "boot -l c", {}, {}},
        BootCase{"LocalDriveCQuiet", {}, "boot -l c>null", "boot -l c>null", {}, {}},
        BootCase{"QuotedImageRenamed",
                 {{"disks/Hocus Pocus Disk.img", "disk"}},
                 R"(boot ".\ZubDOS\Hocus\disks\Hocus Pocus Disk.img")",
                 R"(boot ".\disks\HocusPo.img")",
                 {"disks/", "disks/HocusPo.img"},
                 {"      renamed Hocus Pocus Disk.img to HocusPo.img"}},
        // The name is kept as written, so it differs from its own lower-cased form and counts as taken.
        BootCase{"QuotedImageWithCapitalsCountsAsTaken",
                 {{"Disk1.IMA", "disk"}},
                 R"(boot ".\ZubDOS\Hocus\Disk1.IMA")",
                 R"(boot ".\Disk11.IMA")",
                 {"Disk11.IMA"},
                 {"      renamed Disk1.IMA to Disk11.IMA"}},
        BootCase{"PlainTokensMissingOneLogged",
                 {{"disk1.img", "disk"}},
                 R"(BOOT .\ZubDOS\Hocus\disk1.img .\ZubDOS\Hocus\disk2.img -l a)",
                 R"(boot .\disk1.img .\disk2.img -l a)",
                 {"disk1.img"},
                 {"      <ERROR> path <dir>/disk2.img doesn't exist"}},
        BootCase{"QuotedImageInAnyLetterCase",
                 {{"disks/hocus.img", "disk"}},
                 R"(boot ".\ZubDOS\Hocus\DISKS\HOCUS.IMG")",
                 R"(boot ".\disks\hocus.img")",
                 {"disks/", "disks/hocus.img"},
                 {"      renamed hocus.img to hocus.img"}},
        BootCase{"PlainTokenInAnyLetterCase",
                 {{"disks/disk1.img", "disk"}},
                 R"(boot .\ZubDOS\Hocus\Disks\DISK1.IMG -l a)",
                 R"(boot .\disks\disk1.img -l a)",
                 {"disks/", "disks/disk1.img"},
                 {}},
        BootCase{"SlashesBecomeBackslashes",
                 {{"disks/disk1.img", "disk"}},
                 R"(boot .\ZubDOS\Hocus\disks/disk1.img -l a)",
                 R"(boot .\disks\disk1.img -l a)",
                 {"disks/", "disks/disk1.img"},
                 {}}),
    ::testing::PrintToStringParamName());

// In a game's own batch file the path carries the game's folder; the game's name at the front of
// the image's name stays, and the image is found whatever the letter case.
TEST_F(CommandHandlerTest, GameNameStartingAnImageNameInAGameBatchFileStays) {
    // If the leading "Blood" were cut from the file name as well, the handler would look for
    // CD1.Cue and report it missing.
    CommandHandler& handler = makeGame("Blood");
    put({{"cd/bloodcd1.cue", "FILE \"BLOODCD1.BIN\" BINARY\n"}, {"cd/BLOODCD1.BIN", "blood data"}});
    // The second argument marks the line as coming from the game's own batch file. The sheet is
    // named in a third spelling, which matches neither the file nor its new name.
    EXPECT_EQ(handler.handleImgmount(R"(imgmount d ".\ZubDOS\Blood\cd\BloodCD1.Cue" -t cdrom)", true),
              (std::pair<std::string, std::string>{R"(imgmount d .\cd\bloodcd1.cue -t cdrom)", "d"}));
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"cd/", "cd/bloodcd1.bin", "cd/bloodcd1.cue"}));
    // The remaining messages are not compared here; it is enough that none of them is an error.
    for (const std::string& line : messages()) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
}

// ---- Paths that leave the game --------------------------------------------------------------

struct LeavingCase {
    std::string label;
    std::string line;    // <out> stands for the test folder as an absolute DOS path ("\tmp\...")
    // Joined to the test folder to form the full path that both the exception and the log must
    // show.
    std::string outside; // the path the failure names, relative to the test folder
    // Differs by command: "the image", "the boot image" or "the mounted folder" opens the message.
    std::string what;    // what the failure calls it
};
std::ostream& operator<<(std::ostream& os, const LeavingCase& c) { return os << c.label; }

class CommandHandlerLeaving : public CommandHandlerTest, public ::testing::WithParamInterface<LeavingCase> {};

// A command naming a path outside the game folder fails the game, naming the path and why, and
// touches nothing there: whether the path exists or not, and however it is written.
TEST_P(CommandHandlerLeaving, FailsTheGameAndTouchesNothing) {
    const LeavingCase& c = GetParam();
    CommandHandler& handler = makeGame("Abuse");
    // These files really exist two levels above the game folder, so a path that was followed by
    // mistake would find something to rename. The sheet names a data file so that such a change
    // would show there too.
    writeFile(tmp / "Outside Image.cue", "FILE \"Outside Image.bin\" BINARY\n");
    writeFile(tmp / "Outside Image.bin", "not the game's");
    writeFile(tmp / "Outside.img", "not the game's");
    fs::create_directories(tmp / "data");
    // Taken after the files are in place and from the test folder, not the game folder, so that
    // changes on either side are noticed.
    const auto before = listTree(tmp);
    // The leading slash is dropped here and comes back as a backslash below, so /tmp/x turns into
    // \tmp\x, an absolute DOS path without a drive.
    std::string absolute = tmp.relative_path().string();
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    std::string line = c.line;
    replaceAll(line, "<out>", "\\" + absolute);
    try {
        // The table writes its commands in lower case, and whatever is neither boot nor mount is
        // an imgmount line.
        if (line.starts_with("boot"))
            handler.handleBoot(line);
        else if (line.starts_with("mount"))
            handler.handleMount(line);
        else
            handler.handleImgmount(line);
        // Reached when the handler returns normally, which would mean that the path had been
        // accepted.
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        // The full text is compared, so the message must name the outside path in resolved form,
        // without the dots of the command, and the game folder too.
        EXPECT_EQ(std::string(e.what()), c.what + " " + (tmp / c.outside).string() + " is outside the game folder " +
                                             dir().string() + ": it is not followed");
    }
    EXPECT_EQ(listTree(tmp), before);
    // The listing shows names alone, so the sheet's text is read separately.
    EXPECT_EQ(readFile(tmp / "Outside Image.cue"), "FILE \"Outside Image.bin\" BINARY\n");
    const auto log = messages();
    const std::string refused = "      <ERROR> path " + (tmp / c.outside).string() + " is outside the game folder, not followed";
    // Looks for the refusal anywhere in the log, since other messages may come before it.
    EXPECT_NE(std::find(log.begin(), log.end(), refused), log.end()) << refused;
}

INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerLeaving,
    ::testing::Values(
        LeavingCase{"ImageUpTheTree", R"(imgmount d "..\..\Outside Image.cue" -t cdrom)", "Outside Image.cue", "the image"},
        LeavingCase{"ImageFromTheRoot", R"(imgmount d "<out>\Outside Image.cue" -t cdrom)", "Outside Image.cue",
                    "the image"},
        LeavingCase{"MissingImageUpTheTree", R"(imgmount d ..\..\Nothing.iso -t cdrom)", "Nothing.iso", "the image"},
        LeavingCase{"OneOfSeveralImages", R"(imgmount d ".\ZubDOS\Abuse\cd1.iso" "..\..\Outside.img" -t cdrom)",
                    "Outside.img", "the image"},
        LeavingCase{"QuotedBootImage", R"(boot "..\..\Outside.img")", "Outside.img", "the boot image"},
        LeavingCase{"PlainBootImage", R"(boot <out>\Outside.img -l a)", "Outside.img", "the boot image"},
        LeavingCase{"MountedFolderUpTheTree", R"(mount d ..\..\data)", "data", "the mounted folder"},
        LeavingCase{"MountedFolderFromTheRoot", R"(mount e "<out>\data" -t cdrom)", "data", "the mounted folder"}),
    ::testing::PrintToStringParamName());

TEST_F(CommandHandlerTest, CueSheetNamingFilesOutsideTheGameFails) {
    CommandHandler& handler = makeGame("Abuse");
    // The sheets lie in cd, one level deeper than the game folder, so three steps up are needed to
    // reach the test folder. first.cue leaves the game with its data file; later.cue has a proper
    // data file and leaves with a music track, which takes the path for moved music.
    put({{"cd/first.cue", "FILE \"..\\..\\..\\Outside.bin\" BINARY\n"},
         {"cd/later.cue", "FILE \"later.bin\" BINARY\nFILE \"..\\..\\..\\music\\Outside.wav\" WAVE\n"},
         {"cd/later.bin", "data"}});
    // Both targets exist, so the refusal can't be a mere missing file.
    writeFile(tmp / "Outside.bin", "not the game's");
    writeFile(tmp / "music" / "Outside.wav", "not the game's");

    // Both sheets go through the same handler, and the log is read after the second call so that
    // it holds both refusals.
    EXPECT_THROW(handler.handleImgmount(R"(imgmount d .\ZubDOS\Abuse\cd\first.cue -t cdrom)"), ConversionError);
    EXPECT_THROW(handler.handleImgmount(R"(imgmount d .\ZubDOS\Abuse\cd\later.cue -t cdrom)"), ConversionError);

    // The files outside must still be in their old place with their old content, neither renamed
    // nor moved next to the sheet.
    EXPECT_EQ(readFile(tmp / "Outside.bin"), "not the game's");
    EXPECT_EQ(readFile(tmp / "music" / "Outside.wav"), "not the game's");
    const auto log = messages();
    const std::vector<std::string> refusals =
        expand({"      <ERROR> path <tmp>/Outside.bin is outside the game folder, not followed",
                "      <ERROR> path <tmp>/music/Outside.wav is outside the game folder, not followed"});
    for (const std::string& refused : refusals)
        EXPECT_NE(std::find(log.begin(), log.end(), refused), log.end()) << refused;
}

// ---- Files a command or a cue sheet names that cannot be renamed ------------------------------

struct MissingFileCase {
    std::string label;
    Files files;
    std::string line;    // a boot or imgmount line
    // Joined to the game folder; the failure has to name the file under the name in the command or
    // the sheet, not under the shortened name it would have received.
    std::string missing; // the file the failure names, relative to the game folder
};

std::ostream& operator<<(std::ostream& os, const MissingFileCase& c) { return os << c.label; }

class CommandHandlerMissingFile : public CommandHandlerTest, public ::testing::WithParamInterface<MissingFileCase> {};

// A rename that fails is the game's failure: a ConversionError naming the file and the reason (not the
// library's own exception), and nothing else in the game folder is moved.
TEST_P(CommandHandlerMissingFile, FailsTheGameNamingTheFile) {
    const MissingFileCase& c = GetParam();
    CommandHandler& handler = makeGame("crystal");
    put(c.files);
    // The listing to return to: a failed rename must leave the game folder as it was.
    const auto before = listTree(dir());
    try {
        if (c.line.starts_with("boot"))
            handler.handleBoot(c.line);
        else
            handler.handleImgmount(c.line);
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        const std::string message = e.what();
        // The message is searched for its two required parts, the full path and the system's
        // reason, and its other wording is left open.
        EXPECT_NE(message.find((dir() / c.missing).string()), std::string::npos) << message;
        EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    } catch (const std::exception& e) {
        // A different exception type is reported with its kind, so the test tells a wrong type
        // apart from a wrong message.
        ADD_FAILURE() << failureKind(e) << ": " << e.what();
    }
    EXPECT_EQ(listTree(dir()), before);
    // The contents are compared too, because a sheet rewritten before the failure would keep its
    // name and go unnoticed in the listing.
    expectContents(c.files);
}

// The three cases stand for three places where a rename can fail: the image of a boot line, the
// data file of a cue sheet, and a music track to be moved out of its subfolder. In the last one
// the sheet's data file is present, so the failure comes after the first file has been dealt with.
INSTANTIATE_TEST_SUITE_P(
    CommandHandler, CommandHandlerMissingFile,
    ::testing::Values(MissingFileCase{"BootImage", {{"disks/boot.ima", "disk"}},
                                      R"(boot ".\ZubDOS\crystal\disks\Missing Disk.ima")", "disks/Missing Disk.ima"},
                      MissingFileCase{"CueSheetDataFile",
                                      {{"cd/game.cue", "FILE \"Missing.bin\" BINARY\n  TRACK 01 MODE1/2352\n"}},
                                      R"(imgmount d .\ZubDOS\crystal\cd\game.cue -t cdrom)", "cd/Missing.bin"},
                      MissingFileCase{"CueSheetAudioTrack",
                                      {{"cd/game.cue", "FILE \"game.bin\" BINARY\nFILE \"music\\Track 02.wav\" WAVE\n"},
                                       {"cd/game.bin", "data"}},
                                      R"(imgmount d .\ZubDOS\crystal\cd\game.cue -t cdrom)", "cd/music/Track 02.wav"}),
    ::testing::PrintToStringParamName());

// A path whose name is longer than the file system allows does not exist: logged, not thrown.
TEST_F(CommandHandlerTest, PathsTooLongForTheFileSystemAreReportedMissing) {
    CommandHandler& handler = makeGame("crystal");
    // 300 characters exceed the 255 bytes that common Linux file systems allow for one name, so
    // asking for such a file gives an error and not a plain "not found".
    const std::string name(300, 'x');
    // The line is still rewritten in full, as for an ordinary missing folder.
    EXPECT_EQ(handler.handleMount("mount d .\\ZubDOS\\crystal\\" + name).first,
              "mount d \"/userdata/roms/dos/crystal.pc/" + name + "\" ");
    EXPECT_EQ(handler.handleBoot("boot .\\" + name + " -l a"), "boot .\\" + name + " -l a\n");
    // The name also passes through unshortened, since a file that isn't there can't be renamed.
    EXPECT_EQ(handler.handleImgmount("imgmount a .\\" + name + ".img -t floppy").first,
              "imgmount a .\\" + name + ".img -t floppy");
    const auto log = messages();
    // Has no extension, so it fits the messages of the mount and boot lines. The imgmount message
    // has .img before "doesn't exist" and is not counted, which is why 2 is expected for three
    // commands.
    const std::string missing = "<ERROR> path " + (dir() / name).string() + " doesn't exist";
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const std::string& line) { return line.find(missing) != std::string::npos; }),
              2);
}

} // namespace
