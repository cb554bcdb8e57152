/*
 * Checks how one game is turned into a folder a target can launch: where it lands, how its
 * configuration is converted, how earlier games of a series are added, and how the result is
 * finished for a target. Layout tests only compute paths; the others work on real files in a
 * temporary folder. Fixtures prepare a game and hand back a GameGenerator, and a test then calls
 * one of its steps, convertGame, copyGameFiles or postConversion, and compares files and log
 * messages. The finishing tests lay out the converted folder by hand, so that step is checked
 * without the earlier ones.
 */
#include "converters/gamegenerator.h"

#include "collections/collection.h"
#include "collections/uistrings.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "base/logger.h"
#include "base/ziparchive.h"

#include "collectiontest.h"
#include "testsupport.h"

#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// One combination of target and options, with the path the emulator on that target would see.
struct LayoutCase {
    Target type;
    bool genreFolders;
    bool expert;
    std::string expected;
};
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
    return os << c.type << (c.genreFolders ? " genre" : "") << (c.expert ? " expert" : "");
}

class GeneratorLayout : public ::testing::TestWithParam<LayoutCase> {};

// Nothing is written here: the paths need not exist, as only their construction is checked.
TEST_P(GeneratorLayout, FoldersAndEmulationPath) {
    const LayoutCase& c = GetParam();
    std::ostringstream out;
    Logger logger(out);
    ConversionConf conf;
    conf.useExpertMode = c.expert;
    // Set in all cases, also those without expert mode, so the table shows as well that the prefix
    // is ignored there.
    conf.mountPrefix = "/media/games";
    const GameIndex index;
    const DosboxConf defaults;
    DosGame record;
    record.dosname = "Abuse";
    const Keyb2Joypad::GamesConf pads;
    GameGenerator generator(GameContext("Abuse", "Abuse.pc", "Platform", "/out", ZUBDOS, false, c.genreFolders, record, c.type,
                            conf, "/coll", index, "/prog", pads, logger), defaults);
    const fs::path folder = c.genreFolders ? fs::path("/out/Platform/Abuse.pc") : fs::path("/out/Abuse.pc");
    EXPECT_EQ(generator.context.getLocalGameOutputDir(), folder);
    EXPECT_EQ(generator.context.getLocalParentOutputDir(), folder.parent_path());
    // Compared as text and not as a path, because the separators themselves are part of the
    // expectation.
    EXPECT_EQ(generator.context.getEmulationGameOutputDir(), c.expected);
}

// The local folder is the same for all targets, but the emulator's view is not. The Retrobat
// strings are raw, so the doubled backslashes of the default root are really in the path, while
// the parts after it are joined with single ones: the prefix /media/games gives
// /media/games\Platform\Abuse.pc. For MiSTer the same prefix is joined with a slash.
INSTANTIATE_TEST_SUITE_P(
    Types, GeneratorLayout,
    ::testing::Values(LayoutCase{Target::batocera, false, false, "/userdata/roms/dos/Abuse.pc"},
                      LayoutCase{Target::batocera, true, false, "/userdata/roms/dos/Platform/Abuse.pc"},
                      LayoutCase{Target::recalbox, true, false, "/recalbox/share/roms/dos/Platform/Abuse.pc"},
                      LayoutCase{Target::retropie, false, false, "/home/pi/RetroPie/roms/pc/Abuse.pc"},
                      LayoutCase{Target::retrobat, true, false, R"(..\\..\\roms\\dos\Platform\Abuse.pc)"},
                      LayoutCase{Target::retrobat, true, true, R"(/media/games\Platform\Abuse.pc)"},
                      LayoutCase{Target::emuelec, false, false, "/storage/roms/pcdata/Abuse.pc"},
                      LayoutCase{Target::esoteric, true, false, "./Platform/Abuse.pc"},
                      LayoutCase{Target::mister, false, true, "/media/games/Abuse.pc"}));

