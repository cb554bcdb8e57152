/*
 * Runs the converter on small game folders under a temporary directory and compares the resulting
 * files, folder listings and log messages with exact expected text. A test calls makeGame first,
 * because the converter and the game's folder are both reached through the generator it builds. It
 * then writes input with put and starts the conversion with convert for single launch lines,
 * processV6 or processV5 for a whole dosbox.conf, or handleRunBat for run.bat alone. Options in
 * conf and defaults are set before makeGame, since the generator is built from them. The
 * conversion changes its input in place, renaming disc images, rewriting batch files and removing
 * dosbox.conf, so the tests check what is left on disk as well as the launch text.
 */
#include "dosbox/confconverter.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "converters/gamegenerator.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace zub;
using zubtest::listTree;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

// Relative path to content.
using Files = std::vector<std::pair<std::string, std::string>>;

// Recognisable text instead of a real program. Finding it in a game's folder proves that the file
// was copied from the program folder, and that an older JCHOICE.EXE there was overwritten.
const std::string fakeJchoice = "MZ fake jchoice";

// A default configuration with the sections the converter needs, and values it must replace.
DosboxConf smallDefaults(bool withGus = true) {
    DosboxConf conf;
    // Most values differ from what a finished dosbox.cfg holds, such as fullscreen false against
    // true, so a setting that was not applied shows up. Scaler and cycles are expected back
    // unchanged unless the game's own file sets them.
    conf.set("[sdl]", "fullscreen", "false");
    conf.set("[sdl]", "fullresolution", "original");
    conf.set("[sdl]", "output", "surface");
    conf.set("[sdl]", "mapperfile", "mapper-0.74.map");
    conf.set("[render]", "aspect", "false");
    conf.set("[render]", "scaler", "normal2x");
    conf.set("[cpu]", "cycles", "auto");
    conf.set("[joystick]", "buttonwrap", "true");
    // Leaving this section out is how MissingGusSectionFailsBeforeWriting gets its
    // ConversionError. With it, the GUS path is expected to be replaced by C:\ULTRASND.
    if (withGus) {
        conf.set("[gus]", "gus", "false");
        conf.set("[gus]", "ultradir", "C:\\GUS");
    }
    return conf;
}

// A game's output folder in a test collection, with a program folder that holds JCHOICE.EXE.
class ConfConverterTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        // The paths below are built on tmp, so the base set-up has to come first.
        TempDirTest::SetUp();
        output = tmp / "output";
        scriptDir = tmp / "program";
        collection = tmp / "collection";
        // The copies expected beside patched batch files come from here. Only this file is
        // created; the output and collection folders are just paths until a test needs them.
        writeFile(scriptDir / "data" / "JCHOICE.EXE", fakeJchoice);
        defaults = smallDefaults();
    }

    GameGenerator& makeGame(const std::string& game, Target type = Target::batocera,
                            const std::string& collectionVersion = ZUBDOS) {
        generator = std::make_unique<GameGenerator>(GameContext(game, game + ".pc", "Platform", output, collectionVersion, false,
                                                    false, DosGame{}, type, conf, collection, index, scriptDir,
                                                    pads, logger), defaults);
        fs::create_directories(dir());
        return *generator;
    }

    // Dereferences the generator, so makeGame must have run; the same holds for dir() and
    // everything that uses it.
    ConfConverter& converter() { return generator->confConverter; }
    fs::path dir() const { return generator->context.getLocalGameOutputDir(); }
    // The place the RetroBat cases read their display options from. The file exists only when a
    // test writes it.
    fs::path optionsConf() const { return collection / "Zub" / "emulators" / "dosbox" / "options.conf"; }

    void put(const Files& files) {
        for (const auto& [file, content] : files) writeFile(dir() / file, content);
    }

    // Converts launch lines into a fresh launch file, the way one launch script is converted.
    std::string convert(const std::vector<std::string>& lines) {
        std::ostringstream bat;
        // The trail starts at the game's folder for each call of convert, but the lines of one
        // call share it. A cd line that is kept adds its folder, so a later call line is looked up
        // there: after cd SOUND, call setsound finds SOUND/setsound.bat. Tests read the trail
        // afterwards to see which cd lines counted.
        trail = {dir().string()};
        for (const std::string& line : lines) converter().convertLine(line, bat, generator->context, trail);
        return bat.str();
    }

    // The same defaults go in here and into the generator, so a test that changes them does so
    // before makeGame.
    void processV6() { converter().processV6(generator->context, defaults, optionsConf()); }

    // Logged messages; "<ERROR>" and "<WARNING>" messages and the batch file reports must carry their level.
    // The batch-file messages carry no marker but are warnings too.
    std::vector<std::string> messages() {
        // Taking the messages also empties the log: a second call returns only what was logged
        // since the first. SelfCallingBatchIsPatchedOncePerLaunchLine relies on this when it
        // counts messages per launch line.
        return zubtest::takeMessages(logger, {"    Handle Bat File", "      Remove c:"});
    }

    // Expected messages, with <dir> standing for the game's folder and <tmp> for the test folder.
    std::vector<std::string> expand(std::vector<std::string> lines) const {
        // The case tables are built before a test has its temporary folder, so they can't hold
        // real paths. The placeholders are filled in here, once both folders are known.
        for (std::string& line : lines) {
            replaceAll(line, "<dir>", dir().string());
            replaceAll(line, "<tmp>", tmp.string());
        }
        return lines;
    }

    // Must stay declared before logger, which is constructed with a reference to it.
    std::ostringstream out;
    Logger logger{out};
    ConversionConf conf;
    GameIndex index;
    Keyb2Joypad::GamesConf pads;
    DosboxConf defaults;
    fs::path output, scriptDir, collection;
    // Declared after the options, index, pads and logger it is built from. Members are destroyed
    // in reverse order, so the generator goes before anything it may still refer to.
    std::unique_ptr<GameGenerator> generator;
    std::vector<std::string> trail;
};

// ---- Launch lines ---------------------------------------------------------------------------

TEST_F(ConfConverterTest, DroppedLinesNeverReachTheLaunchFile) {
    makeGame("Abuse");
    // The mounts of drive C are dropped because they stay inside the collection once their dots
    // are resolved: ZubDOS\..\ZubDOS\nothere comes down to ZubDOS\nothere. The same command
    // leading out of the collection fails the game, as ConfConverterRefusedLine shows. Upper case,
    // a leading @ with a blank, quotes and further options make no difference.
    EXPECT_EQ(convert({"@echo off\n", "cls\n", "CLS\n", "exit\n", "mount c .\\ZubDOS\\\n", "@ MOUNT C .\\ZubDOS\\\n",
                       "# a comment\n", "echo on\n", "cd ..\n", "cd ..\\..\n",
                       // Drive C inside the collection, whether the folder exists or not.
                       "mount c .\n", "mount c \".\\ZubDOS\\Abuse\"\r\n", "mount c .\\ZubDOS\\ -freesize 1000\n",
                       "mount c ZubDOS\\..\\ZubDOS\\nothere\n"}),
              "");
    EXPECT_TRUE(messages().empty());
    // The cd .. lines are dropped without moving the trail up, so it still holds the game's folder
    // alone.
    EXPECT_EQ(trail, (std::vector<std::string>{dir().string()}));
}

// One launch line and everything it may change. The files and folders are made before the
// conversion, bat is the whole text written for the line (empty when it is dropped, several lines
// when an unmount or a pause is added), log is compared in order, and trailAdded lists what
// follows the game's folder in the trail.
struct LineCase {
    std::string name;
    std::string game;
    bool debug;
    Files files;
    std::vector<std::string> folders;
    std::string line;
    std::string bat;
    std::vector<std::string> log;
    std::vector<std::string> trailAdded;
};
// PrintToStringParamName makes the test's name from this output. Names must therefore be unique
// within a suite and use only letters, digits and underscores, or GoogleTest rejects them.
std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.name; }

class ConfConverterLine : public ConfConverterTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ConfConverterLine, WritesConvertedLine) {
    const LineCase& c = GetParam();
    // Set before makeGame, as the generator is built from conf.
    conf.useDebugMode = c.debug;
    makeGame(c.game);
    put(c.files);
    // Empty folders can't be made through put, yet they decide cases: cd Abuse is removed as the
    // game's own name unless a subfolder Abuse really exists.
    for (const std::string& folder : c.folders) fs::create_directories(dir() / folder);
    EXPECT_EQ(convert({c.line}), c.bat);
    EXPECT_EQ(messages(), expand(c.log));
    std::vector<std::string> expectedTrail = {dir().string()};
    expectedTrail.insert(expectedTrail.end(), c.trailAdded.begin(), c.trailAdded.end());
    EXPECT_EQ(trail, expectedTrail);
}

