// verify on folders that hold no conversion of the target named, or without a target: it says what
// the folder holds, works the target out from its files, and exits with 1 when there is nothing of
// the target to check.

#include "base/textfile.h"

#include "clisupport.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

using zubtest::CliTest;
using zubtest::RunResult;
using zubtest::SampleCollectionTest;

// One row of the table below: the conversions that fill the output folder, the extra options for
// verify, and the exact result expected. Rows fill the members by position, so their order here
// matters. ofTheCollection comes last and has a default, so that a row can leave it out.
struct HonestVerifyCase {
    // Becomes part of the test's name through the lambda that closes the table, so it has to be
    // unique and made of letters and digits, without spaces or hyphens.
    std::string label;
    // The options of each conversion of the sample's Hello World into the output folder, in order.
    std::vector<std::vector<std::string>> conversions;
    // Put after "verify --output <folder>"; left empty, verify has to work the target out by
    // itself.
    std::vector<std::string> verifyOptions;
    // In these cases 0 means that the launch paths were checked and found, 1 that the folder holds
    // nothing of the target to check, and 2 that it holds two kinds of conversion and no target
    // was named.
    int status;
    // What verify prints; <output> stands for the output folder.
    std::vector<std::string> out;
    bool ofTheCollection = false; // verify the collection folder instead of the output folder
};
// GoogleTest prints a parameter with this operator, so a failure shows the label instead of the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const HonestVerifyCase& c) { return os << c.label; }

// The fixture already brings GoogleTest's Test base, so only WithParamInterface is added:
// TestWithParam would bring in a second one.
class HonestVerify : public zubtest::SampleCollectionTest, public ::testing::WithParamInterface<HonestVerifyCase> {};

TEST_P(HonestVerify, SaysWhatTheFolderHolds) {
    const HonestVerifyCase& c = GetParam();
    // All conversions of a row go into the same output folder, one after the other, so a row with
    // two of them leaves the files of both kinds side by side.
    for (const std::vector<std::string>& options : c.conversions) {
        // No target is given here, so each list of options has to bring its own --target. The
        // single --game is why the expected texts count 1 game, 1 game folder or 1 configuration.
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "--game", "Hello World (1991)"};
        args.insert(args.end(), options.begin(), options.end());
        const RunResult r = cli(args);
        // After a failed conversion the folder would not hold what the row describes, so the test
        // stops here and shows both streams of the program.
        ASSERT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    }
    const fs::path folder = c.ofTheCollection ? collection : output;
    std::vector<std::string> args = {"verify", "--output", folder.string()};
    args.insert(args.end(), c.verifyOptions.begin(), c.verifyOptions.end());
    const RunResult v = cli(args);
    // The parameter is const and the temporary folder is known only once the fixture is set up, so
    // the real path is filled into a copy of the expected lines.
    std::vector<std::string> expected = c.out;
    for (std::string& line : expected) replaceAll(line, "<output>", folder.string());
    // The whole output is compared, so an additional, missing or reordered line fails as well as a
    // changed word.
    EXPECT_EQ(v.out, expected);
    EXPECT_EQ(v.status, c.status);
    // Refusals with status 1 or 2 are also expected on standard output; nothing may go to the
    // error stream.
    EXPECT_TRUE(v.err.empty()) << join(v.err, "\n");
}

// What verify calls a folder whose files fit all three targets. BatoceraWorkedOutAmongItsLikes
// spells the same names out in its own text, so a change of wording has to be made there too.
const std::string gamelistTargets = "Batocera, Recalbox or Retrobat";
const std::string misterFound = "a MiSTer conversion (TDL_VHD, the TDL launcher's index and its game zips)";