// Shares one collection, index, logger and set of default settings among the generators a test
// makes, so a test can prepare several games, or change the index between two calls.
class GeneratorFiles : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        output = tmp / "output";
        scriptDir = tmp / "program";
        fs::create_directories(scriptDir / "data");
        fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "dosbox-0.74-default.conf",
                      scriptDir / "data" / "dosbox-0.74-default.conf");
        defaults = loadDosboxConf(scriptDir / "data" / "dosbox-0.74-default.conf", DosboxConf{});
    }
    // A game configuration folder and an unpacked game folder.
    std::unique_ptr<GameGenerator> makeGame(const std::string& game, const std::string& collectionVersion = ZUBDOS,
                                            const std::string& desc = "About the game.") {
        const fs::path conf = getCollectionGamesConfDir(collection, collectionVersion) / game;
        writeFile(conf / "dosbox.conf", "[cpu]\ncycles=max\nfullscreen=false\noutput=surface\n[autoexec]\n@echo off\nc:\nGAME.EXE\n");
        writeFile(conf / (game + " Game (1990).bat"), "");
        fs::create_directories(output / (game + ".pc"));
        DosGame record;
        record.dosname = game;
        // The colon cannot stay in a file name on some systems; the description file is expected
        // as "abuse - The Game (1990).txt".
        record.name = game + ": The Game";
        record.year = "1990";
        record.desc = desc;
        return std::make_unique<GameGenerator>(GameContext(game, game + ".pc", "Misc", output, collectionVersion, false, false,
                                               record, Target::batocera, ConversionConf{}, collection, index, scriptDir,
                                               pads, logger), defaults);
    }
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }
    std::ostringstream out;
    Logger logger{out};
    fs::path collection, output, scriptDir;
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
};

TEST_F(GeneratorFiles, ConvertsDosGameWithDescriptionAndLaunchFiles) {
    // An empty description still has to produce the text file, with nothing in it.
    auto generator = makeGame("abuse", ZUBDOS, "");
    generator->convertGame();
    EXPECT_EQ(zubtest::listTree(output / "abuse.pc"),
              (std::vector<std::string>{"abuse - The Game (1990).txt", "dosbox.bat", "dosbox.cfg"}));
    EXPECT_EQ(readFile(output / "abuse.pc" / "abuse - The Game (1990).txt"), "");
    // The commands leave the [autoexec] section for dosbox.bat, without the "@echo off" line, and
    // the section in dosbox.cfg stays empty.
    EXPECT_EQ(readFile(output / "abuse.pc" / "dosbox.bat"), "c:\nGAME.EXE\n");
    const std::string cfg = readFile(output / "abuse.pc" / "dosbox.cfg");
    // The game's own cycles=max is kept, while core and cputype, which its configuration does not
    // name, are filled in from the defaults.
    EXPECT_NE(cfg.find("[cpu]\ncore=auto\ncputype=auto\ncycles=max\n"), std::string::npos) << cfg;
    EXPECT_TRUE(cfg.ends_with("[autoexec]\n")) << cfg;
    const auto log = messages();
    EXPECT_EQ(log.front(), "  copy dosbox conf");
    // This message belongs to the line-by-line conversion, as the next test shows; its absence
    // tells that a DOS game took the other way.
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  create dosbox.bat") == log.end());
}

TEST_F(GeneratorFiles, Win3xGamesTakeTheLineByLineConversion) {
    auto generator = makeGame("win", ZUBWIN3X);
    // An empty file is enough: its presence beside the configuration triggers the warning.
    writeFile(getCollectionGamesConfDir(collection, ZUBWIN3X) / "win" / "EXCEPTION.BAT", "");
    generator->convertGame();
    const auto log = messages();
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  create dosbox.bat") != log.end());
    EXPECT_TRUE(std::find(log.begin(), log.end(), "  <WARNING> This game has specific exception launch configuration") != log.end());
    // The whole file is compared, because this conversion must not fill in defaults: [cpu] keeps
    // cycles alone. fullscreen goes from false to true, output from surface to texture, and
    // renderer and vsync are added.
    EXPECT_EQ(readFile(output / "win.pc" / "dosbox.cfg"),
              "[cpu]\ncycles=max\nfullscreen=true\noutput=texture\nrenderer=auto\nvsync=false\n[autoexec]\n");
    EXPECT_EQ(readFile(output / "win.pc" / "win - The Game (1990).txt"), "About the game.");
}