// The cue sheet is already in lower case, but the data file it names is not. Both steps are then
// visible: the data file is renamed, and the FILE line is changed to match, without which the
// sheet would name a file that a case-sensitive system can't find.
const Files bloodCd = {{"cd/bloodcd1.cue", "FILE \"BLOODCD1.BIN\" BINARY\n"}, {"cd/BLOODCD1.BIN", "blood"}};
// The rename of the cue sheet is logged even though its old and new names are the same.
const std::vector<std::string> bloodCdLog = {
    "    clean single imgmount", "      renamed bloodcd1.cue to bloodcd1.cue",
    "      renamed BLOODCD1.BIN to bloodcd1.bin",
    R"(      convert cue content -> FILE "bloodcd1.bin" BINARY)",
    R"(    imgmount path: imgmount d ".\ZubDOS\Blood\cd\bloodcd1.cue" -t cdrom --> imgmount d .\cd\bloodcd1.cue -t cdrom)"};

// Three patterns run through the expected text. A mount is preceded by imgmount -u for its drive
// and, in debug mode, followed by pause. An image path stays relative to the game's folder, while
// a mounted folder becomes an absolute path on the device: .\ZubDOS\Abuse\cd gives
// /userdata/roms/dos/Abuse.pc/cd. An unmount line is treated as a mount too, so imgmount -u d
// comes out twice. The mounts without further options keep a blank after the closing quote, and it
// belongs in the expected text.
INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterLine,
    ::testing::Values(
        LineCase{"DriveC", "Abuse", false, {}, {}, "c:\n", "c:\n", {}, {}},
        LineCase{"DriveCAfterAt", "Abuse", false, {}, {}, "@C:\n", "C:\n", {}, {}},
        LineCase{"PlainCommand", "Abuse", false, {}, {}, "ABUSE.EXE -nosound\n", "ABUSE.EXE -nosound\n", {}, {}},
        LineCase{"LastLineWithoutBreak", "Abuse", false, {}, {}, "ABUSE.EXE", "ABUSE.EXE", {}, {}},
        LineCase{"CdGameNameRemoved", "Abuse", false, {}, {}, "cd Abuse\n", "",
                 {"    cd command: 'cd Abuse' -> path is game name and no existing subpath, removed"}, {}},
        LineCase{"CdGameNameOtherCaseRemoved", "Abuse", false, {}, {}, "cd ABUSE \n", "",
                 {"    cd command: 'cd ABUSE' -> path is game name and no existing subpath, removed"}, {}},
        LineCase{"CdGameNameKeptWhenFolderExists", "Abuse", false, {}, {"Abuse"}, "cd Abuse\n", "cd Abuse\n",
                 {"    cd command: 'cd Abuse' -> kept"}, {"Abuse"}},
        LineCase{"CdSubfolderKept", "Abuse", false, {}, {"SOUND"}, "cd SOUND\n", "cd SOUND\n",
                 {"    cd command: 'cd SOUND' -> kept"}, {"SOUND"}},
        LineCase{"ImgmountAfterAtGetsUnmountLine", "Blood", false, bloodCd, {},
                 "@imgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\" -t cdrom\n",
                 "imgmount -u d\nimgmount d .\\cd\\bloodcd1.cue -t cdrom\n", bloodCdLog, {}},
        LineCase{"ImgmountPausesInDebugMode", "Blood", true, bloodCd, {},
                 "imgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\" -t cdrom \n",
                 "imgmount -u d\nimgmount d .\\cd\\bloodcd1.cue -t cdrom\npause\n", bloodCdLog, {}},
        LineCase{"MountGetsUnmountLine", "Abuse", false, {}, {"cd"}, "mount d .\\ZubDOS\\Abuse\\cd -t cdrom\n",
                 "imgmount -u d\nmount d \"/userdata/roms/dos/Abuse.pc/cd\" -t cdrom\n",
                 {R"(    mount path: mount d .\ZubDOS\Abuse\cd -t cdrom --> mount d "/userdata/roms/dos/Abuse.pc/cd" -t cdrom)"},
                 {}},
        LineCase{"MountPausesInDebugMode", "Abuse", true, {}, {}, "mount e .\\ZubDOS\\Abuse\n",
                 "imgmount -u e\nmount e \"/userdata/roms/dos/Abuse.pc\" \npause\n",
                 {R"(    mount path: mount e .\ZubDOS\Abuse --> mount e "/userdata/roms/dos/Abuse.pc")"}, {}},
        LineCase{"BootLocalDrive", "Abuse", false, {}, {}, "boot -l c\n", "boot -l c\n",
                 {"    boot path: boot -l c --> boot -l c"}, {}},
        LineCase{"UnmountLineWrittenTwice", "Abuse", false, {}, {}, "imgmount -u d\n",
                 "imgmount -u d\nimgmount -u d\n",
                 {"    multi imgmount: ", "    imgmount path: imgmount -u d --> imgmount -u d"}, {}}),
    ::testing::PrintToStringParamName());

// Follows one whole autoexec section through processV6, so that the rules tested line by line
// elsewhere are seen acting on each other: the trail set by one line, the files renamed by another
// and the batch file reached by a third.
TEST_F(ConfConverterTest, AbuseLaunchScriptInDebugMode) {
    conf.useDebugMode = true;
    makeGame("Abuse");
    // Four lines are dropped outright (echo, mount c, cls and exit), the comment line too, and cd
    // Abuse goes because the game has no such subfolder. The cd SOUND line stays and makes the
    // next line find setsound.bat.
    const std::string autoexec = "@echo off\n"
                                 "mount c .\\ZubDOS\\\n"
                                 "c:\n"
                                 "cd Abuse\n"
                                 "cls\n"
                                 "@imgmount d \".\\ZubDOS\\Abuse\\cd\\Abuse (1996).cue\" -t cdrom\n"
                                 "mount e .\\ZubDOS\\Abuse\\data\n"
                                 "cd SOUND\n"
                                 "call setsound\n"
                                 "# ready\n"
                                 "ABUSE.EXE\n"
                                 "exit\n";
    // The batch file has plain line feeds and its folder already holds another JCHOICE.EXE, so the
    // test also sees line endings converted and that copy replaced.
    put({{"dosbox.conf", "[sdl]\r\nfullscreen=false\r\n[autoexec]\r\n" + autoexec},
         {"cd/Abuse (1996).cue", "FILE \"Abuse (1996).bin\" BINARY\n  TRACK 01 MODE1/2352\n"},
         {"cd/Abuse (1996).bin", "abuse"},
         {"data/LEVEL1.DAT", "level"},
         {"SOUND/setsound.bat", "@echo off\nchoice /c:12 Sound card\nif errorlevel 2 goto quiet\nSETUP.EXE\n:quiet\n"},
         {"SOUND/JCHOICE.EXE", "an older copy"}});
    processV6();

    // Image names lose their blanks, go to lower case and are shortened: Abuse (1996) becomes
    // abuse(1, seven characters, while the eight characters of bloodcd1 are kept elsewhere. This
    // launch file uses plain line feeds, unlike the batch files it calls.
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "c:\n"
                                              "imgmount -u d\n"
                                              "imgmount d .\\cd\\abuse(1.cue -t cdrom\n"
                                              "pause\n"
                                              "imgmount -u e\n"
                                              "mount e \"/userdata/roms/dos/Abuse.pc/data\" \n"
                                              "pause\n"
                                              "cd SOUND\n"
                                              "call setsound\n"
                                              "ABUSE.EXE\n");
    // In debug mode the complete autoexec section stays in dosbox.cfg as comment lines, including
    // the lines dropped from the launch file. Without debug mode the section ends up empty, as
    // WritesSettings expects.
    std::string commented;
    for (const std::string& line : splitTextLines(autoexec)) commented += "# " + line;
    // The game's file sets only fullscreen, so the other values come from the defaults or are set
    // by the converter. Renderer and vsync are not in the defaults and therefore land at the end
    // of [sdl].
    EXPECT_EQ(readFile(dir() / "dosbox.cfg"), "[sdl]\nfullscreen=true\nfullresolution=desktop\noutput=texture\n"
                                              "mapperfile=mapper-0.74.map\nrenderer=auto\nvsync=false\n"
                                              "[render]\naspect=true\nscaler=normal2x\n[cpu]\ncycles=auto\n"
                                              "[joystick]\nbuttonwrap=false\n[gus]\ngus=false\nultradir=C:\\ULTRASND\n"
                                              "[autoexec]\n" +
                                                  commented);
    // In a called batch file the echo line is kept and only loses its @, whereas the launch file
    // drops it. Lines end in CR LF whatever the input used.
    EXPECT_EQ(readFile(dir() / "SOUND" / "setsound.bat"),
              "echo off\r\njchoice /c:12 Sound card\r\nif errorlevel 2 goto quiet\r\nSETUP.EXE\r\n:quiet\r\n");
    EXPECT_EQ(readFile(dir() / "SOUND" / "JCHOICE.EXE"), fakeJchoice);
    // The old dosbox.conf is gone, the images carry their new names, and JCHOICE.EXE lies only in
    // the folder of the patched batch file, not in the game's root.
    EXPECT_EQ(listTree(dir()),
              (std::vector<std::string>{"SOUND/", "SOUND/JCHOICE.EXE", "SOUND/setsound.bat", "cd/", "cd/abuse(1.bin",
                                        "cd/abuse(1.cue", "data/", "data/LEVEL1.DAT", "dosbox.bat", "dosbox.cfg"}));
    // The log follows the order of the launch lines. The lines dropped without a check, such as
    // cls or mount c, leave no message, but the removed cd Abuse does.
    EXPECT_EQ(messages(),
              expand({"    cd command: 'cd Abuse' -> path is game name and no existing subpath, removed",
                      "    clean single imgmount", "      renamed Abuse (1996).cue to abuse(1.cue",
                      "      renamed Abuse (1996).bin to abuse(1.bin",
                      R"(      convert cue content -> FILE "abuse(1.bin" BINARY)",
                      R"(    imgmount path: imgmount d ".\ZubDOS\Abuse\cd\Abuse (1996).cue" -t cdrom --> imgmount d .\cd\abuse(1.cue -t cdrom)",
                      R"(    mount path: mount e .\ZubDOS\Abuse\data --> mount e "/userdata/roms/dos/Abuse.pc/data")",
                      "    cd command: 'cd SOUND' -> kept",
                      "    Handle Bat File (enc:ASCII->ASCII) <dir>/SOUND/setsound.bat"}));
}

