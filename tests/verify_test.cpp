/*
 * Checks the launch path check and the recognition of finished conversions against small output
 * folders written by hand. The fixture builds a Batocera output with three games, and a test
 * either damages it or deletes it and writes the layout of another target. checkLaunchPaths then
 * walks the folder, and describeLaunchCheck turns its result into the report lines that are
 * compared, broken references first and a summary last. The comparisons are exact, so an
 * additional report fails a test just as a missing one does. The parameterised suites keep the
 * change to the folder and the expected lines together in one case.
 */
#include "run/verify.h"

#include "dosbox/confconverter.h"
#include "targets/target.h"

#include "testsupport.h"

#include <functional>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

// A Batocera output made by hand: a CD game with its cue sheet, a folder mount, a boot disk, a
// DOSBox Pure zip, and their gamelist.
class VerifyTest : public zubtest::TempDirTest {
protected:
    // The base SetUp has to run first, because the paths below start from tmp. Nothing creates the
    // folders explicitly; writeFile makes the missing parents.
    void SetUp() override {
        TempDirTest::SetUp();
        output = tmp / "output";
        // Several harmless oddities are mixed in: "-u d" unmounts and names no file, the mount
        // line has a blank after its closing quote, and d:\GAME.EXE would lie inside the CD image,
        // where no file of the output folder can match it. None of them may be reported.
        writeFile(output / "cdgame.pc" / "dosbox.bat",
                  "imgmount -u d\nimgmount d .\\cd\\game.cue -t cdrom\nmount e \"/userdata/roms/dos/cdgame.pc/data\" \n"
                  "c:\nd:\\GAME.EXE\n");
        writeFile(output / "cdgame.pc" / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
        writeFile(output / "cdgame.pc" / "cd" / "game.cue", "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
        writeFile(output / "cdgame.pc" / "cd" / "game.bin", "data");
        writeFile(output / "cdgame.pc" / "data" / "SAVE.DAT", "save");
        // This game lies one level deeper, in a genre folder, so the search for games has to
        // descend. Its boot path is relative to the game folder and not to the output folder.
        writeFile(output / "Puzzle" / "bootme.pc" / "dosbox.bat", "boot \".\\bootdisk\\BootMe.img\"\n");
        writeFile(output / "Puzzle" / "bootme.pc" / "dosbox.cfg", "[cpu]\ncycles=fixed 1000\n[autoexec]\n");
        writeFile(output / "Puzzle" / "bootme.pc" / "bootdisk" / "BootMe.img", "disk");
        // Inside the zip the paths start at its root: .\cd\x.cue is the entry cd/x.cue, whose FILE
        // line in turn leads to cd/x.bin. The subst line comes first and must not disturb this.
        writeZip(output / "pure.zip", {{"dosbox.conf", "[cpu]\ncycles=max\n[autoexec]\nsubst d c:\\cd\nimgmount e .\\cd\\x.cue\n"},
                                       {"cd/x.cue", "FILE \"x.bin\" BINARY\n"},
                                       {"cd/x.bin", "x"},
                                       {"GAME.EXE", "MZ"}});
        writeFile(output / "downloaded_images" / "cdgame.png", "png");
        writeFile(output / "manuals" / "cdgame.pdf", "pdf");
        // The second game has an empty image element and the third has none. Both mean that there
        // is no picture, and neither may be reported as a broken path.
        writeFile(output / "gamelist.xml",
                  "<?xml version=\"1.0\"?>\n<gameList>\n"
                  "  <game><path>./cdgame.pc</path><name>CD</name><image>./downloaded_images/cdgame.png</image>"
                  "<manual>./manuals/cdgame.pdf</manual></game>\n"
                  "  <game><path>./Puzzle/bootme.pc</path><name>Boot</name><image></image></game>\n"
                  "  <game><path>./pure.zip</path><name>Pure</name></game>\n</gameList>\n");
    }

    // Runs the check on the folder as it is at the time of the call, so a test can call it, damage
    // the output and call it again.
    std::vector<std::string> reported(Target type = Target::batocera) {
        return describeLaunchCheck(checkLaunchPaths(output, type));
    }

    // Root of the checked folder. It lies below tmp with room beside it, which the symbolic link
    // tests use for files outside the output.
    fs::path output;
};

// The baseline for the suites that damage this output: if it fails, their single expected line
// fails too. The count of 3 covers the two game folders and the zip.
TEST_F(VerifyTest, ACompleteOutputHasNoBrokenPath) {
    const LaunchCheck check = checkLaunchPaths(output, Target::batocera);
    EXPECT_EQ(describeLaunchCheck(check), (std::vector<std::string>{"All launch paths of 3 games present"}));
}

// One way to damage the fixture's output, with the report it must cause.
struct BreakCase {
    // Also becomes part of the test's name, so it has to be unique within its suite and made of
    // letters and digits.
    std::string label;
    std::function<void(const fs::path& output)> breakIt;
    std::string line; // the report line expected before the summary
};
// googletest prints a failing test's parameter through this operator. Without it the case would
// show up as a dump of its bytes.
std::ostream& operator<<(std::ostream& os, const BreakCase& c) { return os << c.label; }

// The fixture already derives from googletest's Test class, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base.
class VerifyBroken : public VerifyTest, public ::testing::WithParamInterface<BreakCase> {};

// The damage must show up exactly once and must not change the number of games: a game with a
// broken path still counts among the 3.
TEST_P(VerifyBroken, ReportsTheOneBrokenReference) {
    GetParam().breakIt(output);
    EXPECT_EQ(reported(), (std::vector<std::string>{GetParam().line, "1 broken launch path(s) in 3 games"}));
}

// A line reads as the file holding the reference, the reference as written there, and what is
// wrong with the place it leads to. For example, "game.cue: track.bin: cdgame.pc/cd/track.bin does
// not exist" shows that a FILE line is resolved from the cue sheet's own folder. In a zip an
// exclamation mark parts the archive from the entry. The letter case cases need a file system that
// tells "game.cue" from "GAME.CUE".
INSTANTIATE_TEST_SUITE_P(
    Breaks, VerifyBroken,
    ::testing::Values(
        BreakCase{"ImageRenamed",
                  [](const fs::path& o) { fs::rename(o / "cdgame.pc/cd/game.cue", o / "cdgame.pc/cd/GAME.CUE"); },
                  "cdgame.pc/dosbox.bat: .\\cd\\game.cue: cdgame.pc/cd/game.cue exists only as cdgame.pc/cd/GAME.CUE"},
        BreakCase{"CueFileLinePointsNowhere",
                  [](const fs::path& o) { writeFile(o / "cdgame.pc/cd/game.cue", "FILE \"track.bin\" BINARY\n"); },
                  "cdgame.pc/cd/game.cue: track.bin: cdgame.pc/cd/track.bin does not exist"},
        BreakCase{"MountedFolderMissing", [](const fs::path& o) { fs::remove_all(o / "cdgame.pc/data"); },
                  "cdgame.pc/dosbox.bat: /userdata/roms/dos/cdgame.pc/data: cdgame.pc/data does not exist"},
        BreakCase{"MountOutsideThePrefix",
                  [](const fs::path& o) { writeFile(o / "Puzzle/bootme.pc/dosbox.bat", "mount d \"/etc\"\n"); },
                  "Puzzle/bootme.pc/dosbox.bat: /etc: lies outside the mount prefix /userdata/roms/dos of the output "
                  "folder"},
        BreakCase{"BootDiskLeavesTheOutputFolder",
                  [](const fs::path& o) {
                      // The game folder lies two levels below the output folder, so the first two
                      // ".." reach the output folder and the third already leaves it. The report
                      // quotes the path as written and gives no resolved place.
                      writeFile(o / "Puzzle/bootme.pc/dosbox.bat", "boot \"..\\..\\..\\..\\etc\\passwd\"\n");
                  },
                  "Puzzle/bootme.pc/dosbox.bat: ..\\..\\..\\..\\etc\\passwd: leads outside the output folder"},
        BreakCase{"GamelistPathToNothing", [](const fs::path& o) { fs::remove(o / "manuals/cdgame.pdf"); },
                  "gamelist.xml: ./manuals/cdgame.pdf: manuals/cdgame.pdf does not exist"},
        BreakCase{"PureZipWithoutDosboxConf",
                  [](const fs::path& o) { writeZip(o / "pure.zip", {{"GAME.EXE", "MZ"}}); },
                  "pure.zip: dosbox.conf: the DOSBox Pure zip holds no dosbox.conf"},
        BreakCase{"PureZipImageMissing",
                  [](const fs::path& o) {
                      // The zip still has a "cd" folder, held up by the readme, so only the image
                      // is missing and not the folder that the subst line names.
                      writeZip(o / "pure.zip", {{"dosbox.conf", "[autoexec]\nsubst d c:\\cd\nimgmount e .\\cd\\x.cue\n"},
                                                {"cd/readme.txt", "x"}});
                  },
                  "pure.zip!dosbox.conf: .\\cd\\x.cue: pure.zip!cd/x.cue is not in the zip"}),
    [](const auto& info) { return info.param.label; });

// A game folder, genre folder, picture, manual or zip of the output folder that is a symbolic link
// leading out of it (wherever it lands, there or not) is reported as leaving the output folder; a
// link that stays inside is followed as any path.
struct LinkCase {
    // Doubles as the last part of the test's name, like the labels of the other case types.
    std::string label;
    // Gets the output folder and an existing, empty folder beside it, which stands for any place
    // outside the output.
    std::function<void(const fs::path& output, const fs::path& elsewhere)> link;
    // Empty means that the links are harmless and the complete output's summary is expected.
    std::vector<std::string> lines; // before the summary; <out> is where "elsewhere" resolves
};
// Shows the label in place of raw bytes when a case fails.
std::ostream& operator<<(std::ostream& os, const LinkCase& c) { return os << c.label; }

class VerifyLinkedOut : public VerifyTest, public ::testing::WithParamInterface<LinkCase> {};

// Moves an entry of the output folder to `to` and leaves a link to it in its place.
void moveOut(const fs::path& from, const fs::path& to) {
    // The rename has to come first: a symbolic link cannot be created under a name that is still
    // taken.
    fs::rename(from, to);
    fs::create_symlink(to, from);
}

// Builds the expected report from the case. The game count stays 3 even when a game or its genre
// folder is the link, so a game behind such a link is still found and counted, though reported.
TEST_P(VerifyLinkedOut, IsReportedAsLeavingTheOutputFolder) {
    const LinkCase& c = GetParam();
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directories(elsewhere);
    c.link(output, elsewhere);
    std::vector<std::string> expected;
    for (std::string line : c.lines) {
        // 5 is the length of "<out>". The search starts over after each replacement and ends
        // because the inserted path does not contain the marker. canonical is needed because the
        // report names the resolved target, and the temporary folder may itself lie behind a link.
        for (size_t at = line.find("<out>"); at != std::string::npos; at = line.find("<out>"))
            line.replace(at, 5, fs::canonical(elsewhere).string());
        expected.push_back(line);
    }
    // Each case line is one broken reference, so the number in the summary follows from the list:
    // two lines give "2 broken launch path(s) in 3 games".
    expected.push_back(c.lines.empty() ? "All launch paths of 3 games present"
                                       : std::to_string(c.lines.size()) + " broken launch path(s) in 3 games");
    EXPECT_EQ(reported(), expected);
}

// A reference whose last part is the link "is a symbolic link", while one with the link further up
// "lies behind" it, and the text then names the link and its target. A linked game is reported
// twice, once for itself and once for its gamelist entry, but the paths in its dosbox.bat add no
// further lines.
INSTANTIATE_TEST_SUITE_P(
    Links, VerifyLinkedOut,
    ::testing::Values(
        LinkCase{"PictureLinkedOut",
                 [](const fs::path& o, const fs::path& e) {
                     // The picture still exists at the new place, so a plain existence check would
                     // find nothing wrong here.
                     moveOut(o / "downloaded_images/cdgame.png", e / "cdgame.png");
                 },
                 {"gamelist.xml: ./downloaded_images/cdgame.png: downloaded_images/cdgame.png is a symbolic link "
                  "leading outside the output folder, to <out>/cdgame.png"}},
        LinkCase{"PictureLinkedOutToNothing",
                 [](const fs::path& o, const fs::path& e) {
                     // The link is relative and so counts from downloaded_images: the first ".."
                     // is the output folder, the second is tmp. Its target was never created, and
                     // the report must still say that it leads outside and not merely that it is
                     // missing.
                     fs::remove(o / "downloaded_images/cdgame.png");
                     fs::create_symlink("../../elsewhere/gone.png", o / "downloaded_images/cdgame.png");
                     (void)e;
                 },
                 {"gamelist.xml: ./downloaded_images/cdgame.png: downloaded_images/cdgame.png is a symbolic link "
                  "leading outside the output folder, to <out>/gone.png"}},
        LinkCase{"ManualsFolderLinkedOut",
                 [](const fs::path& o, const fs::path& e) { moveOut(o / "manuals", e / "manuals"); },
                 {"gamelist.xml: ./manuals/cdgame.pdf: manuals/cdgame.pdf lies behind the symbolic link manuals, "
                  "which leads outside the output folder, to <out>/manuals"}},
        LinkCase{"GameFolderLinkedOut",
                 [](const fs::path& o, const fs::path& e) { moveOut(o / "cdgame.pc", e / "cdgame.pc"); },
                 {"cdgame.pc: cdgame.pc: cdgame.pc is a symbolic link leading outside the output folder, to "
                  "<out>/cdgame.pc",
                  "gamelist.xml: ./cdgame.pc: cdgame.pc is a symbolic link leading outside the output folder, to "
                  "<out>/cdgame.pc"}},
        LinkCase{"GenreFolderLinkedOut",
                 [](const fs::path& o, const fs::path& e) { moveOut(o / "Puzzle", e / "Puzzle"); },
                 {"Puzzle/bootme.pc: Puzzle/bootme.pc: Puzzle/bootme.pc lies behind the symbolic link Puzzle, which "
                  "leads outside the output folder, to <out>/Puzzle",
                  "gamelist.xml: ./Puzzle/bootme.pc: Puzzle/bootme.pc lies behind the symbolic link Puzzle, which "
                  "leads outside the output folder, to <out>/Puzzle"}},
        LinkCase{"PureZipLinkedOut",
                 [](const fs::path& o, const fs::path& e) { moveOut(o / "pure.zip", e / "pure.zip"); },
                 {"pure.zip: pure.zip: pure.zip is a symbolic link leading outside the output folder, to <out>/pure.zip",
                  "gamelist.xml: ./pure.zip: pure.zip is a symbolic link leading outside the output folder, to "
                  "<out>/pure.zip"}},
        LinkCase{"LinksInsideAreFollowed",
                 [](const fs::path& o, const fs::path&) {
                     // Both links have relative targets in their own folder. The game's real
                     // folder gets a name that does not end in ".pc", and the summary must still
                     // say 3 games: it is found through the link and not counted a second time
                     // under its stored name.
                     fs::rename(o / "manuals/cdgame.pdf", o / "manuals/real.pdf");
                     fs::create_symlink("real.pdf", o / "manuals/cdgame.pdf");
                     fs::rename(o / "cdgame.pc", o / "stored.pc.d");
                     fs::create_symlink("stored.pc.d", o / "cdgame.pc");
                 },
                 {}}),
    [](const auto& info) { return info.param.label; });

// Retropie and Emuelec name the game folder in the "mount c" line of their configuration.
TEST_F(VerifyTest, ConfigurationsMountTheirGameFolder) {
    // Clears the Batocera output of the fixture, whose games would otherwise be checked along with
    // the ones written here.
    fs::remove_all(output);
    writeFile(output / "hello.pc" / "cd" / "hello.iso", "iso");
    // The target's ROM folder /home/pi/RetroPie/roms/pc stands for the output folder, so the mount
    // makes hello.pc drive C. After "c:" the path .\cd\gone.iso therefore means
    // hello.pc/cd/gone.iso, although the configuration itself lies outside that folder.
    writeFile(output / "Hello (1991).conf",
              "[sdl]\nfullscreen=true\n[autoexec]\nmount c /home/pi/RetroPie/roms/pc/hello.pc\nc:\n"
              "imgmount d .\\cd\\hello.iso -t cdrom\nimgmount e .\\cd\\gone.iso -t cdrom\n");
    EXPECT_EQ(reported(Target::retropie),
              (std::vector<std::string>{"Hello (1991).conf: .\\cd\\gone.iso: hello.pc/cd/gone.iso does not exist",
                                        "1 broken launch path(s) in 1 games"}));

    fs::remove_all(output);
    // This target splits a game in two: the launch configuration goes to "pc" and the files to
    // "pcdata". /storage/roms stands for the output folder, and .\cd\hello.iso is looked up in
    // pcdata/hello, the mounted folder.
    writeFile(output / "pcdata" / "hello" / "cd" / "hello.iso", "iso");
    writeFile(output / "pc" / "hello.pc" / "dosbox-SDL2.conf",
              "[autoexec]\nmount c /storage/roms/pcdata/hello\nc:\nimgmount d .\\cd\\hello.iso -t cdrom\n");
    // The gamelist lies in "pc", so ./hello.pc is resolved from there and not from the output
    // folder.
    writeFile(output / "pc" / "gamelist.xml", "<gameList><game><path>./hello.pc</path></game></gameList>");
    EXPECT_EQ(reported(Target::emuelec), (std::vector<std::string>{"All launch paths of 1 games present"}));
}

// Retrobat writes its mount targets with backslashes, its prefix doubled ones.
TEST_F(VerifyTest, RetrobatMountsWithBackslashes) {
    fs::remove_all(output);
    writeFile(output / "abuse.pc" / "cd" / "ABUSE.DAT", "data");
    writeFile(output / "abuse.pc" / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
    // After C++ unescaping the batch reads ..\\..\\roms\\dos\abuse.pc\cd, with doubled backslashes
    // in the prefix and single ones after it. The prefix stands for the output folder. The two
    // lines differ only in the case of the last folder, so the first must pass and the second must
    // be reported.
    writeFile(output / "abuse.pc" / "dosbox.bat",
              "mount d \"..\\\\..\\\\roms\\\\dos\\abuse.pc\\cd\" -t cdrom\n"
              "mount e \"..\\\\..\\\\roms\\\\dos\\abuse.pc\\CD\" -t cdrom\n");
    EXPECT_EQ(reported(Target::retrobat),
              (std::vector<std::string>{
                  "abuse.pc/dosbox.bat: ..\\\\..\\\\roms\\\\dos\\abuse.pc\\CD: abuse.pc/CD exists only as abuse.pc/cd",
                  "1 broken launch path(s) in 1 games"}));
}

// MiSTer: the TDL index against "files", and the start batch's image and folder paths.
TEST_F(VerifyTest, MisterIndexAndStartBatches) {
    // The layout below replaces the fixture's: an index and game zips under TDL_VHD, and disk
    // images under ao486.
    fs::remove_all(output);
    // Two entries: "(MANUALL.ZIP" and "QUEST.ZIP".
    std::string index("\x02\x00", 2);
    // An entry is two bytes with its number, 0 or 1 here, and a name filled up with NULs to 12
    // bytes. "(MANUALL.ZIP" has exactly 12 characters and gets none, "QUEST.ZIP" has 9 and gets
    // three. The number is read off the index length, which is 2 only before the first entry, so
    // this loop fits no more than two names.
    for (const std::string name : {"(MANUALL.ZIP", "QUEST.ZIP"}) {
        index += std::string(1, static_cast<char>(index.size() == 2 ? 0 : 1)) + std::string(1, '\0');
        index += name + std::string(12 - name.size(), '\0');
    }
    writeFile(output / "TDL_VHD" / "FILES.IDX", index);
    // This zip is in the index and has to exist, but it is not counted as a game: the summaries
    // below say 1.
    writeZip(output / "TDL_VHD" / "files" / "(MANUALL.ZIP", {{"readme.txt", "x"}});
    // The image path counts from the ao486 folder. "subst d: /d" only releases the drive letter
    // and names no folder to look for. quest\cd is met by the entry "CD/" in the zip, so letter
    // case does not matter there.
    writeZip(output / "TDL_VHD" / "files" / "QUEST.ZIP",
             {{"1_Start.bat", "imgset fdd0 \"/floppy/quest/floppyq.ima\"\r\nsubst d: /d\r\nsubst d: quest\\cd\r\n"},
              {"CD/", ""}});
    writeFile(output / "ao486" / "floppy" / "quest" / "floppyq.ima", "ima");
    // A MiSTer card's own gamelist beside the TDL tree is not one of ours.
    writeFile(output / "gamelist.xml", "<gameList><game><path>./NES/mario.nes</path></game></gameList>");
    EXPECT_EQ(reported(Target::mister), (std::vector<std::string>{"All launch paths of 1 games present"}));

    // Breaks one reference of each sort: a disk image named by a batch file in a zip, and a zip
    // named by the index. The index is reported first, although its file is removed second.
    fs::remove(output / "ao486" / "floppy" / "quest" / "floppyq.ima");
    fs::remove(output / "TDL_VHD" / "files" / "(MANUALL.ZIP");
    EXPECT_EQ(reported(Target::mister),
              (std::vector<std::string>{
                  "TDL_VHD/FILES.IDX: (MANUALL.ZIP: TDL_VHD/files/(MANUALL.ZIP does not exist",
                  "TDL_VHD/files/QUEST.ZIP!1_Start.bat: /floppy/quest/floppyq.ima: ao486/floppy/quest/floppyq.ima does "
                  "not exist",
                  "2 broken launch path(s) in 1 games"}));
}

// The other collections write the same files for MiSTer as for any target: a gamelist, no TDL tree.
TEST_F(VerifyTest, ACollectionOutputForMisterIsCheckedThroughItsGamelist) {
    // With no TDL_VHD folder, the same target is checked through the gamelist. The count of 2
    // includes the entry whose file is gone.
    fs::remove_all(output);
    writeFile(output / "Star Hopper.d64", "image");
    writeFile(output / "gamelist.xml", "<gameList><game><path>./Star Hopper.d64</path></game>"
                                       "<game><path>./Gone.d64</path></game></gameList>");
    EXPECT_EQ(reported(Target::mister), (std::vector<std::string>{"gamelist.xml: ./Gone.d64: Gone.d64 does not exist",
                                                          "1 broken launch path(s) in 2 games"}));
}

// DOS games for OpenDingux get no gamelist: a gamelist there is the user's and is not checked.
TEST_F(VerifyTest, TheUsersGamelistBesideOpenDinguxGamesIsNotChecked) {
    // Gone.sfc does not exist, so the expected clean summary proves that the gamelist was not read
    // for this target.
    fs::remove_all(output);
    writeFile(output / "hello.pc" / "dosbox.bat", "c:\nHELLO.EXE\n");
    writeFile(output / "hello.pc" / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
    writeFile(output / "gamelist.xml", "<gameList><game><path>./Gone.sfc</path></game></gameList>");
    EXPECT_EQ(reported(Target::esoteric), (std::vector<std::string>{"All launch paths of 1 games present"}));
}

// Each target starts a game through files of its own: Batocera, Retrobat, Recalbox and OpenDingux
// through dosbox.bat and dosbox.cfg in the game folder, Retropie through the configuration beside
// the game folder, Emuelec through dosbox-SDL2.conf in "pc" that mounts the game's data folder in
// "pcdata". A game whose launch file is gone is reported against the game.
using Lines = std::vector<std::string>;

// A complete output of one game, the damage done to it, and the report this must cause.
struct LaunchFileCase {
    std::string label;
    Target target;
    // Paths relative to the output folder, with the content of each file. They have to form an
    // output without any broken path, because the test checks that first.
    std::vector<std::pair<std::string, std::string>> files; // the complete output of one game
    std::function<void(const fs::path& output)> breakIt;
    Lines lines; // the report lines expected before the summary
    // Runs parallel to the lines: same length, same order. A game appears twice if two of its
    // references are broken.
    Lines units; // the game each of them belongs to
};
std::ostream& operator<<(std::ostream& os, const LaunchFileCase& c) { return os << c.label; }

class VerifyLaunchFiles : public VerifyTest, public ::testing::WithParamInterface<LaunchFileCase> {};

// The undamaged files are checked first, so that what is reported afterwards can only come from
// the damage. The check is then run directly and not through reported(), since the unit of a
// broken reference does not have to be visible in its line.
TEST_P(VerifyLaunchFiles, AGameWithoutItsLaunchFileIsReported) {
    const LaunchFileCase& c = GetParam();
    fs::remove_all(output);
    for (const auto& [path, content] : c.files) writeFile(output / path, content);
    EXPECT_EQ(reported(c.target), (std::vector<std::string>{"All launch paths of 1 games present"}));

    c.breakIt(output);
    const LaunchCheck check = checkLaunchPaths(output, c.target);
    Lines expected = c.lines;
    expected.push_back(std::to_string(c.lines.size()) + " broken launch path(s) in 1 games");
    EXPECT_EQ(describeLaunchCheck(check), expected);
    Lines units;
    // The unit can differ from the start of the line: for a missing Emuelec data folder the line
    // starts with pc/hello.pc/dosbox-SDL2.conf, but the unit is pc/hello.pc.
    for (const BrokenReference& broken : check.broken) units.push_back(broken.unit);
    EXPECT_EQ(units, c.units);
}

// The files of a game that is started from its own folder. The folder may include a genre, as in
// "Puzzle/hello.pc".
std::vector<std::pair<std::string, std::string>> folderGame(const std::string& folder) {
    return {{folder + "/dosbox.bat", "c:\nHELLO.COM\n"},
            {folder + "/dosbox.cfg", "[cpu]\ncycles=auto\n[autoexec]\n"},
            {folder + "/HELLO.COM", "\xC3"}};
}

// The configuration is named after the title and the folder is "hello.pc", so nothing but the
// mount line ties the two together. This is what the cases that change that line rely on.
const std::vector<std::pair<std::string, std::string>> retropieGame = {
    {"Puzzle/Hello World (1991).conf", "[cpu]\ncycles=auto\n[autoexec]\nmount c /home/pi/RetroPie/roms/pc/Puzzle/hello.pc\n"
                                       "c:\nHELLO.COM\n"},
    {"Puzzle/hello.pc/HELLO.COM", "\xC3"},
    {"Puzzle/hello.pc/Hello World (1991).txt", "Hello"}};

// The empty batch file beside the configuration is part of the layout but does not replace it:
// with dosbox-SDL2.conf gone, the game is reported.
const std::vector<std::pair<std::string, std::string>> emuelecGame = {
    {"pc/hello.pc/dosbox-SDL2.conf", "[cpu]\ncycles=auto\n[autoexec]\nmount c /storage/roms/pcdata/hello\nc:\nHELLO.COM\n"},
    {"pc/hello.pc/Hello World (1991).bat", ""},
    {"pcdata/hello/HELLO.COM", "\xC3"}};

// The launch files are expected under their exact names: a batch found only as DOSBOX.BAT counts
// as broken. Where a configuration is missing for Retropie, there is no fixed name to report, so
// the line says that nothing mounts the folder. For Emuelec the name is fixed and the missing file
// is named.
INSTANTIATE_TEST_SUITE_P(
    Targets, VerifyLaunchFiles,
    ::testing::Values(
        LaunchFileCase{"BatoceraBatchDeleted", Target::batocera, folderGame("hello.pc"),
                       [](const fs::path& o) { fs::remove(o / "hello.pc/dosbox.bat"); },
                       Lines{"hello.pc: dosbox.bat: the game's launch file hello.pc/dosbox.bat does not exist"},
                       Lines{"hello.pc"}},
        LaunchFileCase{"RetrobatConfigurationDeleted", Target::retrobat, folderGame("Puzzle/hello.pc"),
                       [](const fs::path& o) { fs::remove(o / "Puzzle/hello.pc/dosbox.cfg"); },
                       Lines{"Puzzle/hello.pc: dosbox.cfg: the game's launch file Puzzle/hello.pc/dosbox.cfg does not exist"},
                       Lines{"Puzzle/hello.pc"}},
        LaunchFileCase{"RecalboxBatchInOtherLetterCase", Target::recalbox, folderGame("hello.pc"),
                       [](const fs::path& o) { fs::rename(o / "hello.pc/dosbox.bat", o / "hello.pc/DOSBOX.BAT"); },
                       Lines{"hello.pc: dosbox.bat: the game's launch file hello.pc/dosbox.bat exists only as "
                        "hello.pc/DOSBOX.BAT"},
                       Lines{"hello.pc"}},
        LaunchFileCase{"RecalboxConfigurationIsAFolder", Target::recalbox, folderGame("hello.pc"),
                       [](const fs::path& o) {
                           // The file has to go first, since a folder cannot be created over it.
                           // The name then exists, so this case fails if the check asks only for
                           // existence and not for a regular file.
                           fs::remove(o / "hello.pc/dosbox.cfg");
                           fs::create_directories(o / "hello.pc/dosbox.cfg");
                       },
                       Lines{"hello.pc: dosbox.cfg: the game's launch file hello.pc/dosbox.cfg is not a file"},
                       Lines{"hello.pc"}},
        LaunchFileCase{"BatoceraBothLaunchFilesDeleted", Target::batocera, folderGame("hello.pc"),
                       [](const fs::path& o) {
                           // The two files are checked independently: the first one missing does
                           // not hide the second. The batch file is reported before the
                           // configuration.
                           fs::remove(o / "hello.pc/dosbox.bat");
                           fs::remove(o / "hello.pc/dosbox.cfg");
                       },
                       Lines{"hello.pc: dosbox.bat: the game's launch file hello.pc/dosbox.bat does not exist",
                        "hello.pc: dosbox.cfg: the game's launch file hello.pc/dosbox.cfg does not exist"},
                       Lines{"hello.pc", "hello.pc"}},
        LaunchFileCase{"EsotericConfigurationDeleted", Target::esoteric, folderGame("hello.pc"),
                       [](const fs::path& o) { fs::remove(o / "hello.pc/dosbox.cfg"); },
                       Lines{"hello.pc: dosbox.cfg: the game's launch file hello.pc/dosbox.cfg does not exist"},
                       Lines{"hello.pc"}},
        LaunchFileCase{"SimpleMenuBatchDeleted", Target::simplemenu, folderGame("Puzzle/hello.pc"),
                       [](const fs::path& o) { fs::remove(o / "Puzzle/hello.pc/dosbox.bat"); },
                       Lines{"Puzzle/hello.pc: dosbox.bat: the game's launch file Puzzle/hello.pc/dosbox.bat does not exist"},
                       Lines{"Puzzle/hello.pc"}},
        LaunchFileCase{"RetropieConfigurationDeleted", Target::retropie, retropieGame,
                       [](const fs::path& o) { fs::remove(o / "Puzzle/Hello World (1991).conf"); },
                       Lines{"Puzzle/hello.pc: Puzzle/hello.pc: no configuration beside the game folder mounts it"},
                       Lines{"Puzzle/hello.pc"}},
        LaunchFileCase{"RetropieConfigurationMountsAnotherFolder", Target::retropie, retropieGame,
                       [](const fs::path& o) {
                           // The other folder is really created, so the mount line itself is
                           // sound. What remains is that nothing mounts hello.pc any more.
                           fs::create_directories(o / "Puzzle/other");
                           writeFile(o / "Puzzle/Hello World (1991).conf",
                                     "[autoexec]\nmount c /home/pi/RetroPie/roms/pc/Puzzle/other\nc:\nHELLO.COM\n");
                       },
                       Lines{"Puzzle/hello.pc: Puzzle/hello.pc: no configuration beside the game folder mounts it"},
                       Lines{"Puzzle/hello.pc"}},
        LaunchFileCase{"RetropieConfigurationWithoutMount", Target::retropie, retropieGame,
                       [](const fs::path& o) {
                           // One change gives two reports with different units. A configuration
                           // without a mount cannot be assigned to a game and stands for itself,
                           // while hello.pc is left with nothing that mounts it.
                           writeFile(o / "Puzzle/Hello World (1991).conf", "[autoexec]\nc:\nHELLO.COM\n");
                       },
                       Lines{"Puzzle/Hello World (1991).conf: mount c: the configuration mounts no game folder as drive C",
                        "Puzzle/hello.pc: Puzzle/hello.pc: no configuration beside the game folder mounts it"},
                       Lines{"Puzzle/Hello World (1991).conf", "Puzzle/hello.pc"}},
        LaunchFileCase{"EmuelecConfigurationDeleted", Target::emuelec, emuelecGame,
                       [](const fs::path& o) { fs::remove(o / "pc/hello.pc/dosbox-SDL2.conf"); },
                       Lines{"pc/hello.pc: dosbox-SDL2.conf: the game's launch file pc/hello.pc/dosbox-SDL2.conf does not "
                        "exist"},
                       Lines{"pc/hello.pc"}},
        LaunchFileCase{"EmuelecDataFolderDeleted", Target::emuelec, emuelecGame,
                       [](const fs::path& o) { fs::remove_all(o / "pcdata/hello"); },
                       Lines{"pc/hello.pc/dosbox-SDL2.conf: /storage/roms/pcdata/hello: pcdata/hello does not exist"},
                       Lines{"pc/hello.pc"}},
        LaunchFileCase{"EmuelecConfigurationWithoutMount", Target::emuelec, emuelecGame,
                       [](const fs::path& o) {
                           // Only one report here, unlike for Retropie: the configuration lies in
                           // the game's own folder, so the game it belongs to is known without the
                           // mount.
                           writeFile(o / "pc/hello.pc/dosbox-SDL2.conf", "[autoexec]\nc:\nHELLO.COM\n");
                       },
                       Lines{"pc/hello.pc/dosbox-SDL2.conf: mount c: the configuration mounts no game data folder as drive C"},
                       Lines{"pc/hello.pc"}}),
    [](const auto& info) { return info.param.label; });

// The batch files a game's launch lines call, and those they call, are checked as DOSBox runs them:
// with the drives the lines before have mounted, found whatever the letter case of their names.
struct CalledBatchCase {
    // Used as the test's name, so no two cases of the suite may share it.
    std::string label;
    // Applied after the intact call chain has passed, and on the same output folder.
    std::function<void(const fs::path& output)> breakIt;
    Lines lines; // the report lines expected before the summary
};
std::ostream& operator<<(std::ostream& os, const CalledBatchCase& c) { return os << c.label; }

// Reuses the fixture for its temporary folder and the reported() helper; the games it writes are
// deleted at the start of the test.
class VerifyCalledBatch : public VerifyTest, public ::testing::WithParamInterface<CalledBatchCase> {};

// Follows a chain of calls from dosbox.bat through CD.BAT to next.bat. SETUP, Cd.BAT and "next"
// are written unlike the files on disk, in letter case or without the extension, and must still be
// found.
TEST_P(VerifyCalledBatch, ReportsWhatTheCalledBatchFilesName) {
    fs::remove_all(output);
    // The "cd SETUP" decides where Cd.BAT is searched. Image paths do not move with it:
    // .\cd\game.cue in the called file is still looked up in cdcall.pc/cd and not in
    // cdcall.pc/setup/cd.
    writeFile(output / "cdcall.pc" / "dosbox.bat", "c:\ncd SETUP\ncall Cd.BAT\nGAME.EXE\n");
    writeFile(output / "cdcall.pc" / "dosbox.cfg", "[sdl]\nfullscreen=true\n[autoexec]\n");
    // The called file mounts drive E and calls the next one, which names a path on E and calls the
    // first one back; it also keeps the collection's "mount c" line, which DOSBox ignores on the device,
    // and mounts an image its caller names, known only when it runs.
    writeFile(output / "cdcall.pc" / "setup" / "CD.BAT",
              "@echo off\r\nimgmount -u d\r\nimgmount d .\\cd\\game.cue -t cdrom\r\n"
              "mount e \"/userdata/roms/dos/cdcall.pc/saves\" \r\nmount c .\\ZubDOS\\\r\nimgmount f %1 -t iso\r\n"
              "call next\r\n");
    // e:\boot.img makes sense only with the mount made by the caller: E is cdcall.pc/saves, so the
    // file is cdcall.pc/saves/boot.img. "call cd" closes a circle, and the check has to come to an
    // end without reporting it or its paths a second time.
    writeFile(output / "cdcall.pc" / "setup" / "next.bat", "boot e:\\boot.img\r\ncall cd\r\n");
    writeFile(output / "cdcall.pc" / "cd" / "game.cue", "FILE \"game.bin\" BINARY\n");
    writeFile(output / "cdcall.pc" / "cd" / "game.bin", "data");
    writeFile(output / "cdcall.pc" / "saves" / "boot.img", "boot");
    // The intact chain must be clean first; otherwise a failure below could not be put down to the
    // damage.
    EXPECT_EQ(reported(), (Lines{"All launch paths of 1 games present"}));

    GetParam().breakIt(output);
    Lines expected = GetParam().lines;
    // The count is taken before the summary is appended, so it covers the broken references alone.
    expected.push_back(std::to_string(expected.size()) + " broken launch path(s) in 1 games");
    EXPECT_EQ(reported(), expected);
}

// A report names the batch file that holds the line, not the dosbox.bat the chain started from.
// For the boot disk the quoted reference is "\boot.img", without its drive letter. Renaming the
// mounted folder gives a single line, for the mount: the boot image on that drive is not reported
// on top of it.
INSTANTIATE_TEST_SUITE_P(
    Breaks, VerifyCalledBatch,
    ::testing::Values(
        CalledBatchCase{"ImageOfTheCalledBatch",
                        [](const fs::path& o) { fs::rename(o / "cdcall.pc/cd/game.cue", o / "cdcall.pc/cd/GAME.CUE"); },
                        {"cdcall.pc/setup/CD.BAT: .\\cd\\game.cue: cdcall.pc/cd/game.cue exists only as "
                         "cdcall.pc/cd/GAME.CUE"}},
        CalledBatchCase{"CueOfTheCalledBatch",
                        [](const fs::path& o) { fs::remove(o / "cdcall.pc/cd/game.bin"); },
                        {"cdcall.pc/cd/game.cue: game.bin: cdcall.pc/cd/game.bin does not exist"}},
        CalledBatchCase{"FolderTheCalledBatchMounts",
                        [](const fs::path& o) { fs::rename(o / "cdcall.pc/saves", o / "cdcall.pc/SAVES"); },
                        {"cdcall.pc/setup/CD.BAT: /userdata/roms/dos/cdcall.pc/saves: cdcall.pc/saves exists only as "
                         "cdcall.pc/SAVES"}},
        CalledBatchCase{"BootDiskOnTheMountedDrive",
                        [](const fs::path& o) { fs::remove(o / "cdcall.pc/saves/boot.img"); },
                        {"cdcall.pc/setup/next.bat: \\boot.img: cdcall.pc/saves/boot.img does not exist"}},
        CalledBatchCase{"ACollectionPathLeftInACalledBatch",
                        [](const fs::path& o) {
                            // Here the path below ZubDOS is the image of an imgmount line and has
                            // to be reported, whereas the "mount c .\ZubDOS\" line in the calling
                            // file is passed over. The path is quoted and contains a blank, so it
                            // must not be cut at the blank.
                            writeFile(o / "cdcall.pc/setup/next.bat",
                                      "imgmount d \".\\ZubDOS\\cdcall\\cd\\Game Disc.cue\" -t cdrom\r\n");
                        },
                        {"cdcall.pc/setup/next.bat: .\\ZubDOS\\cdcall\\cd\\Game Disc.cue: "
                         "cdcall.pc/ZubDOS/cdcall/cd/Game Disc.cue does not exist"}}),
    [](const auto& info) { return info.param.label; });

// Calls are followed as deep as the conversion follows them.
TEST_F(VerifyTest, CallsDeeperThanTheConversionFollowsAreReported) {
    fs::remove_all(output);
    writeFile(output / "deep.pc" / "dosbox.bat", "call b1\n");
    writeFile(output / "deep.pc" / "dosbox.cfg", "[autoexec]\n");
    // Writes one file more than the limit. With a limit of 3, dosbox.bat calls b1 and the files
    // run to b4, which is reached through 4 nested calls. b4 exists, so the report cannot be about
    // a missing file. It calls b5, which does not exist, and no line about b5 shows that b4 was
    // not read.
    for (int i = 1; i <= batchCallDepthLimit + 1; ++i)
        writeFile(output / "deep.pc" / ("b" + std::to_string(i) + ".bat"), "call b" + std::to_string(i + 1) + "\r\n");
    const std::string last = "b" + std::to_string(batchCallDepthLimit + 1);
    // The report belongs to the file with the call that goes too deep, the last one still
    // followed: b3 in the example with a limit of 3.
    EXPECT_EQ(reported(), (Lines{"deep.pc/b" + std::to_string(batchCallDepthLimit) + ".bat: " + last +
                                     ".bat: is reached through " + std::to_string(batchCallDepthLimit + 1) +
                                     " nested calls, more than the " + std::to_string(batchCallDepthLimit) +
                                     " that are followed: its paths are not checked",
                                 "1 broken launch path(s) in 1 games"}));
}

// What a folder holds, told by its files: the kind of conversion, and which of the targets that could
// launch it most likely made it, told by what only some of them write (DOSBox Pure zips, mount lines
// under a target's folder, pad files, menu previews, a gamelist).
struct FoundCase {
    // Names the test, so it may hold letters and digits but no blanks.
    std::string label;
    // Receives the fixture's complete Batocera output. A case that needs another folder has to
    // delete it first; one that leaves it alone tests that output.
    std::function<void(const fs::path& output)> make;
    // One list for each kind of conversion found, in the order in which they are found. The order
    // inside a list is compared too.
    std::vector<std::vector<Target>> targets; // per kind
    // Parallel to the targets: the list at an index narrows down the kind at the same index.
    std::vector<std::vector<Target>> likely;
    // Expected only where the folder holds nothing but games whose output is alike for all
    // targets; the other cases leave it at false.
    bool sameForEveryTarget = false;
};
std::ostream& operator<<(std::ostream& os, const FoundCase& c) { return os << c.label; }

class FindConversion : public VerifyTest, public ::testing::WithParamInterface<FoundCase> {};

// Splits the found kinds into two parallel lists, so that a failure shows whether the possible
// targets or the likely ones are wrong.
TEST_P(FindConversion, TellsTheTargetsApart) {
    const FoundCase& c = GetParam();
    c.make(output);
    const FoundConversion found = findConversion(output);
    std::vector<std::vector<Target>> targets, likely;
    for (const FoundKind& kind : found.kinds) {
        targets.push_back(kind.targets);
        likely.push_back(kind.likely);
    }
    EXPECT_EQ(targets, c.targets);
    EXPECT_EQ(likely, c.likely);
    EXPECT_EQ(found.sameForEveryTarget, c.sameForEveryTarget);
    EXPECT_FALSE(found.collection);
}

// The targets that start a game through dosbox.bat and dosbox.cfg in its folder. Those two files
// alone cannot tell them apart, so the cases expect the whole list as possible targets.
const std::vector<Target> folderTargets = {Target::batocera, Target::recalbox, Target::retrobat, Target::simplemenu,
                                           Target::esoteric};
// The likely targets when a gamelist lists the game folder. The rest of the folder targets,
// SimpleMenu and Esoteric, are what remains likely when there is none.
const std::vector<Target> gamelistTargets = {Target::batocera, Target::recalbox, Target::retrobat};

// Clues narrow down the likely targets and leave the possible ones as they are. A mount prefix
// outweighs the gamelist: the fixture's output has one, yet only Batocera is likely. When a MiSTer
// tree lies beside game folders, two kinds are found, each with its own likely target, and an
// index file without entries is enough for the first.
INSTANTIATE_TEST_SUITE_P(
    Folders, FindConversion,
    ::testing::Values(
        // The hand-made output: a mount line under Batocera's folder.
        FoundCase{"BatoceraByItsMountLine", [](const fs::path&) {}, {folderTargets}, {{Target::batocera}}},
        FoundCase{"RetrobatByItsMountLine",
                  [](const fs::path& o) {
                      // The batch file from folderGame is overwritten to carry the mount line with
                      // Retrobat's prefix. The folder it mounts does not exist, which does not
                      // matter: the prefix is the clue.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("abuse.pc")) writeFile(o / path, content);
                      writeFile(o / "abuse.pc/dosbox.bat", "mount d \"..\\\\..\\\\roms\\\\dos\\abuse.pc\\cd\" -t cdrom\n");
                  },
                  {folderTargets}, {{Target::retrobat}}},
        FoundCase{"GameFoldersWithAGamelist",
                  [](const fs::path& o) {
                      // The entry must point to the game folder. A gamelist of other games alone
                      // is no conversion of this kind, as the case with the .d64 file shows.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("hello.pc")) writeFile(o / path, content);
                      writeFile(o / "gamelist.xml", "<gameList><game><path>./hello.pc</path></game></gameList>");
                  },
                  {folderTargets}, {gamelistTargets}},
        FoundCase{"GameFoldersWithoutGamelist",
                  [](const fs::path& o) {
                      // The missing gamelist is a clue in itself: it rules out the targets that
                      // would have written one.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("hello.pc")) writeFile(o / path, content);
                  },
                  {folderTargets}, {{Target::simplemenu, Target::esoteric}}},
        FoundCase{"PreviewsOfEsoteric",
                  [](const fs::path& o) {
                      // The pictures folder lies at the top of the output, although the game is in
                      // a genre folder. It singles out Esoteric from the two targets that write no
                      // gamelist.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("Puzzle/hello.pc")) writeFile(o / path, content);
                      writeFile(o / ".previews/hello.png", "png");
                  },
                  {folderTargets}, {{Target::esoteric}}},
        FoundCase{"PadToKeyboardFilesOfRecalbox",
                  [](const fs::path& o) {
                      // The pad file lies beside the game folder and carries its full name,
                      // "hello.pc". It counts for more than the missing gamelist, which alone
                      // would point to SimpleMenu and Esoteric.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("hello.pc")) writeFile(o / path, content);
                      writeFile(o / "hello.pc.p2k.cfg", "keys");
                  },
                  {folderTargets}, {{Target::recalbox}}},
        // A folder converted for Batocera with its pad files, then for Recalbox with its own.
        FoundCase{"PadFilesOfTwoTargets",
                  [](const fs::path& o) {
                      // The clues add up and do not cancel each other. The .p2k.cfg file stands
                      // for Recalbox, as in the case before, and padto.keys brings in Batocera and
                      // Retrobat. Keeping only what both files agree on would leave no target.
                      fs::remove_all(o);
                      for (const auto& [path, content] : folderGame("hello.pc")) writeFile(o / path, content);
                      writeFile(o / "hello.pc/padto.keys", "{}");
                      writeFile(o / "hello.pc.p2k.cfg", "keys");
                  },
                  {folderTargets}, {{Target::batocera, Target::recalbox, Target::retrobat}}},
        FoundCase{"RetropieConfiguration",
                  [](const fs::path& o) {
                      // The configuration beside the game folder makes this a kind of its own with
                      // a single possible target, so there is nothing left to narrow down.
                      fs::remove_all(o);
                      for (const auto& [path, content] : retropieGame) writeFile(o / path, content);
                  },
                  {{Target::retropie}}, {{Target::retropie}}},
        FoundCase{"EmuelecFolders",
                  [](const fs::path& o) {
                      fs::remove_all(o);
                      for (const auto& [path, content] : emuelecGame) writeFile(o / path, content);
                  },
                  {{Target::emuelec}}, {{Target::emuelec}}},
        FoundCase{"MisterTreeBesideGameFolders",
                  [](const fs::path& o) { writeFile(o / "TDL_VHD/FILES.IDX", std::string("\0\0", 2)); },
                  {{Target::mister}, folderTargets}, {{Target::mister}, {Target::batocera}}},
        FoundCase{"OnlyAGamelistOfOtherGames",
                  [](const fs::path& o) {
                      // No kind is found because the folder holds no DOS game, but the gamelist
                      // shows that something was converted. That is what sets this apart from the
                      // empty folder in the next case, where the flag stays false.
                      fs::remove_all(o);
                      writeFile(o / "Star Hopper.d64", "image");
                      writeFile(o / "gamelist.xml", "<gameList><game><path>./Star Hopper.d64</path></game></gameList>");
                  },
                  {}, {}, true},
        FoundCase{"Nothing", [](const fs::path& o) { fs::remove_all(o); fs::create_directories(o); }, {}, {}}),
    [](const auto& info) { return info.param.label; });

// A folder that does not exist must throw and not pass as an output with no games and no broken
// paths, which would look like a success to the caller.
TEST_F(VerifyTest, AMissingOutputFolderIsAFailure) {
    EXPECT_THROW(checkLaunchPaths(tmp / "nowhere", Target::batocera), std::runtime_error);
}

} // namespace