TEST_F(GeneratorFiles, EarlierGamesOfASeriesAreAddedInOrder) {
    const fs::path games = getCollectionGamesDir(collection, ZUBDOS);
    writeZip(games / "Bard's Tale 1, The - Tales Of The Unknown (1987).zip", {{"bardtal1/BARD.EXE", "one"}});
    writeZip(games / "Bard's Tale 2, The - The Destiny Knight (1988).zip", {{"bardtal2/BARD2.EXE", "two"}});
    // The index leads from a long name, which is also the archive's name, to the short name by
    // which a series lists its games.
    index["Bard's Tale 1, The - Tales Of The Unknown (1987)"] = "bardtal1";
    index["Bard's Tale 2, The - The Destiny Knight (1988)"] = "bardtal2";
    auto generator = makeGame("bardtal3");
    // Taken after the archives and the configuration are in place, so that any difference found
    // later comes from the copying.
    const auto before = zubtest::listTree(collection);
    generator->copyGameFiles();
    // An earlier game keeps its own folder inside the new game's folder, where the later game can
    // find it.
    EXPECT_EQ(readFile(output / "bardtal3.pc" / "bardtal1" / "BARD.EXE"), "one");
    EXPECT_EQ(readFile(output / "bardtal3.pc" / "bardtal2" / "BARD2.EXE"), "two");
    const auto log = messages();
    const auto first = std::find(log.begin(), log.end(), "  unzipping previous game Bard's Tale 1, The - Tales Of The Unknown (1987).zip");
    const auto second = std::find(log.begin(), log.end(), "  unzipping previous game Bard's Tale 2, The - The Destiny Knight (1988).zip");
    // Together with the next check this proves that both messages were logged: a missing first one
    // would be end(), which is not less than any position.
    EXPECT_LT(first, second);
    EXPECT_NE(second, log.end());
    EXPECT_EQ(zubtest::listTree(collection), before) << "the collection must not change";
    EXPECT_FALSE(fs::exists(output / "bardtal3.pc" / ".previous-game"));
}

TEST_F(GeneratorFiles, ShortNamesCompareExactlyAndMissingEarlierGamesFail) {
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Might and Magic - Book 1 (1986).zip", {{"mm1/MM.EXE", "mm"}});
    index["Might and Magic - Book 1 (1986)"] = "mm1";
    makeGame("mm2")->copyGameFiles();
    // Checked before MM2 is copied, so it holds even on a file system that takes mm2.pc and MM2.pc
    // for one folder.
    EXPECT_FALSE(fs::exists(output / "mm2.pc" / "mm1"));
    makeGame("MM2")->copyGameFiles();
    EXPECT_TRUE(fs::exists(output / "MM2.pc" / "mm1" / "MM.EXE"));

    // Asks the same generator twice. First the index has no entry for the earlier game, then it
    // has one but the archive is not there; neither may pass silently, as the game would lack
    // files it needs.
    auto eob = makeGame("eob2");
    EXPECT_THROW(eob->copyGameFiles(), std::exception) << "Eye of the Beholder is not in the index";
    index["Eye of the Beholder (1991)"] = "eob1";
    EXPECT_THROW(eob->copyGameFiles(), std::exception) << "its archive is missing";
}

// The archives of the earlier games are found, and their folders taken, whatever the letter case.
TEST_F(GeneratorFiles, EarlierGamesAreFoundWhateverTheLetterCase) {
    // Three spellings differ here: the index has the title in mixed case and the folder as eob1,
    // the archive has both in capitals. The copied folder keeps the archive's spelling, EOB1.
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "EYE OF THE BEHOLDER (1991).ZIP", {{"EOB1/EOB.EXE", "one"}});
    index["Eye of the Beholder (1991)"] = "eob1";
    makeGame("eob2")->copyGameFiles();
    EXPECT_EQ(readFile(output / "eob2.pc" / "EOB1" / "EOB.EXE"), "one");
    EXPECT_FALSE(fs::exists(output / "eob2.pc" / ".previous-game"));
}