// ---- run.bat --------------------------------------------------------------------------------

struct CallRunCase {
    std::string name;
    // Blood has an entry in the converter's table of known run.bat lines; Hocus has none and takes
    // the general path.
    std::string game;
    std::string line;
};
std::ostream& operator<<(std::ostream& os, const CallRunCase& c) { return os << c.name; }

class ConfConverterCallRun : public ConfConverterTest, public ::testing::WithParamInterface<CallRunCase> {};

TEST_P(ConfConverterCallRun, RewritesListedGamesAndPatchesRunBat) {
    const CallRunCase& c = GetParam();
    makeGame(c.game);
    const bool listed = c.game == "Blood";
    const std::string mountLine = "imgmount d \".\\ZubDOS\\" + c.game + "\\cd\\" + c.game + ".cue\" -t cdrom";
    // For Blood the mount is spelled exactly as the table knows it. The input also holds an
    // unmount line of its own, which the two paths treat differently, and the @ before the mount
    // has to disappear in both.
    put({{"run.bat", "@echo off\r\ncls\r\nchoice /c:12 Play or setup\r\nif errorlevel 2 goto setup\r\n@" +
                         (listed ? "imgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\" -t cdrom" : mountLine) +
                         "\r\nimgmount -u d\r\nGAME.EXE\r\ngoto end\r\n:setup\r\nSETUP.EXE\r\n:end\r\n"}});

    // Only the leading @ is removed from the launch line. Letter case and trailing blanks stay, so
    // @CALL RUN.BAT with two blanks comes out as CALL RUN.BAT with both.
    EXPECT_EQ(convert({c.line}), std::string(trimLeft(c.line, "@")));

    // A listed game's run.bat is rewritten from the table once; another game's by the rules of the
    // launch lines, as every called batch file is (its CD image is missing here).
    const std::string expected =
        "echo off\r\ncls\r\njchoice /c:12 Play or setup\r\nif errorlevel 2 goto setup\r\n" +
        (listed ? std::string("imgmount d \".\\cd\\BLOODCD1.cue\" -t cdrom\r\nimgmount -u d\r\nimgmount -u d\r\n")
                : "imgmount -u d\r\nimgmount d .\\cd\\" + c.game + ".cue -t cdrom\r\nimgmount -u d\r\n") +
        "GAME.EXE\r\ngoto end\r\n:setup\r\nSETUP.EXE\r\n:end\r\n";
    // The table's replacement comes without an unmount line, but Blood's own imgmount -u d is
    // doubled as in a launch script. For Hocus the first unmount line is the added one and the
    // last is the original, left single. Since no image exists on disk, Hocus.cue keeps its
    // capital.
    EXPECT_EQ(readFile(dir() / "run.bat"), expected);
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"JCHOICE.EXE", "run.bat"}));
    std::vector<std::string> log = {"    <WARNING> game uses call run.bat"};
    // The order of messages shows the order of work. Blood's run.bat is rewritten from the table
    // before the file is handled as a called batch file, so its mount messages come first; for
    // Hocus the mounts are rewritten during that handling and are logged after it.
    if (listed) {
        log.push_back("    multi imgmount: ");
        log.push_back("    imgmount path: imgmount -u d --> imgmount -u d");
    }
    log.push_back("    Handle Bat File (enc:ASCII->ASCII) <dir>/run.bat");
    if (!listed) {
        log.push_back("    clean single imgmount");
        // A missing image inside the game's folder is logged as an error but doesn't stop the
        // conversion, and the mount line is still rewritten.
        log.push_back("      <ERROR> path <dir>/cd/" + c.game + ".cue doesn't exist");
        log.push_back("    imgmount path: " + mountLine + " --> imgmount d .\\cd\\" + c.game + ".cue -t cdrom");
    }
    EXPECT_EQ(messages(), expand(log));
}

// The call is recognised with and without the extension, in capitals, after an @ and with blanks
// behind it.
INSTANTIATE_TEST_SUITE_P(ConfConverter, ConfConverterCallRun,
                         ::testing::Values(CallRunCase{"ListedCallRun", "Blood", "call run\n"},
                                           CallRunCase{"ListedCallRunBat", "Blood", "call run.bat\n"},
                                           CallRunCase{"UnlistedCallRun", "Hocus", "call run\n"},
                                           CallRunCase{"UnlistedUpperCaseWithAt", "Hocus", "@CALL RUN.BAT  \n"}),
                         ::testing::PrintToStringParamName());

// A missing run.bat is reported but doesn't fail the game, unlike a batch file that lies outside
// the game's folder or is too large.
TEST_F(ConfConverterTest, ListedGameWithoutRunBatLogsAndKeepsTheLine) {
    makeGame("Blood");
    EXPECT_EQ(convert({"call run\n"}), "call run\n");
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"    <WARNING> game uses call run.bat", "      <ERROR> run.bat not found"}));
    // JCHOICE.EXE is not copied either, since no batch file was patched.
    EXPECT_TRUE(fs::is_empty(dir()));
}

TEST_F(ConfConverterTest, RunBatLineOutsideTheTableIsRewrittenOnceAndReused) {
    conf.useDebugMode = true;
    makeGame("comcon");
    // This line is not in the table by itself, though the same image also appears in the table
    // line below. It occurs twice in run.bat, the second time with an @ and trailing blanks, and
    // must still be recognised as the same line.
    const std::string covert = R"(imgmount d ".\ZubDOS\comcon\cd\Covert Operations.cue" -t cdrom)";
    const std::string listedLine =
        R"(imgmount d ".\ZubDOS\comcon\cd\Command & Conquer CD-2.iso" ".\ZubDOS\comcon\cd\Command & Conquer CD-1.iso" ".\ZubDOS\comcon\cd\Covert Operations.cue" -t cdrom)";
    put({{"run.bat", "@echo off\n" + covert + "\nGAME.EXE\n@" + covert + "  \n" + listedLine + "\n"},
         {"cd/Covert Operations.cue", "FILE \"Covert Operations.bin\" BINARY\n"},
         {"cd/Covert Operations.bin", "covert"}});
    // Called directly, so only the mount rewriting runs. The later pass over called batch files,
    // which patches choice and copies JCHOICE.EXE, is left out, and the folder listing below has
    // no such file.
    converter().handleRunBat(generator->context);
    // The first occurrence gets an unmount line and the second reuses only the mount and its
    // pause. The table line is replaced although none of comma2.cue, comma1.cue and cover3.cue
    // exists, so the replacement doesn't depend on finding the images.
    EXPECT_EQ(readFile(dir() / "run.bat"), "echo off\r\n"
                                           "imgmount -u d\r\n"
                                           "imgmount d .\\cd\\coverto.cue -t cdrom\r\npause\r\n"
                                           "GAME.EXE\r\n"
                                           "imgmount d .\\cd\\coverto.cue -t cdrom\r\npause\r\n"
                                           "imgmount d \".\\cd\\comma2.cue\" \".\\cd\\comma1.cue\" \".\\cd\\cover3.cue\" "
                                           "-t cdrom\r\npause\r\n");
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"cd/", "cd/coverto.bin", "cd/coverto.cue", "run.bat"}));
    // One set of messages for two occurrences. Converting the line a second time would look for
    // Covert Operations.cue, which the first conversion has already renamed to coverto.cue, so the
    // stored result has to be used.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "    clean single imgmount", "      renamed Covert Operations.cue to coverto.cue",
                              "      renamed Covert Operations.bin to coverto.bin",
                              R"(      convert cue content -> FILE "coverto.bin" BINARY)",
                              "    imgmount path: " + covert + R"( --> imgmount d .\cd\coverto.cue -t cdrom)"}));
}