// The rows go from folders without the named target (status 1) over targets worked out from the
// files to mixed folders. The files decide how exact the answer is: a Recalbox conversion with the
// p2k mapper is recognised by its .p2k.cfg files, while a plain Batocera one fits three targets
// and is checked as Batocera. A MiSTer and a Batocera conversion together give 2 without a target,
// but 0 once "MISTER" is named, which also shows that letter case does not matter there.
INSTANTIATE_TEST_SUITE_P(
    Folders, HonestVerify,
    ::testing::Values(
        HonestVerifyCase{"EmptyFolderForANamedTarget", {}, {"--target", "batocera"}, 1,
                         {"The output folder <output> holds no Batocera conversion: it holds no converted game at all"}},
        HonestVerifyCase{"EmptyFolderWithoutTarget", {}, {}, 1,
                         {"The output folder <output> holds no converted game: no game folder with its launch files, "
                          "launch configuration, DOSBox Pure zip, TDL index or gamelist of games"}},
        HonestVerifyCase{"TheCollectionItself", {}, {"--target", "retropie"}, 1,
                         {"<output> is the folder of the ZubDOS v6 collection, not the output folder of a conversion: "
                          "it has no launch paths to check"},
                         true},
        HonestVerifyCase{"MisterFolderForBatocera", {{"--target", "mister"}}, {"--target", "batocera"}, 1,
                         {"The output folder <output> holds no Batocera conversion: it holds " + misterFound}},
        HonestVerifyCase{"RetropieFolderForRecalbox", {{"--target", "retropie"}}, {"--target", "recalbox"}, 1,
                         {"The output folder <output> holds no Recalbox conversion: it holds a Retropie conversion (1 "
                          "configuration beside the game folders, each mounting its game as drive C)"}},
        HonestVerifyCase{"BatoceraFolderForEmuelec", {{"--target", "batocera"}}, {"--target", "emuelec"}, 1,
                         {"The output folder <output> holds no Emuelec conversion: it holds a conversion for " +
                          gamelistTargets + " (1 game folder with dosbox.bat, a gamelist)"}},
        HonestVerifyCase{"EmuelecFolderForMister", {{"--target", "emuelec"}}, {"--target", "mister"}, 1,
                         {"The output folder <output> holds no MiSTer conversion: it holds an Emuelec conversion (1 "
                          "launch folder with dosbox-SDL2.conf in pc, the games' data in pcdata)"}},
        HonestVerifyCase{"SimpleMenuFolderForRetropie", {{"--target", "opendingux/simplemenu"}}, {"--target", "retropie"}, 1,
                         {"The output folder <output> holds no Retropie conversion: it holds an OpenDingux/SimpleMenu "
                          "conversion (1 game folder with dosbox.bat, the menu's previews in .media)"}},
        // Game folders alike for these targets: each of them could launch them, and they are checked for it.
        HonestVerifyCase{"RecalboxFolderForBatocera", {{"--target", "recalbox", "--mapper", "p2k"}},
                         {"--target", "batocera"}, 0, {"All launch paths of 1 games present"}},
        HonestVerifyCase{"EmuelecWorkedOut", {{"--target", "emuelec"}}, {}, 0,
                         {"Target worked out from the output folder: Emuelec (1 launch folder with dosbox-SDL2.conf "
                          "in pc, the games' data in pcdata)",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"RetropieWorkedOut", {{"--target", "retropie", "--genre-subfolders"}}, {}, 0,
                         {"Target worked out from the output folder: Retropie (1 configuration beside the game "
                          "folders, each mounting its game as drive C)",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"BatoceraWorkedOutAmongItsLikes", {{"--target", "batocera"}}, {}, 0,
                         {"Target worked out from the output folder: Batocera, Recalbox or Retrobat, whose conversions "
                          "its files do not tell apart (1 game folder with dosbox.bat, a gamelist); checked as Batocera",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"RecalboxWorkedOut", {{"--target", "recalbox", "--mapper", "p2k"}}, {}, 0,
                         {"Target worked out from the output folder: Recalbox (1 game folder with dosbox.bat, "
                          "pad-to-keyboard files .p2k.cfg)",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"SimpleMenuWorkedOut", {{"--target", "opendingux/simplemenu"}}, {}, 0,
                         {"Target worked out from the output folder: OpenDingux/SimpleMenu (1 game folder with "
                          "dosbox.bat, the menu's previews in .media)",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"MisterWorkedOut", {{"--target", "mister"}}, {}, 0,
                         {"Target worked out from the output folder: MiSTer (TDL_VHD, the TDL launcher's index and "
                          "its game zips)",
                          "All launch paths of 1 games present"}},
        HonestVerifyCase{"TwoKindsNeedATarget", {{"--target", "mister"}, {"--target", "batocera"}}, {}, 2,
                         {"The output folder <output> holds " + misterFound + " and a conversion for " +
                          gamelistTargets + " (1 game folder with dosbox.bat, a gamelist): name the target to check"}},
        HonestVerifyCase{"TwoKindsWithTheTargetNamed", {{"--target", "mister"}, {"--target", "batocera"}},
                         {"--target", "MISTER"}, 0, {"All launch paths of 1 games present"}}),
    [](const auto& info) { return info.param.label; });

// The other collections give every target the same files: verify needs no target to check them.
TEST_F(CliTest, OtherCollectionOutputVerifiesWithoutTarget) {
    // The fixture has laid out the empty folders of a ZubDOS collection here; they go first, so
    // that the folder holds the Apple IIGS sample alone.
    fs::remove_all(collection);
    zubtest::copySample("ZubAppleIIGS", collection);
    const RunResult r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                             "batocera", "--all"});
    ASSERT_EQ(r.status, 0) << join(r.out, "\n");
    // The conversion was made for Batocera, yet verify is not told so, and the expected text names
    // the collections instead of a target worked out.
    const RunResult v = cli({"verify", "--output", output.string()});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, (std::vector<std::string>{
                         "The output folder holds games of the C64 Dreams, Apple IIGS or ScummVM collections, which "
                         "every target gets alike: their gamelist and the files it names are checked",
                         "All launch paths of 4 games present"}));
}

// --json says the same: the target checked, or none, and the notes.
TEST_F(SampleCollectionTest, VerifyJsonNamesTheTargetWorkedOutAndTheNotes) {
    // Prints the fields on one line and then each note on its own. repr puts quotes around the
    // target, so that an empty one stays visible as ''. A missing key raises an error in Python,
    // which ends it with a status other than 0.
    const std::string read = "import json, sys\nd = json.load(open(sys.argv[1]))\n"
                             "print(d['command'], repr(d['target']), d['exitStatus'], d['games'], len(d['broken']))\n"
                             "for note in d['notes']: print(note)\n";
    // Has a real JSON parser read the program's output and returns what the script prints. Each
    // call overwrites document.json, so a result has to be used before the next call.
    const auto readBack = [this, &read](const RunResult& r) {
        writeFile(tmp / "document.json", join(r.out, "\n"));
        zubtest::Child python({"/usr/bin/python3", "-c", read, (tmp / "document.json").string()});
        std::vector<std::string> lines;
        // The callback receives standard output and the return value holds the error lines.
        // Reading comes before wait, as a child can block on a full pipe that nobody empties.
        const auto errors = python.readLines([&lines](const std::string& line) { lines.push_back(line); });
        // An ASSERT would not compile here, because it returns without a value from a lambda that
        // returns the lines.
        EXPECT_EQ(python.wait(), 0) << join(errors, "\n") << "\n" << join(r.out, "\n");
        return lines;
    };
    // Nothing has been converted yet, so verify meets the empty output folder that the fixture
    // made.
    RunResult v = cli({"verify", "--output", output.string(), "--json"});
    EXPECT_EQ(v.status, 1);
    // Command, empty target, exit status 1, 0 games, 0 broken: an empty broken list alone does not
    // mean success, the status has to be looked at too.
    EXPECT_EQ(readBack(v), (std::vector<std::string>{
                               "verify '' 1 0 0",
                               "The output folder " + output.string() +
                                   " holds no converted game: no game folder with its launch files, launch "
                                   "configuration, DOSBox Pure zip, TDL index or gamelist of games"}));

    ASSERT_EQ(cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "mister",
                   "--game", "Hello World (1991)"})
                  .status,
              0);
    v = cli({"verify", "--output", output.string(), "--json"});
    EXPECT_EQ(v.status, 0);
    // Now the target has its display name, the status is 0 and one game was checked. The closing
    // line of the plain text, "All launch paths of 1 games present", is not among the notes.
    EXPECT_EQ(readBack(v), (std::vector<std::string>{
                               "verify 'MiSTer' 0 1 0",
                               "Target worked out from the output folder: MiSTer (TDL_VHD, the TDL launcher's "
                               "index and its game zips)"}));
}

} // namespace