// The game's archive is named after its launch batch, its update alike, and the archive's folder
// after the short name: each one in whatever letter case the collection has it.
class GameArchives : public zubtest::CollectionTest {
protected:
    GameArchives() : CollectionTest(ZUBDOS) {}
    // The base class runs first, since copying a file does not create the folder it goes into.
    void SetUp() override {
        CollectionTest::SetUp();
        for (const char* file : {"dosbox-0.74-default.conf", "keyb2Joypad.csv"})
            fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / file, scriptDir / "data" / file);
    }
};

TEST_F(GameArchives, AreFoundWhateverTheLetterCaseOfTheirNames) {
    writeFile(confDir / "blood" / "Blood (1997).bat", "@echo off\r\n");
    writeFile(confDir / "blood" / "dosbox.conf", "[autoexec]\r\n@echo off\r\nc:\r\nBLOOD.EXE\r\n");
    // The batch says "Blood (1997)", the archive "BLOOD (1997).ZIP" and the update "blood
    // (1997).zip", so an exact comparison would find neither. PATCH.DAT is in both archives with
    // different content, to show which one wins.
    writeZip(gamesDir / "BLOOD (1997).ZIP", {{"BLOOD/BLOOD.EXE", "MZ"}, {"BLOOD/PATCH.DAT", "version 1"}});
    writeZip(getCollectionUpdateDir(collection, ZUBDOS) / "blood (1997).zip", {{"BLOOD/PATCH.DAT", "version 2"}});
    addRecord("blood", "Blood (1997)");
    const auto log = run({"blood"});
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front().second);
    EXPECT_TRUE(contains(log, "  found an update for the game"));
    EXPECT_EQ(readFile(output / "blood.pc" / "BLOOD.EXE"), "MZ");
    // The update has to be laid over the archive and not under it, or version 1 would remain.
    EXPECT_EQ(readFile(output / "blood.pc" / "PATCH.DAT"), "version 2");
    // The archive's top folder is taken off although its case differs from the short name; its
    // files lie directly in blood.pc.
    EXPECT_FALSE(fs::exists(output / "blood.pc" / "BLOOD"));
}

} // namespace