// A game whose launch lines and batch files name every file, folder and batch file in another
// letter case than the one on disk, as a collection made on Windows does: each one is found, and
// the launch files name it as it is on disk afterwards.
TEST_F(ConfConverterTest, NamesAreFoundWhateverTheirLetterCase) {
    makeGame("Blood");
    // The autoexec section writes CD, SAVES, DISKS and Boot.IMA where the disk has cd, saves,
    // disks and boot.ima. The calls likewise differ from the names of the batch files.
    const std::string autoexec = "@echo off\r\n"
                                 "mount c .\\ZubDOS\\\r\n"
                                 "imgmount d \".\\ZubDOS\\Blood\\CD\\BLOODCD1.CUE\" -t cdrom\r\n"
                                 "mount e .\\ZubDOS\\Blood\\SAVES\r\n"
                                 "c:\r\n"
                                 "cd Blood\r\n"
                                 "call RUN.BAT\r\n"
                                 "cd SOUND\r\n"
                                 "call SetSound\r\n"
                                 "boot .\\ZubDOS\\Blood\\DISKS\\Boot.IMA -l a\r\n";
    // The image is reached three times: by the launch script, then twice from run.bat. By the time
    // run.bat is read, the data file has been renamed and the cue sheet rewritten, so the later
    // conversions must cope with an image that is already converted.
    put({{"dosbox.conf", "[sdl]\r\nfullscreen=false\r\n[autoexec]\r\n" + autoexec},
         {"cd/bloodcd1.cue", "FILE \"BloodCD1.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"},
         {"cd/BLOODCD1.BIN", "blood data"},
         {"saves/SLOT1.SAV", "saved"},
         {"disks/boot.ima", "boot disk"},
         // Blood's run.bat: its own line, then a line of the table of known lines.
         {"run.bat", "@echo off\r\nimgmount d \".\\ZubDOS\\Blood\\cd\\BloodCD1.Cue\" -t cdrom\r\n"
                     "imgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\" -t cdrom\r\nchoice /c:12 Play\r\nBLOOD.EXE\r\n"},
         {"sound/SETSOUND.BAT", "CHOICE /C:12 Card\r\n"}});
    processV6();

    // Paths in mount and boot lines take the spelling found on disk, but the call and cd lines
    // keep what the script wrote. The boot line gets no unmount line.
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "imgmount -u d\n"
                                              "imgmount d .\\cd\\bloodcd1.cue -t cdrom\n"
                                              "imgmount -u e\n"
                                              "mount e \"/userdata/roms/dos/Blood.pc/saves\" \n"
                                              "c:\n"
                                              "call RUN.BAT\n"
                                              "cd SOUND\n"
                                              "call SetSound\n"
                                              "boot .\\disks\\boot.ima -l a\n");
    // The table's own replacement writes BLOODCD1.cue, as RewritesListedGamesAndPatchesRunBat
    // shows where the image is missing. Here the image exists, so its name on disk is used
    // instead. The quotes around the path tell this line from the one converted by the general
    // rules.
    EXPECT_EQ(readFile(dir() / "run.bat"), "echo off\r\n"
                                           "imgmount -u d\r\n"
                                           "imgmount d .\\cd\\bloodcd1.cue -t cdrom\r\n"
                                           "imgmount d \".\\cd\\bloodcd1.cue\" -t cdrom\r\n"
                                           "jchoice /c:12 Play\r\n"
                                           "BLOOD.EXE\r\n");
    // The replacement follows the letter case of the command: CHOICE becomes JCHOICE, choice
    // becomes jchoice. The batch file itself is not renamed.
    EXPECT_EQ(readFile(dir() / "sound" / "SETSOUND.BAT"), "JCHOICE /C:12 Card\r\n");
    // A rewritten cue sheet has plain line feeds even when it came with CR LF; its other lines and
    // their indentation are unchanged.
    EXPECT_EQ(readFile(dir() / "cd" / "bloodcd1.cue"),
              "FILE \"bloodcd1.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n");
    // JCHOICE.EXE appears twice, once in each folder that holds a patched batch file.
    EXPECT_EQ(listTree(dir()),
              (std::vector<std::string>{"JCHOICE.EXE", "cd/", "cd/bloodcd1.bin", "cd/bloodcd1.cue", "disks/",
                                        "disks/boot.ima", "dosbox.bat", "dosbox.cfg", "run.bat", "saves/",
                                        "saves/SLOT1.SAV", "sound/", "sound/JCHOICE.EXE", "sound/SETSOUND.BAT"}));
    const auto log = messages();
    for (const std::string& line : log) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
    // The message gives the path as it is on disk, sound/SETSOUND.BAT, and not as the script
    // called it.
    EXPECT_NE(std::find(log.begin(), log.end(), expand({"    Handle Bat File (enc:ASCII->ASCII) <dir>/sound/SETSOUND.BAT"})[0]),
              log.end());
}

// ---- Called batch files ---------------------------------------------------------------------

TEST_F(ConfConverterTest, SelfCallingBatchIsPatchedOncePerLaunchLine) {
    makeGame("Hocus");
    // The two files form a loop: menu calls sub and itself, and sub calls menu. Following the
    // calls ends only because a file already visited for the current launch line is not entered
    // again.
    put({{"menu.bat", "@echo off\nchoice /c:12 Menu\ncall sub\ncall menu\n"},
         {"sub.bat", "call menu\nCHOICE /C:YN Again\n"}});
    EXPECT_EQ(convert({"call menu\n"}), "call menu\n");
    const std::string menu = "echo off\r\njchoice /c:12 Menu\r\ncall sub\r\ncall menu\r\n";
    const std::string sub = "call menu\r\nJCHOICE /C:YN Again\r\n";
    EXPECT_EQ(readFile(dir() / "menu.bat"), menu);
    EXPECT_EQ(readFile(dir() / "sub.bat"), sub);
    const std::vector<std::string> once = expand({"    Handle Bat File (enc:ASCII->ASCII) <dir>/menu.bat",
                                                  "    Handle Bat File (enc:ASCII->ASCII) <dir>/sub.bat"});
    EXPECT_EQ(messages(), once);

    // Each launch line follows its calls afresh; the patched files come out the same.
    EXPECT_EQ(convert({"call menu\n", "menu\n"}), "call menu\nmenu\n");
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(messages(), twice);
    // Patching must leave its own result alone. Here the files have been through it three times,
    // and jchoice has not grown another j.
    EXPECT_EQ(readFile(dir() / "menu.bat"), menu);
    EXPECT_EQ(readFile(dir() / "sub.bat"), sub);
    EXPECT_EQ(readFile(dir() / "JCHOICE.EXE"), fakeJchoice);
}

// The drive commands of every batch file the launch lines reach, called directly or through other
// batch files, are rewritten by the rules of the launch lines: the CD a game's own batch file mounts
// is found on the device. Commands that name no path to rewrite stay as they are.
struct CalledDriveCase {
    std::string name;
    std::string game;
    bool debug;
    Files files;
    std::string line; // the launch line
    // Files are named as they are after the conversion, so an image appears under its new name:
    // Hocus Disc.cue is looked up as cd/hocusdi.cue.
    Files expected;   // the batch files afterwards
    std::vector<std::string> tree;
};
std::ostream& operator<<(std::ostream& os, const CalledDriveCase& c) { return os << c.name; }

class ConfConverterCalledDrives : public ConfConverterTest, public ::testing::WithParamInterface<CalledDriveCase> {};

TEST_P(ConfConverterCalledDrives, RewritesTheDriveCommandsOfCalledBatchFiles) {
    const CalledDriveCase& c = GetParam();
    conf.useDebugMode = c.debug;
    makeGame(c.game);
    put(c.files);
    EXPECT_EQ(convert({c.line}), std::string(trimLeft(c.line, "@")));
    for (const auto& [file, content] : c.expected) EXPECT_EQ(readFile(dir() / file), content) << file;
    // The complete listing also catches leftovers such as an image under its old name. JCHOICE.EXE
    // is expected even where the batch file has no choice line, as in CdOfTheCollection.
    EXPECT_EQ(listTree(dir()), c.tree);
    for (const std::string& line : messages()) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterCalledDrives,
    ::testing::Values(
        CalledDriveCase{"CdOfTheCollection", "Hocus", false,
                        {{"cd.bat", "@echo off\r\nimgmount d \".\\ZubDOS\\Hocus\\cd\\Hocus Disc.cue\" -t cdrom\r\nHOCUS.EXE\r\n"},
                         {"cd/Hocus Disc.cue", "FILE \"Hocus Disc.bin\" BINARY\r\n"},
                         {"cd/Hocus Disc.bin", "disc"}},
                        "call cd\n",
                        {{"cd.bat", "echo off\r\nimgmount -u d\r\nimgmount d .\\cd\\hocusdi.cue -t cdrom\r\nHOCUS.EXE\r\n"},
                         {"cd/hocusdi.cue", "FILE \"hocusdi.bin\" BINARY\n"}},
                        {"JCHOICE.EXE", "cd.bat", "cd/", "cd/hocusdi.bin", "cd/hocusdi.cue"}},
        // Names in other letter cases than on disk, as a collection made on Windows has them.
        CalledDriveCase{"OtherLetterCases", "Hocus", false,
                        {{"CD.BAT", "IMGMOUNT D CD\\GAME.CUE -t cdrom\r\n"},
                         {"cd/Game.cue", "FILE \"GAME.BIN\" BINARY\r\n"},
                         {"cd/game.bin", "disc"}},
                        "CALL Cd.BAT\n",
                        {{"CD.BAT", "imgmount -u d\r\nIMGMOUNT D cd\\game.cue -t cdrom\r\n"},
                         {"cd/game.cue", "FILE \"game.bin\" BINARY\n"}},
                        {"CD.BAT", "JCHOICE.EXE", "cd/", "cd/game.bin", "cd/game.cue"}},
        CalledDriveCase{"ThroughAnotherBatchWithEveryCommand", "Hocus", false,
                        {{"start.bat", "@echo off\r\ncall mountcd\r\nmount e .\\ZubDOS\\Hocus\\saves\r\n"
                                       "boot .\\ZubDOS\\Hocus\\disks\\Boot.IMA -l a\r\nmount c .\\ZubDOS\\\r\n"
                                       "imgmount -u d\r\nmount\r\nmount d\r\nimgmount e %1 -t iso\r\n"},
                         {"mountcd.bat", "@imgmount d .\\ZubDOS\\Hocus\\cd\\hocus.iso -t iso\r\n"},
                         {"cd/hocus.iso", "iso"},
                         {"saves/S.SAV", "save"},
                         {"disks/boot.ima", "boot"}},
                        "call start\n",
                        {{"start.bat", "echo off\r\ncall mountcd\r\nimgmount -u e\r\n"
                                       "mount e \"/userdata/roms/dos/Hocus.pc/saves\" \r\nboot .\\disks\\boot.ima -l a\r\n"
                                       "mount c .\\ZubDOS\\\r\nimgmount -u d\r\nmount\r\nmount d\r\nimgmount e %1 -t iso\r\n"},
                         {"mountcd.bat", "imgmount -u d\r\nimgmount d .\\cd\\hocus.iso -t iso\r\n"}},
                        {"JCHOICE.EXE", "cd/", "cd/hocus.iso", "disks/", "disks/boot.ima", "mountcd.bat", "saves/",
                         "saves/S.SAV", "start.bat"}},
        // A line of the table of known run.bat lines gets its replacement in any batch file, without
        // an unmount line; in debug mode a pause follows each rewritten mount.
        CalledDriveCase{"KnownLineInDebugMode", "comcon", true,
                        {{"play.bat", "imgmount d \".\\ZubDOS\\comcon\\cd\\Covert Operations.cue\" "
                                      "\".\\ZubDOS\\comcon\\cd\\Command & Conquer CD-2.iso\" "
                                      "\".\\ZubDOS\\comcon\\cd\\Command & Conquer CD-1.iso\" -t cdrom\r\n"
                                      "imgmount e .\\ZubDOS\\comcon\\cd\\extra.iso -t iso\r\n"},
                         {"cd/extra.iso", "iso"}},
                        "play\n",
                        {{"play.bat", "imgmount d \".\\cd\\cover3.cue\" \".\\cd\\comma2.cue\" \".\\cd\\comma1.cue\" "
                                      "-t cdrom\r\npause\r\nimgmount -u e\r\nimgmount e .\\cd\\extra.iso -t iso\r\npause\r\n"}},
                        {"JCHOICE.EXE", "cd/", "cd/extra.iso", "play.bat"}}),
    ::testing::PrintToStringParamName());

// A batch file called from two launch lines is patched twice, but its drive commands are rewritten
// once (as the run.bat of a game of the table is, which its table rewrites first: see
// RewritesListedGamesAndPatchesRunBat).
TEST_F(ConfConverterTest, DriveCommandsOfABatchFileAreRewrittenOnce) {
    makeGame("Hocus");
    put({{"cd.bat", "imgmount d .\\ZubDOS\\Hocus\\cd\\hocus.iso -t iso\r\nchoice /c:yn\r\n"}, {"cd/hocus.iso", "iso"}});
    EXPECT_EQ(convert({"call cd\n", "cd\n"}), "call cd\ncd\n");
    // A second rewrite would treat the converted mount as a new one and put another imgmount -u d
    // in front of it.
    EXPECT_EQ(readFile(dir() / "cd.bat"), "imgmount -u d\r\nimgmount d .\\cd\\hocus.iso -t iso\r\njchoice /c:yn\r\n");
}

// Calls are followed as deep as the limit; a batch file deeper down fails the game, naming it.
TEST_F(ConfConverterTest, BatchFilesCalledTooDeepFailTheGame) {
    // Tries both sides of the limit: the deepest chain that is accepted, and one call more.
    for (const int depth : {batchCallDepthLimit, batchCallDepthLimit + 1}) {
        SCOPED_TRACE(depth);
        // The first round leaves a chain of patched files behind. The folder is removed so that
        // the second round starts with its own unconverted files.
        fs::remove_all(output);
        makeGame("Hocus");
        // Builds a chain in which each file calls the next. With a depth of 3, b1 calls b2 and b2
        // calls b3, and only b3, written below, holds a drive command.
        for (int i = 1; i < depth; ++i)
            put({{"b" + std::to_string(i) + ".bat", "call b" + std::to_string(i + 1) + "\r\n"}});
        const std::string last = "b" + std::to_string(depth) + ".bat";
        put({{last, "imgmount d .\\ZubDOS\\Hocus\\hocus.iso -t iso\r\n"}, {"hocus.iso", "iso"}});
        if (depth <= batchCallDepthLimit) {
            EXPECT_EQ(convert({"call b1\n"}), "call b1\n");
            // The rewritten mount proves that the last file was really reached and not just passed
            // over in silence.
            EXPECT_EQ(readFile(dir() / last), "imgmount -u d\r\nimgmount d .\\hocus.iso -t iso\r\n");
            continue;
        }
        try {
            convert({"call b1\n"});
            // Reached only if convert returns normally. Without it the test would pass when
            // nothing is thrown, because the checks of the message sit in the handler.
            ADD_FAILURE() << "no failure";
        } catch (const ConversionError& e) {
            EXPECT_EQ(std::string(e.what()), "the batch file " + (dir() / last).string() + " is reached through " +
                                                 std::to_string(depth) + " nested calls, more than the " +
                                                 std::to_string(batchCallDepthLimit) +
                                                 " that are followed: its drive commands would keep the "
                                                 "collection's paths");
        }
        // The file beyond the limit is left exactly as it was.
        EXPECT_EQ(readFile(dir() / last), "imgmount d .\\ZubDOS\\Hocus\\hocus.iso -t iso\r\n");
    }
    // Empties the log and still checks that its messages carry their level; their text doesn't
    // matter here.
    messages();
}

// A drive command of a batch file that cannot be rewritten fails the game, naming the file and the line.
TEST_F(ConfConverterTest, ADriveCommandWithoutDriveFailsTheGameNamingTheBatchFile) {
    makeGame("Hocus");
    // The image name stands where the drive letter belongs, so there is no drive to unmount or
    // mount.
    put({{"cd.bat", "imgmount hocus.iso -t iso\r\n"}});
    try {
        convert({"call cd\n"});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        // The message has two layers: the reason given for the command itself, and in front of it
        // the batch file and line, which the launch script alone would not reveal.
        EXPECT_EQ(std::string(e.what()), "the line \"imgmount hocus.iso -t iso\" of the batch file " +
                                             (dir() / "cd.bat").string() +
                                             ": no drive letter in the command \"imgmount hocus.iso -t iso\"");
    }
    messages();
}