namespace {

// The finishing of each distribution, on a game folder as the configuration converter leaves it.
class Finishing : public GeneratorFiles {
protected:
    // The folder comes from the generator's own context, so the genre and name settings decide
    // where the files are laid. The batch text is a parameter because the finishing rewrites or
    // merges it; the other files are the same for all tests.
    std::unique_ptr<GameGenerator> finishedGame(Target type, ConversionConf conf, bool genreFolders,
                                                const std::string& bat, bool longNames = false) {
        DosGame record;
        record.dosname = "abuse";
        record.name = "Abuse";
        record.year = "1996";
        const std::string gameDir = longNames ? "Abuse (1996).pc" : "abuse.pc";
        auto generator = std::make_unique<GameGenerator>(GameContext("abuse", gameDir, "Platform", output, ZUBDOS, longNames,
                                                         genreFolders, record, type, conf, collection, index,
                                                         scriptDir, pads, logger), defaults);
        const fs::path folder = generator->context.getLocalGameOutputDir();
        writeFile(folder / "ABUSE.EXE", "MZ");
        writeFile(folder / "Abuse (1996).txt", "desc");
        writeFile(folder / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
        writeFile(folder / "dosbox.bat", bat);
        return generator;
    }
};

TEST_F(Finishing, DosboxPureZipRewritesMountLines) {
    ConversionConf conf;
    conf.dosboxPureZip = true;
    // Mixes spellings of the mount command, options after the path, a trailing space, and imgmount
    // lines that must come through unchanged.
    const std::string bat = "imgmount -u d\nmount d \"/userdata/roms/dos/Platform/abuse.pc/cd\" -t cdrom\n"
                            "MOUNT E \"/userdata/roms/dos/Platform/abuse.pc/floppy\" -t floppy\n"
                            "Mount f \"/userdata/roms/dos/Platform/abuse.pc/x\" \nimgmount d .\\cd\\abuse.cue -t cdrom\n"
                            "c:\nABUSE.EXE\n";
    finishedGame(Target::batocera, conf, true, bat)->postConversion();
    // The zip replaces the game folder, which must be gone afterwards.
    EXPECT_EQ(zubtest::listTree(output / "Platform"), (std::vector<std::string>{"abuse.zip"}));
    extractZip(output / "Platform" / "abuse.zip", tmp / "unzipped");
    EXPECT_EQ(zubtest::listTree(tmp / "unzipped"),
              (std::vector<std::string>{"ABUSE.EXE", "Abuse (1996).txt", "dosbox.conf"}));
    // The commands are put below [autoexec], and the file is renamed to dosbox.conf, with no
    // dosbox.bat beside it. The game folder's path becomes c: and the quotes go, so mounting
    // "/userdata/roms/dos/Platform/abuse.pc/cd" with -t cdrom turns into "subst d c:\cd". MOUNT
    // becomes SUBST in capitals, and the space after the path of drive f is kept.
    EXPECT_EQ(readFile(tmp / "unzipped" / "dosbox.conf"),
              "[sdl]\nfullscreen=true\n[autoexec]\nimgmount -u d\nsubst d c:\\cd\nSUBST E c:\\floppy\n"
              "Mount f c:\\x \nimgmount d .\\cd\\abuse.cue -t cdrom\nc:\nABUSE.EXE\n");
}

TEST_F(Finishing, DosboxPureZipForRetrobatKeepsSlashesAndMovesTheMapping) {
    ConversionConf conf;
    conf.dosboxPureZip = true;
    // Escaped here, the text in the file reads ..\\..\\roms\\dos\abuse.pc/cd/sub, the form the
    // layout table gives for this target. Only the part up to the game folder is replaced, so
    // /cd/sub keeps its slashes.
    auto generator = finishedGame(Target::retrobat, conf, false, "mount d \"..\\\\..\\\\roms\\\\dos\\abuse.pc/cd/sub\" \n");
    // The mapping has to end up beside the zip under the game's name, abuse.keys, and not inside
    // it.
    writeFile(generator->context.getLocalGameOutputDir() / "padto.keys", "{}");
    generator->postConversion();
    EXPECT_EQ(zubtest::listTree(output), (std::vector<std::string>{"abuse.keys", "abuse.zip"}));
    extractZip(output / "abuse.zip", tmp / "unzipped");
    EXPECT_TRUE(readFile(tmp / "unzipped" / "dosbox.conf").ends_with("[autoexec]\nsubst d c:/cd/sub \n"));
}

TEST_F(Finishing, DosboxPureZipWithLongNamesAndGenres) {
    ConversionConf conf;
    conf.dosboxPureZip = true;
    // No mapping file is laid out by hand here: setting the mapper is enough for one to appear,
    // named after the long folder name like the zip.
    conf.mapper = "padto.keys";
    finishedGame(Target::batocera, conf, true, "c:\n", true)->postConversion();
    EXPECT_EQ(zubtest::listTree(output / "Platform"), (std::vector<std::string>{"Abuse (1996).keys", "Abuse (1996).zip"}));
}

TEST_F(Finishing, ConfigurationWithoutAutoexecFailsTheZip) {
    ConversionConf conf;
    conf.dosboxPureZip = true;
    auto generator = finishedGame(Target::recalbox, conf, false, "c:\n");
    // Overwrites the configuration with one that has no [autoexec] section, so the launch commands
    // have no place to go. The step must throw before a zip is left behind.
    writeFile(generator->context.getLocalGameOutputDir() / "dosbox.cfg", "[sdl]\nfullscreen=true\n");
    EXPECT_THROW(generator->postConversion(), std::exception);
    EXPECT_FALSE(fs::exists(output / "abuse.zip"));
}

TEST_F(Finishing, EmuelecLaunchFolderAndDataFolder) {
    ConversionConf conf;
    conf.mapper = "mapper.map";
    finishedGame(Target::emuelec, conf, true, "c:\ncd abuse.pcx\nABUSE.EXE -x.pc\n")->postConversion();
    // The game is split in two: pc holds the launch folder with batch, description and
    // configuration, and pcdata the game's files, in a folder without the .pc ending. The genre
    // level is repeated in both, and the emptied Platform folder stays.
    EXPECT_EQ(zubtest::listTree(output),
              (std::vector<std::string>{"Platform/", "pc/", "pc/Platform/", "pc/Platform/abuse.pc/", "pc/Platform/abuse.pc/Abuse (1996).bat",
                                        "pc/Platform/abuse.pc/Abuse (1996).txt", "pc/Platform/abuse.pc/dosbox-SDL2.conf",
                                        "pcdata/", "pcdata/Platform/", "pcdata/Platform/abuse/",
                                        "pcdata/Platform/abuse/ABUSE.EXE", "pcdata/Platform/abuse/Abuse (1996).txt"}));
    // Since the data folder loses its ending, ".pc" is taken out of the commands as plain text,
    // wherever it stands: "cd abuse.pcx" becomes "cd abusex" and "-x.pc" becomes "-x". The first
    // c: is added with the mount line, the second comes from the batch.
    EXPECT_EQ(readFile(output / "pc" / "Platform" / "abuse.pc" / "dosbox-SDL2.conf"),
              "[sdl]\nfullscreen=true\n[autoexec]\nmount c /storage/roms/pcdata/Platform/abuse\nc:\nc:\ncd abusex\n"
              "ABUSE.EXE -x\n");
    EXPECT_EQ(readFile(output / "pc" / "Platform" / "abuse.pc" / "Abuse (1996).bat"), "");
}

TEST_F(Finishing, EmuelecNeverMovesOntoAnExistingItem) {
    // Occupies the place the data folder would move to, with a file whose loss would show.
    fs::create_directories(output / "pcdata" / "abuse");
    writeFile(output / "pcdata" / "abuse" / "SAVE.DAT", "keep me");
    auto generator = finishedGame(Target::emuelec, ConversionConf{}, false, "c:\n");
    try {
        generator->postConversion();
        FAIL() << "moved onto an existing folder";
    } catch (const std::exception& e) {
        const std::string message = e.what();
        // Both ends of the move have to be named, so that the user can tell which folder is in the
        // way.
        EXPECT_NE(message.find((output / "abuse.pc").string()), std::string::npos) << message;
        EXPECT_NE(message.find((output / "pcdata" / "abuse").string()), std::string::npos) << message;
    }
    EXPECT_EQ(readFile(output / "pcdata" / "abuse" / "SAVE.DAT"), "keep me");
    // The game must still be whole at its old place, so nothing is lost when the move is refused.
    EXPECT_TRUE(fs::exists(output / "abuse.pc" / "ABUSE.EXE"));
}

TEST_F(Finishing, RetropieMergesTheLaunchCommandsInExpertMode) {
    ConversionConf conf;
    conf.useExpertMode = true;
    conf.mountPrefix = "/mnt/dos";
    finishedGame(Target::retropie, conf, true, "c:\nABUSE.EXE\n")->postConversion();
    // The configuration goes beside the game folder and not into it. Its mount line joins the
    // expert prefix with genre and folder, /mnt/dos plus Platform/abuse.pc, and must precede the
    // game's own commands, which need drive c.
    EXPECT_EQ(readFile(output / "Platform" / "Abuse (1996).conf"),
              "[sdl]\nfullscreen=true\n[autoexec]\nmount c /mnt/dos/Platform/abuse.pc\nc:\nc:\nABUSE.EXE\n");
    EXPECT_EQ(zubtest::listTree(output / "Platform" / "abuse.pc"), (std::vector<std::string>{"ABUSE.EXE", "Abuse (1996).txt"}));
}

// Many games have no cover: the handheld lists such a game without a preview.
TEST_F(Finishing, OpenDinguxWithoutPictureHasNoPreview) {
    ConversionConf conf;
    conf.mapper = "mapper.map";
    auto generator = finishedGame(Target::esoteric, conf, false, "c:\n");
    EXPECT_NO_THROW(generator->postConversion());
    // Looked for in both the parent and the game folder, so a preview folder created empty in
    // either place would be noticed.
    EXPECT_FALSE(fs::exists(generator->context.getLocalParentOutputDir() / ".previews"));
    EXPECT_FALSE(fs::exists(generator->context.getLocalGameOutputDir() / ".previews"));
    EXPECT_TRUE(fs::exists(generator->context.getLocalGameOutputDir() / "mapper.map")) << "the rest of the finishing is done";
}

} // namespace