// The expected batch file depends only on the target here. The test's name is printed from the
// target, so each target can appear once in the table.
struct DriveCCase {
    Target type;
    std::string expected;
    std::vector<std::string> log;
};
std::ostream& operator<<(std::ostream& os, const DriveCCase& c) {
    return os << c.type;
}

class ConfConverterDriveC : public ConfConverterTest, public ::testing::WithParamInterface<DriveCCase> {};

TEST_P(ConfConverterDriveC, CalledBatchDriveReferences) {
    const DriveCCase& c = GetParam();
    makeGame("Hocus", c.type);
    // Covers the bare drive change and paths on drive C in both letter cases, next to a choice
    // line that is patched for either target.
    put({{"go.bat", "@echo off\nC:\ncd c:\\hocus\ncd C:\\HOCUS\\SAVE\nchoice /c:yn\n"}});
    EXPECT_EQ(convert({"call go\n"}), "call go\n");
    EXPECT_EQ(readFile(dir() / "go.bat"), c.expected);
    EXPECT_EQ(messages(), expand(c.log));
}

INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterDriveC,
    ::testing::Values(
        DriveCCase{Target::mister,
                   "echo off\r\ncd E:\\GAMES\\Hocus\\hocus\r\ncd E:\\GAMES\\Hocus\\HOCUS\\SAVE\r\njchoice /c:yn\r\n",
                   {"    Handle Bat File (enc:ASCII->ASCII) <dir>/go.bat", "      Remove c: for MiSTeR"}},
        DriveCCase{Target::batocera, "echo off\r\nC:\r\ncd c:\\hocus\r\ncd C:\\HOCUS\\SAVE\r\njchoice /c:yn\r\n",
                   {"    Handle Bat File (enc:ASCII->ASCII) <dir>/go.bat"}}),
    ::testing::PrintToStringParamName());

// The detector's answer and the encoding then used for reading and writing are kept apart, because
// the converter overrides some answers. The log shows both, as enc:detected->used.
struct EncodingCase {
    std::string name;
    std::string text; // non-ASCII bytes of an echo line
    std::string detected;
    std::string used;
};
std::ostream& operator<<(std::ostream& os, const EncodingCase& c) { return os << c.name; }

class ConfConverterEncoding : public ConfConverterTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(ConfConverterEncoding, PatchedBatchKeepsItsBytes) {
    const EncodingCase& c = GetParam();
    makeGame("Hocus");
    const std::string original = "@echo off\r\necho " + c.text + "\r\nchoice /c:yn\r\n";
    // Checks the sample before the converter runs. If the detector gave another answer, the case
    // would no longer exercise the encoding it is named for, so the test stops here.
    ASSERT_EQ(detectEncoding(original), c.detected) << "the detector changed its mind; pick another sample";
    put({{"menu.bat", original}});
    convert({"call menu\n"});
    // The text is decoded, patched and encoded again, and its non-ASCII bytes must come back the
    // same. Only the @, the choice command and nothing else may differ.
    EXPECT_EQ(readFile(dir() / "menu.bat"), "echo off\r\necho " + c.text + "\r\njchoice /c:yn\r\n");
    EXPECT_EQ(messages(),
              expand({"    Handle Bat File (enc:" + c.detected + "->" + c.used + ") <dir>/menu.bat"}));
}

// Two answers are overridden, TIS-620 by cp437 and UHC by cp949; the third sample shows another
// answer being used as it is.
INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterEncoding,
    ::testing::Values(
        // CP437 box drawing, which the detector takes for Thai.
        EncodingCase{"Cp437SeenAsThai", "\xC9\xCD\xD2\xCD\xBB Men\x81 \xC8\xCD\xD0\xCD\xBC", "TIS-620", "cp437"},
        EncodingCase{"KoreanSeenAsUhc",
                     "\xB9\xE8\xC0\xCF \xC7\xD1\xB1\xDB\xC0\xD4\xB4\xCF\xB4\xD9 "
                     "\xC7\xD1\xB1\xB9\xBE\xEE \xB0\xD4\xC0\xD3",
                     "UHC", "cp949"},
        EncodingCase{"OtherEncodingUsedAsDetected", "\xC9\xCD\xCD\xCD\xCD\xCD\xBB", "ISO-8859-7", "ISO-8859-7"}),
    ::testing::PrintToStringParamName());

TEST_F(ConfConverterTest, NeverFollowedGameKeepsItsBatchFiles) {
    // The game's name alone decides this. The same files under Hocus would lose the @, get CR LF
    // line ends and jchoice, and have JCHOICE.EXE copied beside them.
    makeGame("TORNADO");
    put({{"menu.bat", "@echo off\nchoice /c:yn\n"}});
    EXPECT_EQ(convert({"call menu\n"}), "call menu\n");
    EXPECT_EQ(readFile(dir() / "menu.bat"), "@echo off\nchoice /c:yn\n");
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"menu.bat"}));
    EXPECT_TRUE(messages().empty());
}

TEST_F(ConfConverterTest, CalledBatchOutsideTheGameIsRefused) {
    makeGame("Hocus");
    writeFile(tmp / "outside.bat", "choice /c:yn\n");
    try {
        // From the game's folder, two steps up lead to tmp, where outside.bat does exist. The
        // refusal is therefore about the place and not about a missing file.
        convert({"call ..\\..\\outside\n"});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), "the batch file " + (tmp / "outside.bat").string() +
                                             " is outside the game folder " + dir().string() + ": it is not followed");
    }
    EXPECT_EQ(readFile(tmp / "outside.bat"), "choice /c:yn\n");
    EXPECT_FALSE(fs::exists(tmp / "JCHOICE.EXE"));
    // The refusal is both logged and thrown, so it can be found in the log as well as in the
    // failure.
    EXPECT_EQ(messages(), expand({"      <ERROR> path <tmp>/outside.bat is outside the game folder, not followed"}));
}

// Launch lines that would reach out of the collection or of the game folder, or that hold a NUL byte
// (the system reads a path only up to it), fail the game with a ConversionError naming the line's
// file and the reason; nothing outside the game folder is touched.
struct RefusedLineCase {
    std::string label;
    Files files;
    std::string line;
    // Each piece must occur somewhere in the message. Some cases check the full sentence and
    // others just the part that tells them apart.
    std::vector<std::string> said; // pieces of the failure's message; <conf> is the game's dosbox.conf
    std::string game = "Hocus";
};
std::ostream& operator<<(std::ostream& os, const RefusedLineCase& c) { return os << c.label; }

class ConfConverterRefusedLine : public ConfConverterTest, public ::testing::WithParamInterface<RefusedLineCase> {};

TEST_P(ConfConverterRefusedLine, FailsTheGame) {
    const RefusedLineCase& c = GetParam();
    makeGame(c.game);
    put(c.files);
    writeFile(tmp / "outside.bat", "choice /c:yn\n");
    writeFile(tmp / "outside.iso", "not the game's");
    // Lists everything in the temporary folder except what lies under output, where the conversion
    // is allowed to write. The program folder and the two outside files remain in the list.
    const auto outsideTheGame = [this] {
        std::vector<std::string> found = listTree(tmp);
        std::erase_if(found, [](const std::string& path) { return path.starts_with("output/"); });
        return found;
    };
    // Taken after the outside files are written and before the conversion, so a file added or
    // removed by the converter shows up as a difference.
    const auto before = outsideTheGame();
    try {
        convert({c.line});
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        const std::string message = e.what();
        for (std::string piece : c.said) {
            // The message points to the dosbox.conf in the collection, which is the one a user
            // would look at, although this test never creates it.
            replaceAll(piece, "<conf>", (getCollectionGamesConfDir(collection, ZUBDOS) / c.game / "dosbox.conf").string());
            replaceAll(piece, "<dir>", dir().string());
            replaceAll(piece, "<tmp>", tmp.string());
            replaceAll(piece, "<collection>", collection.string());
            EXPECT_NE(message.find(piece), std::string::npos) << message << "\nlacks: " << piece;
        }
    }
    EXPECT_EQ(outsideTheGame(), before);
    // The listing compares names only, so the content of the batch file is checked separately.
    EXPECT_EQ(readFile(tmp / "outside.bat"), "choice /c:yn\n");
}

// A drive C path is resolved from the collection folder: ZubDOS\..\..\My Games enters one folder
// and climbs two, ending outside. The literals with a NUL need the s suffix, because a plain
// literal converted to std::string would end at that byte and the case would test a harmless line.
// Messages show the byte as the two characters \0. The run.bat case names Blood so that the
// table's path is taken.
INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterRefusedLine,
    ::testing::Values(
        RefusedLineCase{"DriveCUpTheTree", {}, "mount c ..\\..\\..\\etc\r\n",
                        {"the launch line \"mount c ..\\..\\..\\etc\" in <conf> mounts ..\\..\\..\\etc as drive C, "
                         "outside the collection folder <collection>: it is not followed"}},
        RefusedLineCase{"DriveCLeavingBehindAFolder", {}, "@MOUNT C \"ZubDOS\\..\\..\\My Games\" -t dir\n",
                        {"mounts ZubDOS\\..\\..\\My Games as drive C, outside the collection folder"}},
        RefusedLineCase{"DriveCFromTheRoot", {}, "mount c \\etc\n", {"mounts \\etc as drive C"}},
        RefusedLineCase{"DriveCOnAHostDrive", {}, "mount c: C:\\WINDOWS\n", {"mounts C:\\WINDOWS as drive C"}},
        RefusedLineCase{"NulInDriveC", {}, "mount c .\\ZubDOS\\\0..\\..\\..\\etc\n"s,
                        {"the launch line \"mount c .\\ZubDOS\\\\0..\\..\\..\\etc\" in <conf> holds a NUL byte"}},
        RefusedLineCase{"NulInACommand", {{"GAME.EXE", "MZ"}}, "GAME.EXE\0 -setup\n"s,
                        {"the launch line \"GAME.EXE\\0 -setup\" in <conf> holds a NUL byte"}},
        RefusedLineCase{"NulInACalledBatchFile", {{"menu.bat", "@echo off\r\nSETUP\0.EXE\r\n"s}},
                        "call menu\n",
                        {"the launch line \"SETUP\\0.EXE\" in the batch file <dir>/menu.bat holds a NUL byte"}},
        RefusedLineCase{"NulInRunBat",
                        {{"run.bat", "@echo off\r\nimgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\0\" -t cdrom\r\n"s}},
                        "call run\n",
                        {"the launch line \"imgmount d \".\\ZubDOS\\Blood\\cd\\bloodcd1.cue\\0\" -t cdrom\" in the "
                         "batch file <dir>/run.bat holds a NUL byte"},
                        "Blood"},
        RefusedLineCase{"ImageOutside", {}, "imgmount d ..\\..\\outside.iso -t cdrom\n",
                        {"the image <tmp>/outside.iso is outside the game folder <dir>"}},
        RefusedLineCase{"ImageOutsideInACalledBatchFile", {{"menu.bat", "@echo off\r\nimgmount d ..\\..\\outside.iso -t cdrom\r\n"}},
                        "call menu\n",
                        {"the line \"imgmount d ..\\..\\outside.iso -t cdrom\" of the batch file <dir>/menu.bat: ",
                         "the image <tmp>/outside.iso is outside the game folder <dir>"}},
        RefusedLineCase{"BatchFileCalledFromABatchFile", {{"menu.bat", "@echo off\r\ncall ..\\..\\outside\r\n"}},
                        "call menu\n", {"the batch file <tmp>/outside.bat is outside the game folder <dir>"}},
        RefusedLineCase{"FolderMountedOutside", {}, "mount d ..\\.. -t dir\n",
                        {"the mounted folder <tmp>/ is outside the game folder <dir>"}}),
    ::testing::PrintToStringParamName());

// A launch file larger than a real one could be (a DOSBox configuration, a batch file it calls, a cue
// sheet it mounts) fails the game before it is read, naming the file and its size.
struct TooLargeCase {
    // The game folder gets one oversized file, and the line, or the whole configuration when line
    // is empty, makes the converter open it. The text in what is the start of the expected message
    // and says which kind of file was refused.
    std::string label;
    std::string game;
    std::string collectionVersion;
    std::string file; // in the game folder
    std::string head; // its first bytes; filled up to one byte over the limit
    std::string line; // the launch line that reads it; none: the whole configuration is converted
    std::string what;
    Files others = {};
};
std::ostream& operator<<(std::ostream& os, const TooLargeCase& c) { return os << c.label; }

class ConfConverterTooLarge : public ConfConverterTest, public ::testing::WithParamInterface<TooLargeCase> {};

TEST_P(ConfConverterTooLarge, FailsTheGameUnread) {
    const TooLargeCase& c = GetParam();
    makeGame(c.game, Target::batocera, c.collectionVersion);
    put(c.others);
    const std::string tail = "\r\n";
    // Makes the file exactly one byte larger than allowed. With a head of 10 bytes and a tail of
    // 2, the fill is the limit minus 11, and the three parts add up to the limit plus 1. The head
    // must stay far shorter than the limit, as the subtraction is unsigned.
    const size_t fill = static_cast<size_t>(maxLaunchFileBytes) + 1 - c.head.size() - tail.size();
    put({{c.file, c.head + std::string(fill, 'x') + tail}});
    // If the size were off, a failure below would say nothing about the limit, so the test stops
    // here.
    ASSERT_EQ(fs::file_size(dir() / c.file), maxLaunchFileBytes + 1);
    try {
        // An empty line means that dosbox.conf itself is the large file, and the collection then
        // decides which of the two conversions reads it.
        if (!c.line.empty())
            convert({c.line});
        else if (c.collectionVersion == ZUBWIN3X)
            converter().processV5(generator->context);
        else
            processV6();
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& e) {
        EXPECT_EQ(std::string(e.what()), c.what + " " + (dir() / c.file).string() + " is " +
                                             std::to_string(maxLaunchFileBytes + 1) + " bytes, more than the " +
                                             std::to_string(maxLaunchFileBytes) +
                                             " bytes such a file may have: it is not read");
    }
    // The refusal comes before any output: no launch file for a configuration, and no JCHOICE.EXE
    // beside a batch file.
    EXPECT_FALSE(fs::exists(dir() / "dosbox.bat"));
    EXPECT_FALSE(fs::exists(dir() / "JCHOICE.EXE"));
}

// The heads are ordinary beginnings of such files, so the size is the only thing wrong with them.
// The cue sheet's data file is supplied for the same reason.
INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterTooLarge,
    ::testing::Values(
        TooLargeCase{"DosConfiguration", "Hocus", ZUBDOS, "dosbox.conf", "[sdl]\r\nfullscreen=false\r\n[cpu]\r\ncycles=", "",
                     "the DOSBox configuration"},
        TooLargeCase{"Windows3Configuration", "win3game", ZUBWIN3X, "dosbox.conf", "[sdl]\r\nfullscreen=false\r\nrem=", "",
                     "the DOSBox configuration"},
        TooLargeCase{"CalledBatchFile", "Hocus", ZUBDOS, "menu.bat", "@echo off\r\nrem ", "call menu\n", "the batch file"},
        TooLargeCase{"RunBat", "Blood", ZUBDOS, "run.bat", "@echo off\r\nrem ", "call run\n", "the batch file"},
        TooLargeCase{"CueSheet", "Hocus", ZUBDOS, "cd/game.cue", "FILE \"game.bin\" BINARY\r\nREM ",
                     "imgmount d .\\ZubDOS\\Hocus\\cd\\game.cue -t cdrom\n", "the cue sheet", {{"cd/game.bin", "data"}}}),
    ::testing::PrintToStringParamName());

// ---- dosbox.cfg for the DOS collection ------------------------------------------------------

struct V6Case {
    std::string name;
    Target type;
    bool expert;
    bool vsync;
    // Only the value mapper.map replaces the game's mapperfile; None and padto.keys leave game.map
    // in place.
    std::string mapper;
    // With no value the file is not written at all, which differs from an empty one: a RetroBat
    // game without it fails.
    std::optional<std::string> options; // options.conf of the collection
    std::string sdl;                    // expected [sdl] keys
};
std::ostream& operator<<(std::ostream& os, const V6Case& c) { return os << c.name; }

class ConfConverterV6 : public ConfConverterTest, public ::testing::WithParamInterface<V6Case> {};

TEST_P(ConfConverterV6, WritesSettings) {
    const V6Case& c = GetParam();
    conf.useExpertMode = c.expert;
    conf.vsyncCfg = c.vsync;
    conf.mapper = c.mapper;
    // These three are set in every case, so the expected text also proves that they are ignored
    // while expert mode is off.
    conf.fullresolutionCfg = "1920x1080";
    conf.outputCfg = "openglnb";
    conf.rendererCfg = "opengles2";
    makeGame("Hocus", c.type);
    if (c.options) writeFile(optionsConf(), *c.options);
    // The game's file overrides the defaults, for instance cycles=max against auto, and the
    // converter's own settings then override both, as with fullscreen.
    put({{"dosbox.conf", "[sdl]\nfullscreen=false\noutput=opengl\nmapperfile=game.map\n[cpu]\ncycles=max\n"
                         "[autoexec]\n@echo off\nGAME.EXE\nexit\n"}});
    processV6();
    // Sections and keys come out in the order of the defaults, with the game's values filled in.
    // The autoexec heading stays but is empty, as its lines have moved to dosbox.bat.
    EXPECT_EQ(readFile(dir() / "dosbox.cfg"),
              "[sdl]\n" + c.sdl +
                  "[render]\naspect=true\nscaler=normal2x\n[cpu]\ncycles=max\n[joystick]\nbuttonwrap=false\n"
                  "[gus]\ngus=false\nultradir=C:\\ULTRASND\n[autoexec]\n");
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "GAME.EXE\n");
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"dosbox.bat", "dosbox.cfg"}));
}

const std::string sdlDefaults =
    "fullscreen=true\nfullresolution=desktop\noutput=texture\nmapperfile=game.map\nrenderer=auto\nvsync=false\n";

INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterV6,
    ::testing::Values(
        V6Case{"ExpertOff", Target::batocera, false, false, "None", std::nullopt, sdlDefaults},
        V6Case{"ExpertOffVsync", Target::batocera, false, true, "None", std::nullopt,
               "fullscreen=true\nfullresolution=desktop\noutput=texture\nmapperfile=game.map\nrenderer=auto\n"
               "vsync=true\n"},
        V6Case{"ExpertOn", Target::batocera, true, true, "None", std::nullopt,
               "fullscreen=true\nfullresolution=1920x1080\noutput=openglnb\nmapperfile=game.map\nrenderer=opengles2\n"
               "vsync=true\n"},
        V6Case{"MapperMap", Target::batocera, false, false, "mapper.map", std::nullopt,
               "fullscreen=true\nfullresolution=desktop\noutput=texture\nmapperfile=mapper.map\nrenderer=auto\n"
               "vsync=false\n"},
        V6Case{"OtherMapperKeepsLoadedFile", Target::batocera, false, false, "padto.keys", std::nullopt, sdlDefaults},
        V6Case{"OptionsIgnoredOutsideRetrobat", Target::batocera, false, false, "None", "[sdl]\noutput=ddraw\n", sdlDefaults},
        V6Case{"RetrobatOptionsOverrideGame", Target::retrobat, false, false, "None",
               "[sdl]\nfullresolution=2560x1440\noutput=ddraw\n",
               "fullscreen=true\nfullresolution=2560x1440\noutput=ddraw\nmapperfile=game.map\nrenderer=auto\n"
               "vsync=false\n"},
        V6Case{"RetrobatExpertLeavesDisplayAlone", Target::retrobat, true, true, "mapper.map", "[sdl]\nfullscreen=false\n",
               "fullscreen=true\nfullresolution=original\noutput=opengl\nmapperfile=mapper.map\nrenderer=opengles2\n"
               "vsync=true\n"}),
    ::testing::PrintToStringParamName());

TEST_F(ConfConverterTest, MissingGusSectionFailsBeforeWriting) {
    // Replaced before makeGame, so the generator and processV6 see the same incomplete defaults.
    defaults = smallDefaults(false);
    makeGame("Hocus");
    put({{"dosbox.conf", "[sdl]\nfullscreen=false\n[autoexec]\nGAME.EXE\n"}});
    EXPECT_THROW(processV6(), ConversionError);
    // The game's dosbox.conf is still there and no new file has appeared: a failed conversion
    // leaves the folder as it was.
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"dosbox.conf"}));
}

TEST_F(ConfConverterTest, RetrobatWithoutOptionsFileFails) {
    makeGame("Hocus", Target::retrobat);
    put({{"dosbox.conf", "[sdl]\nfullscreen=false\n[autoexec]\nGAME.EXE\n"}});
    // Unlike the other targets, RetroBat needs options.conf, and a missing one is an error instead
    // of an empty set of options.
    EXPECT_THROW(processV6(), std::runtime_error);
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"dosbox.conf"}));
}

// ---- dosbox.cfg for the Windows 3.x collection ----------------------------------------------

struct V5Case {
    std::string name;
    Target type;
    bool expert;
    bool vsync;
    std::string mapper;
    // The order matters: these lines follow the game's own file, not the defaults.
    std::string sdl; // expected [sdl] lines
};
std::ostream& operator<<(std::ostream& os, const V5Case& c) { return os << c.name; }

class ConfConverterV5 : public ConfConverterTest, public ::testing::WithParamInterface<V5Case> {};

TEST_P(ConfConverterV5, ReplacesSettingLines) {
    const V5Case& c = GetParam();
    conf.useExpertMode = c.expert;
    conf.vsyncCfg = c.vsync;
    conf.mapper = c.mapper;
    conf.fullresolutionCfg = "1920x1080";
    conf.outputCfg = "openglnb";
    conf.rendererCfg = "opengles2";
    makeGame("win3game", c.type, ZUBWIN3X);
    // Two lines are near misses. One fullscreen line starts with a blank and one Output has a
    // capital letter, and both must survive, since a setting is matched from the start of the line
    // and with its exact letters.
    put({{"dosbox.conf", "[sdl]\r\noutput=opengl\r\nfullscreen=false\r\nfullresolution=original\r\n"
                         "mapperfile=game.map\r\n fullscreen=false\r\n[render]\r\naspect=false\r\n[joystick]\r\n"
                         "buttonwrap=true\r\n[gus]\r\nultradir=C:\\GUS\r\nOutput=surface\r\n[autoexec]\r\n"
                         "@echo off\r\nc:\r\nWIN.COM\r\n"}});
    converter().processV5(generator->context);
    // This conversion edits the existing text line by line. Nothing is merged from the defaults,
    // so there is no scaler or cycles here, and the lines keep their places while CR LF becomes a
    // plain line feed.
    EXPECT_EQ(readFile(dir() / "dosbox.cfg"), "[sdl]\n" + c.sdl +
                                                  " fullscreen=false\n[render]\naspect=true\n[joystick]\n"
                                                  "buttonwrap=false\n[gus]\nultradir=C:\\ULTRASND\nOutput=surface\n"
                                                  "[autoexec]\n");
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "c:\nWIN.COM\n");
    EXPECT_EQ(listTree(dir()), (std::vector<std::string>{"dosbox.bat", "dosbox.cfg"}));
    EXPECT_EQ(messages(), (std::vector<std::string>{"  create dosbox.bat"}));
}

// Renderer and vsync are inserted directly after the output line. On RetroBat the output and
// fullresolution lines keep the game's values, but the two additions still follow.
INSTANTIATE_TEST_SUITE_P(
    ConfConverter, ConfConverterV5,
    ::testing::Values(
        V5Case{"ExpertOffMapperMap", Target::batocera, false, true, "mapper.map",
               "output=texture\nrenderer=auto\nvsync=true\nfullscreen=true\nfullresolution=desktop\n"
               "mapperfile=mapper.map\n"},
        V5Case{"ExpertOnOtherMapper", Target::batocera, true, false, "None",
               "output=openglnb\nrenderer=opengles2\nvsync=false\nfullscreen=true\nfullresolution=1920x1080\n"
               "mapperfile=game.map\n"},
        V5Case{"RetrobatKeepsDisplayButAddsRendererAndVsync", Target::retrobat, true, true, "mapper.map",
               "output=opengl\nrenderer=opengles2\nvsync=true\nfullscreen=true\nfullresolution=original\n"
               "mapperfile=mapper.map\n"}),
    ::testing::PrintToStringParamName());

TEST_F(ConfConverterTest, ConfigurationWithoutAutoexecGivesEmptyLaunchFile) {
    makeGame("Hocus");
    // No autoexec section at all, which is different from one whose lines are all dropped.
    put({{"dosbox.conf", "[sdl]\nfullscreen=false\n"}});
    processV6();
    // The defaults fill in every setting the game left out, but no autoexec heading is invented.
    EXPECT_EQ(readFile(dir() / "dosbox.cfg"),
              "[sdl]\nfullscreen=true\nfullresolution=desktop\noutput=texture\nmapperfile=mapper-0.74.map\n"
              "renderer=auto\nvsync=false\n[render]\naspect=true\nscaler=normal2x\n[cpu]\ncycles=auto\n"
              "[joystick]\nbuttonwrap=false\n[gus]\ngus=false\nultradir=C:\\ULTRASND\n");
    // The launch file is still created, just empty.
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "");

    // From here dir() is the folder of the second game, so the checks above are not affected.
    makeGame("win3game", Target::batocera, ZUBWIN3X);
    put({{"dosbox.conf", "[sdl]\nfullscreen=false\n"}});
    converter().processV5(generator->context);
    // Only the line that was present is changed. Renderer and vsync are missing too, because there
    // is no output line for them to follow.
    EXPECT_EQ(readFile(dir() / "dosbox.cfg"), "[sdl]\nfullscreen=true\n");
    EXPECT_EQ(readFile(dir() / "dosbox.bat"), "");
    // The source configuration is removed even when it held nothing to launch.
    EXPECT_FALSE(fs::exists(dir() / "dosbox.conf"));
}

} // namespace
