/*
 * Runs the command line program as a child process on small collections below a temporary folder
 * and checks the exit status, the printed lines and the files left behind. A test first shapes the
 * collection, then calls cli() one or more times and reads the returned status, out and err
 * together with the output folder. Fixtures add what a group shares, such as a local server, a
 * damaged output or a device layout, and the parameterised suites pair a case struct with one test
 * body. State carries over between runs of one test: a converted game is skipped next time, so
 * tests that need a fresh run empty the output folder first. In these tests status 0 means
 * success, 1 a failed game, a broken path or a refused folder, and 2 a request that is turned down
 * before any work.
 */
#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "converters/plan.h"
#include "base/platform.h"
#include "base/programfolders.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include "clisupport.h"
#include "downloadsupport.h"
#include "samplegamelist.h"
#include "tdlreader.h"
#include "testsupport.h"

#include <pugixml.hpp>

#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

using zubtest::CliTest;
using zubtest::RunResult;
using zubtest::SampleCollectionTest;
using zubtest::helloMountLine;

// The output is compared as a whole one-element list, so a stray extra line fails the test as well
// as a wrong number. The version string also stands in the first line that convert prints, checked
// in ConvertAllReportsFailuresWithExitStatusOne, so a new version has to be entered in both
// places.
TEST_F(CliTest, VersionPrintsTheProgramAndItsVersion) {
    const auto r = cli({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"zubconverter-cli 0.9.6-beta"}));
    EXPECT_TRUE(r.err.empty());
}

// The second call gives the output folder as the collection, which is no collection. Standard
// output has to stay empty then, so that a script reading the collection's name from it gets
// nothing rather than an error text, and the status is 2 as for other unusable arguments.
TEST_F(CliTest, DetectPrintsTheCollectionOrFails) {
    auto r = cli({"detect", "--collection", collection.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"ZubDOS v6"}));
    r = cli({"detect", "--collection", output.string()});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty());
}

// The names are added out of order and come back sorted by plain character value: "B" and "G" are
// capitals and precede the small "z", and "Ā" lies beyond ASCII and comes last. Sorting without
// regard to case or by a language's rules would put "Ālpha" first and fail here.
TEST_F(CliTest, ListPrintsLongNamesByCodePoint) {
    addGame("zeta", "zeta lower (1990)");
    addGame("beta", "Beta (1991)");
    addGame("alpha", "Ālpha (1992)");
    addGame("gamma", "Gamma (1993)");
    const auto r = cli({"list", "--collection", collection.string()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (std::vector<std::string>{"Beta (1991)", "Gamma (1993)", "zeta lower (1990)", "Ālpha (1992)"}));
    // Listing is enough to leave the game index behind in the program's data folder. The tests
    // that compare runs with one and two jobs delete this same file so that each of their runs
    // builds it again.
    EXPECT_TRUE(fs::exists(program / "data" / "ZubDOSv6.csv"));
}

// The game without an archive comes first in the run, as "1/2", so its failure has to be survived
// for "hello" to be converted at all. The target is written in capitals to show that its letter
// case does not matter, and -v is given because the ">>>" lines are not printed without it.
TEST_F(CliTest, ConvertAllReportsFailuresWithExitStatusOne) {
    addGame("hello", "Hello World (1991)");
    addGame("gone", "Gone Game (1990)", false);
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "BATOCERA", "--all", "-v"});
    EXPECT_EQ(r.status, 1);
    // An assertion that stops the test, since the next two lines index the first two elements and
    // would read past the end of a shorter output.
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], "ZubConverter 0.9.6-beta");
    EXPECT_EQ(r.out[1], "Script path : " + program.string());
    EXPECT_TRUE(has(r.out, "2 game(s) selected for conversion"));
    EXPECT_TRUE(has(r.out, ">>> 1/2 >>> gone: starting conversion"));
    EXPECT_TRUE(has(r.out, ">>> 2/2 >>> hello: starting conversion"));
    EXPECT_TRUE(readFile(output / "error_log.txt").starts_with("Found error when processing gone :"));
    // In this test the game's file sits directly in hello.pc. The archives made here hold their
    // files below a folder named like the game, and the conversion drops that level.
    EXPECT_EQ(readFile(output / "hello.pc" / "GAME.EXE"), "MZhello");
}

// What each verbosity prints of a run with a failure; the run log keeps every line whatever is
// printed, and the result line names it.
TEST_F(CliTest, QuietAndVerbosePrintLessAndMoreAndTheRunLogKeepsAll) {
    // "hello" is there for the success lines and "gone", which has no archive, for the error
    // lines, so one run shows both kinds. The status is 1 for each flag, as verbosity changes what
    // is printed and not how the run is judged.
    addGame("hello", "Hello World (1991)");
    addGame("gone", "Gone Game (1990)", false);
    // One row per flag. The five booleans say which kind of line standard output is expected to
    // hold, and each is compared for equality, so a line that appears where it should not fails
    // the test just as a missing one does.
    struct Case {
        std::string flag;
        bool scriptPath, gameStart, folders, wrote, gameLine;
    };
    // By default a game gets its one-line result and none of its steps; -q drops that line too;
    // --verbose prints the steps and leaves the one-line result out. That is why the last column
    // is true for the default row alone.
    for (const Case& c : {Case{"", false, false, false, false, true}, Case{"-q", false, false, false, false, false},
                          Case{"--verbose", true, true, true, true, false}}) {
        SCOPED_TRACE(c.flag);
        // Without a fresh output folder the second and third rows would find "hello" already
        // converted, and the lines about starting, writing and converting it would differ. The
        // logs folder is left as it is on purpose, because the logs of the three runs are counted
        // after the loop.
        fs::remove_all(output);
        fs::create_directories(output);
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output",
                                         output.string(), "--target", "batocera", "--all"};
        if (!c.flag.empty()) args.push_back(c.flag);
        const auto r = cli(args);
        EXPECT_EQ(r.status, 1);
        const std::string printed = join(r.out, "\n");
        EXPECT_EQ(has(r.out, "Script path : " + program.string()), c.scriptPath) << printed;
        EXPECT_EQ(has(r.out, ">>> 2/2 >>> hello: starting conversion"), c.gameStart) << printed;
        EXPECT_EQ(has(r.out, "Log folder : " + (program / "logs").string()), c.folders) << printed;
        EXPECT_EQ(has(r.out, "  wrote hello.pc"), c.wrote) << printed;
        // By default, a line per game instead of its steps.
        EXPECT_EQ(std::any_of(r.out.begin(), r.out.end(),
                              [](const std::string& line) {
                                  // A prefix is compared because the text after the parenthesis is
                                  // not fixed by this test. The "2/2" in it relies on "gone" being
                                  // handled first.
                                  return line.starts_with("2/2 hello \"Hello World (1991)\": converted (");
                              }),
                  c.gameLine)
            << printed;
        // Escape sequences start with this pair of characters. The program's output is read by the
        // test and not shown on a terminal, so none may appear, whatever the verbosity.
        EXPECT_EQ(printed.find("\x1B["), std::string::npos) << "coloured without a terminal";
        // Errors and the result are printed at every verbosity.
        EXPECT_NE(printed.find("Error while converting game gone"), std::string::npos) << printed;
        const auto result = std::find_if(r.out.begin(), r.out.end(),
                                         [](const std::string& line) { return line.starts_with("Result:"); });
        ASSERT_NE(result, r.out.end()) << printed;
        const std::string resultLine = *result;
        // The log's path is taken from the result line itself instead of being guessed from the
        // folder: what follows the 13 characters of ". Whole log: " up to the end of the line is
        // the path. If the wording changes, the cut fails at the assertion and not with a strange
        // path.
        const size_t named = resultLine.find(". Whole log: ");
        ASSERT_NE(named, std::string::npos) << resultLine;
        const fs::path log = resultLine.substr(named + std::string(". Whole log: ").size());
        EXPECT_EQ(log.parent_path(), program / "logs");
        const std::string kept = readFile(log);
        // These lines are looked for in the log under all three flags, including the quiet run
        // that printed just errors and the result. The newline added to each makes sure that the
        // logged line ends there and is not merely the start of a longer one.
        for (const std::string& line : {std::string("Script path : ") + program.string(),
                                        std::string(">>> 2/2 >>> hello: starting conversion"),
                                        std::string("  wrote hello.pc"), resultLine})
            EXPECT_NE(kept.find(line + "\n"), std::string::npos) << line;
    }
    // Counted before the last call below, so the number covers the three runs of the loop and
    // nothing else. Two runs sharing a log file would give fewer than 3.
    size_t logs = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(program / "logs")) ++logs;
    EXPECT_EQ(logs, 3u) << "one log per run";
    // -q and -v contradict each other. The test leaves open which status is returned, as long as
    // it is not success.
    EXPECT_NE(cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                   "batocera", "--all", "-q", "-v"})
                  .status,
              0);
}

// On a terminal the levels are coloured, unless NO_COLOR is set; "script" gives the program one.
TEST_F(CliTest, ColoursOnlyOnATerminalWithoutNoColor) {
    // The single game fails, so one run produces an error line, a failed game line and a result
    // line, which are the three lines whose colour is examined.
    addGame("gone", "Gone Game (1990)", false);
    for (const bool noColour : {false, true}) {
        SCOPED_TRACE(noColour ? "NO_COLOR=1" : "terminal");
        // The variable is set or removed explicitly in both turns. Leaving it alone in the turn
        // without it would let a NO_COLOR from the tester's own shell decide the result.
        zubtest::ScopedEnvironment environment;
        if (noColour)
            environment.set("NO_COLOR", "1");
        else
            environment.unset("NO_COLOR");
        // "script" hands this text to a shell, so the paths are wrapped in single quotes to
        // survive blanks. A temporary path with a single quote in it would end the quoting early.
        std::string command = "'" + (program / "zubconverter-cli").string() + "' convert --collection '" +
                              collection.string() + "' --output '" + output.string() + "' --target batocera --all";
        // The options make "script" quiet, pass on the exit status of the command and run the
        // given command; the recording it normally keeps goes to /dev/null. Without the passed-on
        // status the check for 1 below would see the status of "script" itself.
        zubtest::Child child({"/usr/bin/script", "-qec", command, "/dev/null"});
        std::string printed;
        child.readLines([&printed](const std::string& line) { printed += line + "\n"; });
        EXPECT_EQ(child.wait(), 1) << printed;
        // Each of these checks compares "the sequence was found" with "colour is expected", so the
        // same line demands the colour in the first turn and forbids it in the second. The
        // sequence must stand directly before the text, which ties the colour to that line.
        EXPECT_EQ(printed.find("\x1B[31mgone: Error while converting game gone") != std::string::npos, !noColour)
            << printed;
        EXPECT_EQ(printed.find("\x1B[31m1/1 gone \"Gone Game (1990)\": failed (") != std::string::npos, !noColour)
            << printed;
        EXPECT_EQ(printed.find("\x1B[31mResult: 0 games converted") != std::string::npos, !noColour) << printed;
        // The three checks above look for one colour on three lines. This one looks for the start
        // of any escape sequence, so with NO_COLOR set no other colour or text style may slip
        // through either.
        EXPECT_EQ(printed.find("\x1B[") != std::string::npos, !noColour) << printed;
    }
}

// --json: one document on standard output, read back by python's json; the log goes to standard error.
TEST_F(CliTest, JsonDocumentsOfConvertPlanAndVerifyReadBack) {
    // One collection with a good and a missing game serves the three commands in turn. The order
    // counts: plan has to see an empty output folder, and verify reads what convert has written.
    addGame("hello", "Hello World (1991)");
    addGame("gone", "Gone Game (1990)", false);
    const std::vector<std::string> base = {"--collection", collection.string(), "--output", output.string(),
                                           "--target", "batocera", "--all", "--json"};
    // Standard output is stored in a file and a short python program, given by the caller, loads
    // it and prints chosen fields, one line per item. A log line mixed into standard output would
    // make the document unreadable, python would end with an error, and the status check here
    // would show both texts.
    const auto readBack = [this](const RunResult& r, const std::string& program) {
        writeFile(tmp / "document.json", join(r.out, "\n"));
        zubtest::Child python({"/usr/bin/python3", "-c", program, (tmp / "document.json").string()});
        std::vector<std::string> lines;
        const auto errors = python.readLines([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(python.wait(), 0) << join(errors, "\n") << "\n" << join(r.out, "\n");
        return lines;
    };
    // Adds up the sizes of the regular files below a folder, for comparison with the byte counts
    // in the document. It measures the disk, so it must be called after the conversion; it is
    // evaluated below once convert has finished.
    const auto bytesBelow = [](const fs::path& folder) {
        std::uintmax_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file()) total += entry.file_size();
        return std::to_string(total);
    };
    // Shared start of the python programs. Its print gives the first line of each expected list,
    // for example "plan Batocera", the output folder and 1. The target appears there with its
    // proper capital although the command line has it in small letters.
    const std::string header = "import json, sys, os\nd = json.load(open(sys.argv[1]))\n"
                               "print(d['command'], d['target'], d['output'], d['exitStatus'])\n";

    // The command name is the first element, so the same argument list is reused for convert by
    // replacing just that element. Both commands therefore see exactly the same options.
    std::vector<std::string> args = {"plan"};
    args.insert(args.end(), base.begin(), base.end());
    auto r = cli(args);
    EXPECT_EQ(r.status, 1);
    // Python prints JSON true and false as True and False. The last expected line reads: 2 games,
    // 1 archive present, 1 missing, 1 failing, and enough space. "gone" shows False for an archive
    // larger than 0 bytes and True for having a reason; "hello" shows the opposite.
    EXPECT_EQ(readBack(r, header + "for g in d['games']:\n"
                                   "    print(g['name'], g['shortName'], g['state'], g['sourceState'], g['becomes'],\n"
                                   "          g['archiveBytes'] > 0, g['reason'] is not None)\n"
                                   "t = d['totals']\n"
                                   "print(t['games'], t['present'], t['missing'], t['failing'], d['enoughSpace'])\n"),
              (std::vector<std::string>{"plan Batocera " + output.string() + " 1",
                                        "Gone Game (1990) gone failing missing gone.pc/ False True",
                                        "Hello World (1991) hello to convert present hello.pc/ True False",
                                        "2 1 1 1 True"}));

    // A failing plan and the failing run agree on status 1, so a script can learn from plan
    // beforehand that not everything will convert.
    args[0] = "convert";
    r = cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(join(r.err, "\n").find("1/2 gone \"Gone Game (1990)\": failed ("), std::string::npos)
        << "the log goes to standard error";
    // The reason is cut to its first line and printed as a python list, which gives ['...'] for
    // the failed game and [] where the reason is null. For "gone" the check that the outputs exist
    // is True merely because the list is empty. The totals read: 2 games, 1 converted, 0 skipped,
    // 1 failed, 0 not reached, then the bytes and whether the log file exists.
    EXPECT_EQ(readBack(r, header + "for g in d['games']:\n"
                                   "    print(g['name'], g['shortName'], g['state'], len(g['outputs']),\n"
                                   "          all(os.path.exists(p) for p in g['outputs']), g['bytes'],\n"
                                   "          (g['reason'] or '').splitlines()[:1])\n"
                                   "t = d['totals']\n"
                                   "print(d['outcome'], t['games'], t['converted'], t['skipped'], t['failed'],\n"
                                   "      t['notReached'], t['bytes'], os.path.isfile(d['log']))\n"),
              (std::vector<std::string>{
                  "convert Batocera " + output.string() + " 1",
                  "Gone Game (1990) gone failed 0 True 0 ['the game archive " +
                      (getCollectionGamesDir(collection, ZUBDOS) / "Gone Game (1990).zip").string() +
                      " does not exist']",
                  "Hello World (1991) hello converted 1 True " +
                      bytesBelow(output / "hello.pc") + " []",
                  "finished 2 1 0 1 0 " + bytesBelow(output / "hello.pc") + " True"}));

    // The failed game left nothing in the output folder, so verify counts one game, finds nothing
    // broken and ends with 0, although the conversion itself ended with 1.
    r = cli({"verify", "--output", output.string(), "--target", "batocera", "--json"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(readBack(r, header + "print(d['games'], d['broken'], d['listedWithoutImages'])\n"),
              (std::vector<std::string>{"verify Batocera " + output.string() + " 0", "1 [] []"}));
}

// A converted game is skipped by the next run, which names --force; with --force it is removed and
// converted again from today's archive, and plan counts it as a game to convert.
TEST_F(CliTest, ForceConvertsAnEarlierConversionAgain) {
    // Three things tell a skipped game from one converted again: the text in GAME.EXE, the file
    // added to the old folder, and the message in the log. The runs build on each other, so their
    // order cannot be changed.
    addGame("hello", "Hello World (1991)");
    const std::vector<std::string> base = {"--collection", collection.string(), "--output", output.string(),
                                           "--target", "retropie", "--game", "Hello World (1991)"};
    // Puts the command name in front of the shared options and the extra ones behind them, so that
    // plan and convert are asked about the same game, target and folder.
    const auto command = [&base](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = {name};
        args.insert(args.end(), base.begin(), base.end());
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    ASSERT_EQ(cli(command("convert", {})).status, 0);
    // The marker file goes into the converted folder and the archive is replaced after the first
    // run. From here on "MZhello" stands for the old conversion and "MZnew" for one made from the
    // new archive.
    writeFile(output / "hello.pc" / "LEFTOVER.TXT", "from the earlier conversion");
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Hello World (1991).zip", {{"hello/GAME.EXE", "MZnew"}});

    // Without --force the run succeeds without touching the game: the message says how to convert
    // it again, and GAME.EXE still has the old content although the archive has changed.
    auto r = cli(command("convert", {"-v"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(has(r.out, "  already converted in output folder (--force converts it again)"));
    EXPECT_EQ(readFile(output / "hello.pc" / "GAME.EXE"), "MZhello");

    // plan is asked while the old conversion is still in place. With --force it must count the
    // game as one to convert, so the word "skipped" may not turn up in its output.
    r = cli(command("plan", {"--force"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(join(r.out, "\n").find("skipped"), std::string::npos) << join(r.out, "\n");

    r = cli(command("convert", {"--force", "-v"}));
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    EXPECT_TRUE(has(r.out, "  converted by an earlier run: removed to convert it again"));
    // The expected text stops at "zubconverter-" because the rest of the log's name changes from
    // run to run. What comes before it is fixed: one game converted, none skipped and none failed.
    const std::string result = "Result: 1 game converted, 0 skipped as already converted, 0 failed. Output folder: " +
                               output.string() + ". Whole log: " + (program / "logs").string() + "/zubconverter-";
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(),
                            [&result](const std::string& line) { return line.starts_with(result); }))
        << join(r.out, "\n");
    EXPECT_EQ(readFile(output / "hello.pc" / "GAME.EXE"), "MZnew");
    // GAME.EXE alone could have been overwritten in place. The marker file being gone shows that
    // the old folder was removed as a whole before the game was written again.
    EXPECT_FALSE(fs::exists(output / "hello.pc" / "LEFTOVER.TXT"));
    // Two years in the file name are how a game made by addGame comes out here. The sample
    // collection's own Hello World, in the layout cases further down, gives a name with one year.
    EXPECT_TRUE(fs::is_regular_file(output / "Hello World (1991) (1990).conf")) << join(zubtest::listTree(output), " ");
}

// A choice the target does not use is named in a warning before the run, which goes on without it.
TEST_F(CliTest, OptionsTheTargetDoesNotUseAreNamed) {
    // The call uses plan, so the warnings can be checked without converting. They are expected on
    // standard error and do not change the status, which stays 0.
    addGame("hello", "Hello World (1991)");
    const auto r = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target",
                        "emuelec", "--all", "--long-folders", "--dosbox-pure-zip", "--mapper", "p2k", "--pre-extract"});
    EXPECT_EQ(r.status, 0) << join(r.err, "\n");
    // One full line per option, each with its reason. The texts name the option with its value
    // where the value matters, as in "--mapper p2k", so a reworded reason has to be changed here
    // too.
    const std::vector<std::string> expected = {
        "<WARNING> --long-folders is not used for Emuelec: its game folders keep their short names",
        "<WARNING> --dosbox-pure-zip is not used for Emuelec: its games are not zipped for DOSBox Pure",
        "<WARNING> --mapper p2k is not used for Emuelec: no pad mapping file is written",
        "<WARNING> --pre-extract is not used for Emuelec: only MiSTer games are pre-extracted"};
    for (const std::string& line : expected) EXPECT_TRUE(has(r.err, line)) << line << "\n" << join(r.err, "\n");

    // The counter-check: Recalbox takes three of the four options, and none of them may be
    // reported as unused. --pre-extract is left out because it belongs to MiSTer and would be
    // reported for Recalbox as well.
    const auto used = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target",
                           "recalbox", "--all", "--long-folders", "--dosbox-pure-zip", "--mapper", "p2k"});
    EXPECT_EQ(used.status, 0);
    EXPECT_EQ(join(used.err, "\n").find("is not used for"), std::string::npos) << join(used.err, "\n");
}

// After a run with failures, "failed-games.txt" lists their long names as a selection file; a run
// of that file converts them once mended, and a run without failures removes the list.
TEST_F(CliTest, FailedGamesCanBeRetriedThroughTheirList) {
    // The two failures have different causes: "gone" has no archive at all, while "empty" gets an
    // archive of 0 bytes in the next lines. Both must end up in the same list.
    addGame("hello", "Hello World (1991)");
    addGame("gone", "Gone Game (1990)", false);
    addGame("empty", "Empty Game (1992)", false);
    writeFile(getCollectionGamesDir(collection, ZUBDOS) / "Empty Game (1992).zip", "");
    auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
                  "--all"});
    EXPECT_EQ(r.status, 1);
    const fs::path list = output / "failed-games.txt";
    // One long name per line, in the order of the run. It is the format that --selection reads,
    // which is what lets the file be handed straight back to the program below.
    EXPECT_EQ(readFile(list), "Empty Game (1992)\nGone Game (1990)\n");
    EXPECT_TRUE(has(r.out, "The failed games are listed in " + list.string() +
                               ": give it to --selection (or Load it in the window) to convert them again"));

    // Mends both games by writing real archives in place of the missing and the empty one. Nothing
    // else changes, so the second run differs from the first in these two files and in its
    // selection.
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Gone Game (1990).zip", {{"gone/GAME.EXE", "MZgone"}});
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Empty Game (1992).zip", {{"empty/GAME.EXE", "MZempty"}});
    // The selection file given here lies in the output folder and is the list that the program
    // itself wrote. The run has to read it before removing it at its end, and "2 game(s)" shows
    // that "hello", which did not fail, is not selected again.
    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
             "--selection", list.string(), "-v"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    EXPECT_TRUE(has(r.out, "2 game(s) selected for conversion"));
    EXPECT_EQ(readFile(output / "gone.pc" / "GAME.EXE"), "MZgone");
    EXPECT_EQ(readFile(output / "empty.pc" / "GAME.EXE"), "MZempty");
    // With no failure left, both the list and the error log of the earlier run are gone. If they
    // stayed, a user would take old failures for new ones.
    EXPECT_FALSE(fs::exists(list));
    EXPECT_FALSE(fs::exists(output / "error_log.txt"));
}

// Selects by file first and by --game afterwards, into the same output folder. After the first run
// the unselected game must be absent, so its folder can only come from the second.
TEST_F(CliTest, ConvertSelectedGamesSucceeds) {
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other (1990)");
    // The line ends in CR LF, as an editor on Windows writes it. If the CR were kept as a part of
    // the name, the game would not be found.
    writeFile(tmp / "selection.txt", "Hello World (1991)\r\n");
    auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
                  "--selection", (tmp / "selection.txt").string()});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    EXPECT_FALSE(fs::exists(output / "other.pc"));

    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
             "--game", "Other (1990)"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    EXPECT_TRUE(fs::exists(output / "other.pc" / "GAME.EXE"));
}

// A game is found by its long name in any letter case, or by its title alone when no other game has
// it; the same name twice converts the game once.
TEST_F(CliTest, GameNamesAreFoundWithoutTheirCaseOrYear) {
    // The three --game values name two games: "hello world" lacks the year and the capitals,
    // "OTHER (1990)" differs in case, and the third names the first game again in full. The count
    // of 2 shows that the repeated name is merged after the lookup and not by comparing the typed
    // texts.
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other (1990)");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "retropie", "--game", "hello world", "--game", "OTHER (1990)", "--game", "Hello World (1991)",
                        "-v"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    EXPECT_TRUE(has(r.out, "2 game(s) selected for conversion"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    EXPECT_TRUE(fs::exists(output / "other.pc" / "GAME.EXE"));
}

// With --skip-unknown, the names of a selection file the collection lacks are named in a warning and
// the other games are converted.
TEST_F(CliTest, SkipUnknownConvertsTheKnownGamesOfASelection) {
    // A selection with one known and one unknown name. The same unknown name without
    // --skip-unknown ends the run with status 2, as
    // SelectionNamingUnknownGamesExitsWithTwoBeforeAnyGame shows.
    addGame("hello", "Hello World (1991)");
    writeFile(tmp / "selection.txt", "Hello World (1991)\r\nNot A Game\r\n");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "retropie", "--selection", (tmp / "selection.txt").string(), "--skip-unknown"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    // The warning gives the file, the number and the quoted name. It uses the singular "1 game"
    // here, while the test with two unknown names expects "2 games", so both forms of the sentence
    // are covered.
    EXPECT_TRUE(has(r.out, "<WARNING> The selection file " + (tmp / "selection.txt").string() +
                               " names 1 game that the collection does not have: \"Not A Game\"; skipped"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
}

// Help names every target.
TEST_F(CliTest, ConvertHelpListsEveryTarget) {
    // The names to look for come from targetNames() and not from a list in the test, so a target
    // added to the program without a place in the help text fails here by itself.
    const auto r = cli({"convert", "--help"});
    EXPECT_EQ(r.status, 0);
    const std::string help = join(r.out, "\n");
    for (const std::string& name : targetNames()) EXPECT_NE(help.find(name), std::string::npos) << name;
}

// A command line that must be turned down. A placeholder has to be a whole argument, because the
// test compares and does not search within it. Besides the two named below there is "{MISSING}", a
// path that does not exist, used once as an output folder and once as a selection file.
struct UsageCase {
    std::string label;
    std::vector<std::string> args; // "{C}" and "{O}" stand for the collection and output folders
    std::string says = "";         // a line the program prints (standard output or error), when given
};

// GoogleTest uses this operator to print the parameter of a failing case. Without it the report
// would show the raw bytes of the struct; the other case structs of these tests have one for the
// same reason.
std::ostream& operator<<(std::ostream& os, const UsageCase& c) { return os << c.label; }

class CliUsage : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// Checks three things about a turned down command line: status 2, an output folder that is still
// empty, and no folder made at the missing path. The game is added first, so that a request is
// refused for its own mistake and not because the collection has no games.
TEST_P(CliUsage, ExitsWithTwoAndCreatesNothing) {
    addGame("hello", "Hello World (1991)");
    std::vector<std::string> args;
    // The loop variable is a copy, because the placeholders are replaced in it and the parameter
    // itself is constant. "InvalidCollection" uses "{O}" twice, so that the empty output folder
    // also stands for a collection that is none.
    for (std::string arg : GetParam().args) {
        if (arg == "{C}") arg = collection.string();
        if (arg == "{O}") arg = output.string();
        if (arg == "{MISSING}") arg = (tmp / "missing-output").string();
        args.push_back(arg);
    }
    const auto r = cli(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(fs::is_empty(output));
    // An output folder that does not exist must be reported and not created. For a case that uses
    // the path as a selection file the check holds just as well.
    EXPECT_FALSE(fs::exists(tmp / "missing-output"));
    if (!GetParam().says.empty()) {
        // The message may be on either stream, since a case tells what is said and not where. On
        // failure both streams are shown beside the expected line.
        EXPECT_TRUE(has(r.out, GetParam().says) || has(r.err, GetParam().says))
            << "expected: " << GetParam().says << "\nout:\n" << join(r.out, "\n") << "\nerr:\n" << join(r.err, "\n");
    }
}

// Labels become parts of the test names, so GoogleTest wants them unique and made of letters,
// digits and underscores. The later cases pin the suggestions: "--colection" is close to two
// options and both are offered, "--mirror_url=x" is reported without its value, and a wrong year
// leads to the name with the right one. "UnknownGame" also names a game that exists, which shows
// that one bad name stops the whole request.
INSTANTIATE_TEST_SUITE_P(
    Errors, CliUsage,
    ::testing::Values(UsageCase{"NoSubcommand", {}},
                      UsageCase{"MissingOutputFolder", {"convert", "--collection", "{C}", "--output", "{MISSING}", "--target", "batocera", "--all"}},
                      UsageCase{"InvalidCollection", {"convert", "--collection", "{O}", "--output", "{O}", "--target", "batocera", "--all"}},
                      UsageCase{"UnknownTarget", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "amiga", "--all"}},
                      UsageCase{"NoGames", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera"}},
                      UsageCase{"UnknownGame", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--game", "Hello World (1991)", "--game", "Unknown (1999)"}},
                      UsageCase{"PlanOfUnknownGame", {"plan", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--game", "Unknown (1999)"}},
                      UsageCase{"AllAndGame", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--game", "x"}},
                      UsageCase{"MissingSelectionFile", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--selection", "{MISSING}"}},
                      UsageCase{"BadMapper", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--mapper", "joy"}},
                      UsageCase{"MisspeltCommand", {"conver", "--collection", "{C}"}, "zubconverter-cli: unknown command \"conver\"; did you mean \"convert\"?"},
                      UsageCase{"UnknownCommand", {"frobnicate"}, "zubconverter-cli: unknown command \"frobnicate\"; the commands are detect, list, convert, plan, verify"},
                      UsageCase{"MisspeltOption", {"convert", "--colection", "{C}", "--output", "{O}", "--target", "batocera", "--all"}, "zubconverter-cli: unknown option \"--colection\" of \"convert\"; did you mean \"--collection\" or \"--selection\"?"},
                      UsageCase{"MisspeltOptionWithValue", {"plan", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--mirror_url=x"}, "zubconverter-cli: unknown option \"--mirror_url\" of \"plan\"; did you mean \"--mirror-url\"?"},
                      UsageCase{"MisspeltTarget", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocra", "--all"}, "Unknown target \"batocra\"; did you mean \"Batocera\"? Use one of: Batocera, Recalbox, Retropie, Retrobat, Emuelec, OpenDingux/SimpleMenu, OpenDingux/Esoteric, MiSTer"},
                      UsageCase{"MisspeltGame", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--game", "Helo World"}, "The collection does not have the game \"Helo World\"; did you mean \"Hello World (1991)\"?"},
                      UsageCase{"PlanOfMisspeltGame", {"plan", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--game", "Hello World (1992)"}, "The collection does not have the game \"Hello World (1992)\"; did you mean \"Hello World (1991)\"?"},
                      UsageCase{"SkipUnknownWithoutSelection", {"convert", "--collection", "{C}", "--output", "{O}", "--target", "batocera", "--all", "--skip-unknown"}}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// A portable program folder on a read-only medium (a read-only bind mount in a mount namespace of
// our own, or permissions when not root) converts from its shipped files only: the game index, the
// picture caches, the MiSTer launcher's unpacked files and the run log go to the user's folders
// below HOME, and the program folder is as it was.
TEST_F(SampleCollectionTest, AReadOnlyProgramFolderIsOnlyRead) {
    const fs::path home = tmp / "home";
    const auto environment = zubtest::userHome(home);
    // Taken before the folder is made read-only and compared at the end. It records content, so a
    // file that was changed and not just added or removed would show too.
    const auto before = zubtest::treeBytes(program);

    // Runs a command and tells whether it ended with 0. Its output is read and thrown away; the
    // helper is used to ask whether this system allows mount namespaces at all.
    const auto succeeds = [](std::vector<std::string> args) {
        zubtest::Child child(args);
        child.readLines([](const std::string&) {});
        return child.wait() == 0;
    };
    // The words put in front of the program's own command line. Left empty it means that the
    // folder is protected by permissions instead, and the clean-up further down uses that to
    // decide whether it must restore them.
    std::vector<std::string> prefix;
    // In the shell command "$0" is the first word after the script, the program folder, and "$@"
    // is the rest, the program with its arguments. The folder is bound onto itself read-only and
    // exec then replaces the shell, so the status seen is the program's. Each run has its own
    // namespace, so the mount ends with it and needs no undoing.
    if (succeeds({"/usr/bin/unshare", "-rm", "/bin/true"})) {
        prefix = {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                  program.string()};
    } else if (::geteuid() != 0) {
        // Removing write permission is enough for an ordinary user. Root is not held back by
        // permissions, which is why the branch is taken for other users and the test is skipped
        // for root without namespaces.
        zubtest::setFoldersWritable(program, false);
    } else {
        GTEST_SKIP() << "root without mount namespaces: no way to make the program folder read-only";
    }
    // Builds the command line from the prefix and the program's arguments and creates the output
    // folder first, as the program refuses one that does not exist.
    const auto run = [&](const std::string& target, const fs::path& into) {
        fs::create_directories(into);
        std::vector<std::string> args = prefix;
        for (const std::string& arg : {(program / "zubconverter-cli").string(), std::string("convert"),
                                       std::string("--collection"), collection.string(), std::string("--output"),
                                       into.string(), std::string("--target"), target, std::string("--all")})
            args.push_back(arg);
        return zubtest::runProgram(args);
    };
    // Batocera needs the index and the picture cache; MiSTer also unpacks its launcher's files,
    // which must land in the user's cache and not in the program folder. Each target gets its own
    // output folder, so the second run skips nothing.
    for (const std::string target : {"batocera", "mister"}) {
        SCOPED_TRACE(target);
        const auto r = run(target, tmp / ("out-" + target));
        EXPECT_EQ(r.status, 1) << join(r.out, "\n") << join(r.err, "\n"); // the sample's two broken games
        const std::string printed = join(r.out, "\n");
        // The sample has 11 games and 2 of them cannot be converted, which leaves 9. The next
        // check makes sure that no attempt to write into the protected folder was reported along
        // the way.
        EXPECT_NE(printed.find("Result: 9 games converted"), std::string::npos) << printed;
        EXPECT_EQ(printed.find("Read-only file system"), std::string::npos) << printed;
    }
    // Write permission comes back before the comparison and the end of the test, since a folder
    // without it could not be cleaned up by an ordinary user. With the mount there is nothing to
    // restore.
    if (prefix.empty()) zubtest::setFoldersWritable(program, true);
    EXPECT_EQ(zubtest::treeBytes(program), before);
    EXPECT_TRUE(fs::is_regular_file(home / ".cache/zubconverter/indexes/ZubDOSv6.csv"));
    EXPECT_TRUE(fs::is_regular_file(home / ".cache/zubconverter/.ZubDOSv6-frontPicCache"));
    EXPECT_FALSE(fs::exists(home / ".cache/zubconverter/mister/distro")) << "removed at the run's end";
    EXPECT_TRUE(fs::is_directory(tmp / "out-mister" / "TDL_VHD"));
    // One log per target, found below the user's state folder. A count of 2 shows that both runs
    // wrote their log there, as the program folder could not take it.
    size_t logs = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(home / ".local/state/zubconverter/logs")) ++logs;
    EXPECT_EQ(logs, 2u);
}

// The broad check of a whole conversion for Batocera: names, launch files, images, gamelist,
// pictures and manuals, followed by a second run over the finished output. Games that need a
// particular treatment each have a few lines of their own in it.
TEST_F(SampleCollectionTest, ConvertsEveryGameButTheBrokenOnes) {
    auto r = cli({"list", "--collection", collection.string()});
    EXPECT_EQ(r.out, (std::vector<std::string>{"Boot Me (1987)", "Color Bars (1992)", "Crystal Disc (1995)",
                                               "Floppy Quest (1988)", "Hello World (1991)",
                                               "Missing Adventure (1989)", "Patch Me (1993)", "Setup Me (1994)",
                                               "The Longest Journey Home - Director's Cut (1996)", "Tool Box (1990)",
                                               "Zero Bytes (1994)"}));

    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "batocera",
             "--all"});
    EXPECT_EQ(r.status, 1);
    // A broken archive is a failure of its game and is described in the error log. It must not
    // also appear as an "<ERROR>" line, which would suggest that something else went wrong in the
    // run.
    for (const std::string& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
    const std::string errorLog = readFile(output / "error_log.txt");
    EXPECT_NE(errorLog.find("Found error when processing missing :"), std::string::npos) << errorLog;
    EXPECT_NE(errorLog.find("Found error when processing zerobyte :"), std::string::npos) << errorLog;
    // The search starts at the entry of "zerobyte", so a further game failing after it would be
    // found. "missing" comes earlier in the run and has its own check above.
    EXPECT_EQ(errorLog.find("Found error when processing", errorLog.find("zerobyte :")), std::string::npos);
    EXPECT_TRUE(fs::exists(collection / "Zub" / "ZubDOS" / "Zero Bytes (1994).zip")) << "the collection is left as it is";

    EXPECT_EQ(readFile(output / "patchme.pc" / "PATCH.DAT"), "version 2");
    EXPECT_TRUE(fs::exists(output / "patchme.pc" / "README.TXT"));
    EXPECT_TRUE(fs::exists(output / "journey.pc" / "Saved Games" / "slot 1.sav"));
    EXPECT_TRUE(fs::exists(output / "journey.pc" / "Café.txt"));
    EXPECT_TRUE(fs::exists(output / "crystal.pc" / "cd" / "crystal.cue"));
    EXPECT_TRUE(fs::exists(output / "crystal.pc" / "cd" / "crystal.bin"));
    // The nine games that convert. Each must have both launch files, while a file named
    // dosbox.conf must not be left in the folder, since the configuration goes by the name
    // dosbox.cfg here.
    for (const char* game : {"hello", "colors", "patchme", "crystal", "journey", "tools", "quest", "bootme", "setupme"}) {
        EXPECT_TRUE(fs::exists(output / (std::string(game) + ".pc") / "dosbox.cfg")) << game;
        EXPECT_TRUE(fs::exists(output / (std::string(game) + ".pc") / "dosbox.bat")) << game;
        EXPECT_FALSE(fs::exists(output / (std::string(game) + ".pc") / "dosbox.conf")) << game;
    }
    // The drive letter is released before the image is mounted, and the image's path is relative
    // to the game folder. The batch carries no mount of C:, because the launcher mounts the batch
    // file's folder itself.
    EXPECT_EQ(readFile(output / "crystal.pc" / "dosbox.bat"),
              "imgmount -u d\nimgmount d .\\cd\\crystal.cue -t cdrom\nc:\nd:\\CRYSTAL.COM\n");
    EXPECT_TRUE(fs::exists(output / "tools.pc" / "TOOLS.COM"));
    // The floppy game follows the same pattern with drive A: and an image of type floppy. The line
    // "c:" comes after the mount, and the program is then started from the floppy by its full
    // path.
    EXPECT_EQ(readFile(output / "quest.pc" / "dosbox.bat"),
              "imgmount -u a\nimgmount a .\\floppy\\floppyq.ima -t floppy\nc:\na:\\QUEST.COM\n");
    // 1474560 bytes is the size of a 1.44 MB floppy: 80 tracks, 2 sides, 18 sectors and 512 bytes
    // per sector. An image cut short or padded while being copied would miss it.
    EXPECT_EQ(fs::file_size(output / "quest.pc" / "floppy" / "floppyq.ima"), 1474560u);
    EXPECT_EQ(readFile(output / "bootme.pc" / "dosbox.bat"), "boot \".\\bootdisk\\BootMe.img\"\n");
    EXPECT_EQ(fs::file_size(output / "bootme.pc" / "bootdisk" / "BootMe.img"), 1474560u);
    EXPECT_TRUE(fs::exists(output / "setupme.pc" / "SETUP.EXE"));
    // The archives hold their files below a folder named like the game. Had that level been kept,
    // hello.pc would contain another folder "hello", and the launch lines, which expect the files
    // directly in C:, would not find them.
    for (const char* game : {"hello", "colors", "patchme", "crystal", "journey", "tools"})
        EXPECT_FALSE(fs::exists(output / (std::string(game) + ".pc") / game)) << game << " was not flattened";
    EXPECT_FALSE(fs::exists(output / "missing.pc"));
    EXPECT_FALSE(fs::exists(output / "zerobyte.pc"));

    zubtest::expectSampleGamelist(output, collection, program / "data" / "fixGenres-ZubDOSv6.csv");
    // Kept in memory to be compared with the file after the second run at the end of the test.
    const std::string gamelist = readFile(output / "gamelist.xml");
    // The complete list of pictures, so an extra one fails the test too. The file names have "_"
    // where a title has an apostrophe, as in "Director_s Cut", and have to be matched to the games
    // in that form.
    EXPECT_EQ(zubtest::listTree(output / "downloaded_images"),
              (std::vector<std::string>{"Color Bars & Test Tones-02.jpg", "Crystal Disc_ L_Éclat Perdu-01.jpg",
                                        "Hello World-01.jpg", "Patch Me-01.png",
                                        "The Longest Journey Home_ Director_s Cut-01.jpg"}));
    EXPECT_EQ(zubtest::listTree(output / "manuals"),
              (std::vector<std::string>{"Color Bars & Test Tones (1992).pdf", "Hello World (1991).txt"}));
    // The copied manual keeps the modification time of the original. A plain write of the content
    // would pass an existence check but give it the time of the run.
    EXPECT_EQ(fs::last_write_time(output / "manuals" / "Hello World (1991).txt"),
              fs::last_write_time(collection / "Manuals" / "MS-DOS" / "Hello World (1991).txt"));
    // This cover lies one folder deeper, below "Europe", and not directly in the folder of front
    // covers. Comparing the bytes proves that this file was the one chosen.
    EXPECT_EQ(readFile(output / "downloaded_images" / "Patch Me-01.png"),
              readFile(collection / "Images" / "MS-DOS" / "Box - Front" / "Europe" / "Patch Me-01.png"));

    // A second run skips what is converted, still reports the broken games and leaves the same gamelist.
    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "batocera",
             "--all", "-v"});
    EXPECT_EQ(r.status, 1);
    // The nine converted games give nine messages, and the two broken ones are tried again, which
    // keeps the status at 1. An exact count also notices a game that was needlessly converted a
    // second time.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "  already converted in output folder (--force converts it again)"), 9);
    EXPECT_EQ(readFile(output / "gamelist.xml"), gamelist);
}

// The whole sample converted for MiSTer, its TDL index read back by a reader of its own: every game
// of the sample that converts is indexed under its 8.3 name with its title, its zip is in "files"
// and starts the game, and nothing else is indexed but the two extra zips.
TEST_F(SampleCollectionTest, MisterIndexOfTheWholeSampleHoldsEveryConvertedGame) {
    // What to expect is read from the sample's own declarations and not from the program's output,
    // so an error in the program cannot appear on both sides of the comparison.
    const std::vector<zubtest::SampleGameDeclaration> games = zubtest::sampleDeclarations(collection);
    // The run is wrapped in a function that is called at once. The changed working folder thereby
    // lasts for the conversion alone, and the code after it works from the original folder again.
    const auto r = [&] {
        const zubtest::ScopedWorkingFolder inTmp(tmp); // the run's name list goes into the working folder
        return cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                    "mister", "--all"});
    }();
    EXPECT_EQ(r.status, 1) << "the sample's missing and empty archives fail";

    // The index is decoded by a separate reader, so a mistake in how the program writes the format
    // is not hidden by the same mistake in how it reads it. The assertion comes first because the
    // entries mean nothing if reading failed.
    const zubtest::TdlIndexRead read = zubtest::readTdlIndex(output / "TDL_VHD");
    ASSERT_EQ(read.status, 0) << ::testing::PrintToString(read.errors);
    std::map<std::string, std::string> indexed; // DOS name, title
    // An entry is a DOS name and a title joined by a semicolon, split at the first one, so a title
    // may contain more. emplace reports whether the name was new, which turns a name listed twice
    // into a failure.
    for (const std::string& entry : read.entries) {
        const size_t separator = entry.find(';');
        ASSERT_NE(separator, std::string::npos) << entry;
        EXPECT_TRUE(indexed.emplace(entry.substr(0, separator), entry.substr(separator + 1)).second)
            << entry << " is indexed twice";
    }
    // The two extra archives have names cut to eight characters before the ending. Access by []
    // adds a name that is absent with an empty title, so a missing entry shows up in these two
    // lines and no longer in the comparison of the names at the end.
    EXPECT_EQ(indexed["(MANUALL.ZIP"], "(Manually Added Games)");
    EXPECT_EQ(indexed["(UTILITI.ZIP"], "(Utilities and System Files)");

    // The letters and digits of a title, lower case: TDL titles drop some punctuation, spell "&"
    // out and write letters outside ASCII as "\x.." escapes, which are left out here.
    const auto skeleton = [](std::string text, bool escaped) {
        // Reduces a title to something that can be compared between the index and the
        // declarations. "Color Bars & Test Tones" becomes "colorbarsandtesttones", and a letter
        // outside ASCII disappears from both sides: as an escape in the index and as bytes of 0x80
        // and above in the declared title.
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            if (escaped && c == '\\' && i + 1 < text.size() && std::string_view("xuU").find(text[i + 1]) != std::string_view::npos) {
                i += text[i + 1] == 'x' ? 3 : text[i + 1] == 'u' ? 5 : 9;
                continue;
            }
            if (!escaped && c == '&') out += "and";
            if (std::isalnum(c) && c < 0x80) out += static_cast<char>(std::tolower(c));
        }
        return out;
    };
    // Starts with the two archives that belong to no game and grows by one name per game that
    // converts. After the loop it is the full list that both the index and the folder must match.
    std::set<std::string> expectedNames = {"(MANUALL.ZIP", "(UTILITI.ZIP"};
    int converted = 0;
    // The DOS name is the short name in capitals with ".ZIP", for example "hello" and "HELLO.ZIP".
    // That simple rule is sufficient because the sample's short names have eight characters at
    // most. A game declared as broken must be absent and is not looked at further.
    for (const zubtest::SampleGameDeclaration& game : games) {
        std::string dosName = game.shortName;
        for (char& c : dosName) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        dosName += ".ZIP";
        if (!game.converts) {
            EXPECT_FALSE(indexed.contains(dosName)) << game.shortName << " failed and must not be indexed";
            continue;
        }
        ++converted;
        expectedNames.insert(dosName);
        const auto found = indexed.find(dosName);
        ASSERT_NE(found, indexed.end()) << game.shortName << " is not indexed";
        const std::string& title = found->second;
        // The year stands at the end as a blank, two parentheses and four digits, which is 7
        // characters. They are cut off before the rest is compared with the declared title, which
        // has no year.
        EXPECT_TRUE(title.ends_with(" (" + game.year + ")")) << title;
        EXPECT_EQ(skeleton(title.substr(0, title.size() - 7), true), skeleton(game.title, false)) << title;
        const fs::path zip = output / "TDL_VHD" / "files" / dosName;
        ASSERT_TRUE(fs::is_regular_file(zip)) << zip;
        // Real unzip lists the entries, one name per line, so the archive is judged by a tool
        // other than the one that wrote it. The start file must lie at the top of the archive,
        // without a folder in front.
        zubtest::Child unzip({"/usr/bin/unzip", "-Z1", zip.string()});
        std::vector<std::string> entries;
        unzip.readLines([&entries](const std::string& line) { entries.push_back(line); });
        EXPECT_EQ(unzip.wait(), 0) << zip;
        EXPECT_TRUE(std::find(entries.begin(), entries.end(), "1_Start.bat") != entries.end())
            << dosName << " holds no 1_Start.bat";
    }
    EXPECT_EQ(converted, 9);
    std::set<std::string> names;
    for (const auto& [name, title] : indexed) names.insert(name);
    // Within the loop each converted game was found in the index. Comparing the complete sets adds
    // the other direction: nothing is indexed beyond these games and the two extra archives.
    EXPECT_EQ(names, expectedNames);
    std::set<std::string> files;
    // The same set is compared with the folder's content, so an archive without an index entry is
    // noticed as well as an entry without its archive.
    for (const auto& entry : fs::directory_iterator(output / "TDL_VHD" / "files"))
        files.insert(entry.path().filename().string());
    EXPECT_EQ(files, expectedNames) << "TDL_VHD/files holds exactly the indexed zips";
}

// Expert mode with a mount prefix that points at the output folder: the converted configuration and
// launch lines run as they are, with the mount line a Retropie configuration gets.
TEST_F(SampleCollectionTest, ConvertedGamesRunInDosbox) {
    // Expert mode writes the given mount prefix into the launch lines in place of the device's
    // path, so DOSBox can start from the output folder directly. The surface output and original
    // resolution keep the written configuration usable on the machine that runs the test.
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "retropie", "--expert", "--mount-prefix", output.string(), "--output-mode", "surface",
                        "--fullresolution", "original", "--game", "Hello World (1991)", "--game",
                        "Crystal Disc (1995)"});
    ASSERT_EQ(r.status, 0);
    // Short name, name of the configuration file and the text that the game leaves behind. The
    // second entry shows why the file name is needed separately: the game is selected as "Crystal
    // Disc (1995)", while its file carries the full title.
    const std::vector<std::tuple<std::string, std::string, std::string>> games = {
        {"hello", "Hello World (1991)", "HELLO"}, {"crystal", "Crystal Disc - L'Éclat Perdu (1995)", "CRYSTAL"}};
    for (const auto& [game, id, marker] : games) {
        // The Retropie configuration as the distribution starts it, and an exit to end the run.
        const fs::path conf = tmp / (game + ".conf");
        // The configuration is copied and "exit" is added, because DOSBox would otherwise stay
        // open after the game's last line and the test would wait for it. The converted file
        // itself is not changed.
        writeFile(conf, readFile(output / (id + ".conf")) + "exit\n");
        EXPECT_EQ(dosboxWithConf(conf), 0) << game;
        // The game writes this file to C:, so finding it in the game's folder proves that C: was
        // mounted there and that the program really ran, which the status of DOSBox alone would
        // not tell.
        EXPECT_EQ(readFile(output / (game + ".pc") / "RUNOK.TXT"), marker) << game;
    }
    EXPECT_TRUE(fs::exists(output / "crystal.pc" / "cd" / "crystal.cue"));
    // Exactly the first line of the cue sheet: "FILE", the quoted name, "BINARY" and the newline
    // are 26 characters. The archive's track has a longer name with blanks, so the sheet had to be
    // rewritten along with the renaming.
    EXPECT_EQ(readFile(output / "crystal.pc" / "cd" / "crystal.cue").substr(0, 26), "FILE \"crystal.bin\" BINARY\n");
}

// Batocera starts DOSBox with the game's dosbox.cfg and runs dosbox.bat from the game folder as C:.
TEST_F(SampleCollectionTest, BatoceraGamesRunInDosbox) {
    // Adds the floppy game to the two of the previous test and uses the other way of starting: a
    // configuration without the game's commands and a batch file that is called separately.
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "batocera", "--expert", "--mount-prefix", output.string(), "--output-mode", "surface",
                        "--fullresolution", "original", "--game", "Hello World (1991)", "--game",
                        "Crystal Disc (1995)", "--game", "Floppy Quest (1988)"});
    ASSERT_EQ(r.status, 0);
    // Floppy Quest runs its program from the floppy image in A: and leaves the marker on C:.
    for (const auto& [game, marker] : {std::pair<std::string, std::string>{"hello", "HELLO"}, {"crystal", "CRYSTAL"},
                                       {"quest", "QUEST"}}) {
        const fs::path folder = output / (game + ".pc");
        const fs::path conf = tmp / (game + ".conf");
        // The appended lines play the launcher's part: mount the game folder as C:, change to it,
        // call the batch and leave. They run because they follow the end of dosbox.cfg, which
        // therefore has to end inside its [autoexec] section.
        writeFile(conf, readFile(folder / "dosbox.cfg") + "mount c " + folder.string() + "\nc:\nCALL DOSBOX.BAT\nexit\n");
        EXPECT_EQ(dosboxWithConf(conf), 0) << game;
        EXPECT_EQ(readFile(folder / "RUNOK.TXT"), marker) << game;
    }
}

// Each target's converted games started as its device starts them. The output is copied where the
// device keeps it, below a folder that stands for the device's root: absolute paths of mount lines
// are read below that folder, as the device reads them below its own root. The plain game, the CD
// game and the floppy game each leave their marker on C:.
struct DeviceRunCase {
    std::string label;
    std::vector<std::string> options;
    // What of the output goes where on the device: output folder to device folder.
    std::vector<std::pair<std::string, std::string>> copies;
    // How the device starts DOSBox:
    //   batch: as Batocera's and Recalbox's launcher, RetroBat's, and DOSBox on OpenDingux do,
    //     "dosbox -userconf -exit <game folder>/dosbox.bat -c "set ROOT=<game folder>" -conf <game folder>/dosbox.cfg":
    //     DOSBox mounts the batch file's folder as C: and calls the batch;
    //   conf: "dosbox -conf <launch folder>/dosbox-SDL2.conf", the configuration mounting the game itself
    //     (Emuelec's launch script, changed as its instructions say).
    enum class Launch { batch, conf } launch;
    // This folder and the one in the next field are the same for targets that keep a game
    // together. Emuelec splits it, with the configuration below "pc" and the files below "pcdata",
    // so the launch files are sought in one place and the marker in the other.
    std::string gameFolder;    // on the device, "{}" standing for the short name: the batch's or the conf's folder
    std::string dataFolder;    // where the game's files are on the device
    // An empty text means the device's root itself. It matters for launch files with relative
    // paths, which DOSBox resolves from the folder it was started in.
    std::string workingFolder; // where the launcher starts DOSBox
};
std::ostream& operator<<(std::ostream& os, const DeviceRunCase& c) { return os << c.label; }

class DeviceRun : public SampleCollectionTest, public ::testing::WithParamInterface<DeviceRunCase> {
protected:
    // The mount and imgmount lines of a launch file with their absolute paths below the device root.
    static void resolveOnDevice(const fs::path& file, const fs::path& root) {
        std::string text = readFile(file);
        std::string resolved;
        for (size_t start = 0; start < text.size();) {
            // The end is placed behind the newline so that it stays with its line. Where no
            // newline follows, the rest of the text is the last line, and the loop ends because
            // the start then reaches the size.
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            std::string line = text.substr(start, end - start);
            start = end;
            // The command is recognised in a lower-case copy, while the replacement works on the
            // original line, so the letter case of the paths survives.
            std::string lower = line;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower.starts_with("mount ") || lower.starts_with("imgmount ")) {
                // Two forms of an absolute path are covered, in quotes and without. The slash must
                // follow a blank or a blank and a quote, so slashes inside a path are left alone.
                // A line changed by the first replacement has a quote after the blank and is not
                // caught there by the second one.
                replaceAll(line, " \"/", " \"" + root.string() + "/");
                replaceAll(line, " /", " " + root.string() + "/");
            }
            resolved += line;
        }
        writeFile(file, resolved);
    }

    // Puts the short name in place of "{}". The pattern is taken by value because it is changed
    // and returned; a pattern without the mark comes back as it is.
    static std::string withGame(std::string pattern, const std::string& game) {
        replaceAll(pattern, "{}", game);
        return pattern;
    }
};

TEST_P(DeviceRun, ConvertedGamesRunInDosbox) {
    const DeviceRunCase& device = GetParam();
    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                     "--game", "Hello World (1991)", "--game", "Crystal Disc (1995)",
                                     "--game", "Floppy Quest (1988)"};
    args.insert(args.end(), device.options.begin(), device.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");

    const fs::path root = tmp / "device";
    // A pair with "." takes the whole output, and Emuelec names its two folders separately. The
    // target folder is created first, so the content is copied into it.
    for (const auto& [from, to] : device.copies) {
        fs::create_directories(root / to);
        fs::copy(output / from, root / to, fs::copy_options::recursive);
    }
    const auto environment = zubtest::headlessDosbox(tmp);
    // The launcher's folder need not be a part of the output, as with RetroBat's own DOSBox
    // folder, so it is created here. DOSBox inherits it as its working folder, and relative mounts
    // depend on that, which is why the change stays in force for the whole loop.
    fs::create_directories(root / device.workingFolder);
    const zubtest::ScopedWorkingFolder working(root / device.workingFolder);
    for (const auto& [game, marker] : {std::pair<std::string, std::string>{"hello", "HELLO"}, {"crystal", "CRYSTAL"},
                                       {"quest", "QUEST"}}) {
        SCOPED_TRACE(game);
        const fs::path folder = root / withGame(device.gameFolder, game);
        std::vector<std::string> dosbox = {"/usr/bin/dosbox"};
        // The launch files are asserted first, so a missing one stops the test with a clear
        // message and not with whatever DOSBox does without it. The batch file is the one
        // rewritten here, since it holds the image lines.
        if (device.launch == DeviceRunCase::Launch::batch) {
            ASSERT_TRUE(fs::is_regular_file(folder / "dosbox.bat"));
            ASSERT_TRUE(fs::is_regular_file(folder / "dosbox.cfg"));
            resolveOnDevice(folder / "dosbox.bat", root);
            dosbox.insert(dosbox.end(), {"-userconf", "-exit", (folder / "dosbox.bat").string(), "-c",
                                         "set ROOT=" + folder.string(), "-conf", (folder / "dosbox.cfg").string()});
        } else {
            // Here the configuration does the work of both files: it mounts the data folder and
            // starts the game. It is rewritten first and gets its "exit" afterwards.
            const fs::path conf = folder / "dosbox-SDL2.conf";
            ASSERT_TRUE(fs::is_regular_file(conf));
            resolveOnDevice(conf, root);
            // Quitting the game ends DOSBox on the device; here an exit after the launch lines does.
            writeFile(conf, readFile(conf) + "exit\n");
            dosbox.insert(dosbox.end(), {"-conf", conf.string()});
        }
        zubtest::Child child(dosbox);
        std::vector<std::string> printed;
        child.readLines([&printed](const std::string& line) { printed.push_back(line); });
        EXPECT_EQ(child.wait(), 0) << join(printed, "\n");
        // For Emuelec this is below "pcdata", where the configuration mounts C:. The assertion
        // before reading shows what DOSBox printed, which is the useful hint when a mount failed.
        const fs::path note = root / withGame(device.dataFolder, game) / "RUNOK.TXT";
        ASSERT_TRUE(fs::is_regular_file(note)) << "the game did not run\n" << join(printed, "\n");
        EXPECT_EQ(readFile(note), marker);
    }
}

// Batocera and Retropie are absent because the two tests above start their output. The four here
// differ in one respect each: Recalbox has one folder for everything, RetroBat a separate working
// folder, Emuelec two folders and a configuration that mounts the game, and SimpleMenu launch
// files relative to the ROM folder.
INSTANTIATE_TEST_SUITE_P(
    Targets, DeviceRun,
    ::testing::Values(
        DeviceRunCase{"Recalbox", {"--target", "recalbox"}, {{".", "recalbox/share/roms/dos"}},
                      DeviceRunCase::Launch::batch, "recalbox/share/roms/dos/{}.pc", "recalbox/share/roms/dos/{}.pc", ""},
        // RetroBat's launcher starts DOSBox in its own folder, below which "..\..\roms\dos" is the ROM folder.
        DeviceRunCase{"Retrobat", {"--target", "retrobat"}, {{".", "RetroBat/roms/dos"}},
                      DeviceRunCase::Launch::batch, "RetroBat/roms/dos/{}.pc", "RetroBat/roms/dos/{}.pc",
                      "RetroBat/emulators/dosbox"},
        DeviceRunCase{"Emuelec",
                      {"--target", "emuelec"},
                      {{"pc", "storage/roms/pc"}, {"pcdata", "storage/roms/pcdata"}},
                      DeviceRunCase::Launch::conf, "storage/roms/pc/{}.pc", "storage/roms/pcdata/{}", ""},
        // The menu starts DOSBox in the folder it lists the games of: the launch files' mounts are relative to it.
        DeviceRunCase{"OpenDinguxSimpleMenu", {"--target", "OpenDingux/SimpleMenu"}, {{".", "media/sdcard/ROMS/DOS"}},
                      DeviceRunCase::Launch::batch, "media/sdcard/ROMS/DOS/{}.pc", "media/sdcard/ROMS/DOS/{}.pc",
                      "media/sdcard/ROMS/DOS"}),
    [](const auto& info) { return info.param.label; });

// Download on demand: the sample game whose archive is missing is fetched, then converted.
class DownloadOnDemandTest : public SampleCollectionTest {
protected:
    // The base class goes first, as the folders used below are made by it. The archive's absence
    // is asserted because the tests would prove nothing if the sample came with it. The archive is
    // built here once and kept as bytes, so each test can serve it and later compare what arrived.
    void SetUp() override {
        SampleCollectionTest::SetUp();
        sandbox.emplace(tmp / "aria2-home");
        archivePath = getCollectionGamesDir(collection, ZUBDOS) / "Missing Adventure (1989).zip";
        ASSERT_FALSE(fs::exists(archivePath));
        writeZip(tmp / "served.zip", {{"missing/MISSING.EXE", "MZ missing"}, {"missing/STORY.TXT", "once upon a time"}});
        archive = readFile(tmp / "served.zip");
    }
    // Undoes the set-up in the opposite order. The server and the download tool's home folder lie
    // on top of what the base class made, so they are ended before it takes its part down.
    void TearDown() override {
        server.stop();
        sandbox.reset();
        SampleCollectionTest::TearDown();
    }

    // The mirror is the address of a folder with a slash at its end, and the program adds the
    // archive's name to it. Tests choose the outcome by passing an address that is served, one
    // that is not, or one where nobody listens. -v is given because the checks read the single
    // steps.
    RunResult convertMissing(const std::string& mirror) {
        return cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                    "batocera", "--game", "Missing Adventure (1989)", "--download-on-demand", "--mirror-url", mirror,
                    "-v"});
    }

    // What holds after a successful download, wherever the file came from: the missing archive was
    // announced, it now lies in the collection with exactly the served bytes, the game was
    // converted from it, and neither an error log nor a partial file is left.
    void expectConverted(const RunResult& r) {
        EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
        EXPECT_TRUE(has(r.out, "  <WARNING> " + archivePath.string() + " not found"));
        EXPECT_EQ(readFile(archivePath), archive);
        EXPECT_EQ(readFile(output / "missing.pc" / "STORY.TXT"), "once upon a time");
        EXPECT_TRUE(fs::exists(output / "missing.pc" / "dosbox.bat"));
        EXPECT_TRUE(fs::exists(output / "missing.pc" / "dosbox.cfg"));
        EXPECT_FALSE(fs::exists(output / "error_log.txt"));
        EXPECT_FALSE(fs::exists(archivePath.string() + ".part"));
    }

    // The collection's torrent of these files, with the local server as its web seed, and its index.
    void seedTorrent(const std::vector<zubtest::TorrentFile>& files) {
        // The index numbers the files from 1 in the order in which the torrent is given them, for
        // example "2:ZubDOS/Missing Adventure (1989).zip". Both are built from the same list,
        // because a number that pointed to another file would fetch the wrong archive.
        std::string index;
        for (size_t i = 0; i < files.size(); ++i) {
            writeFile(tmp / "seed" / "ZubDOS" / files[i].name, files[i].content);
            index += std::to_string(i + 1) + ":ZubDOS/" + files[i].name + "\n";
        }
        // The folder is served under the address that is then written into the torrent as its web
        // seed. The torrent and the index go into the program's cache folder, so no outside peer
        // or server is involved.
        server.serveFolder("/seed/", tmp / "seed");
        const fs::path tools = program / "cache" / "aria";
        writeFile(tools / "ZubDOS.torrent", zubtest::makeTorrent("ZubDOS", files, server.url("/seed/")));
        writeFile(tools / "index.txt", index);
    }

    // Serves the mirror and the torrent's content alike, and records the requests it gets, which
    // lets a test check how the program asked.
    zubtest::LocalHttpServer server;
    // Optional because it needs a path below the temporary folder, which is known once the base
    // class has been set up, so it cannot be built together with the fixture.
    std::optional<zubtest::Aria2Sandbox> sandbox;
    fs::path archivePath;
    std::string archive;
};

// The straightforward path: the mirror has the file. The route is registered under the plain name,
// while the recorded request shows it percent-encoded, with %20 for blanks and %28 and %29 for the
// parentheses.
TEST_F(DownloadOnDemandTest, MissingArchiveComesFromTheWebMirror) {
    zubtest::HttpRoute served;
    served.body = archive;
    server.route("/ZubDOS/Missing Adventure (1989).zip", served);
    const auto r = convertMissing(server.url("/ZubDOS/"));
    expectConverted(r);
    EXPECT_TRUE(has(r.out, "  Downloading Missing Adventure (1989).zip of size " + std::to_string(archive.size()) + " b"));
    EXPECT_FALSE(has(r.out, "  <WARNING> Web download Failed, trying Torrent"));
    const auto requests = server.requests();
    // Exactly one request: the size printed above was learned from the download itself, without
    // asking beforehand, and nothing was fetched twice.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ZubDOS/Missing%20Adventure%20%281989%29.zip");
}

// The mirror answers 404; Debian's aria2c then takes the archive out of the collection's torrent,
// whose web seed is the local server.
TEST_F(DownloadOnDemandTest, WhenTheMirrorFailsTheTorrentFetchesIt) {
    // The wanted archive lies between two others filled with noise. Choosing the wrong number from
    // the index would bring bytes that the comparison with the served archive rejects.
    seedTorrent({{"Hello World (1991).zip", zubtest::noise(30000, 11)},
                 {"Missing Adventure (1989).zip", archive},
                 {"Zero Bytes (1994).zip", zubtest::noise(20000, 12)}});

    // No route exists below "/mirror/", so the server answers that the file is not found. The same
    // server still delivers the torrent's content under "/seed/", so the failure is limited to the
    // first way.
    const auto r = convertMissing(server.url("/mirror/"));
    expectConverted(r);
    EXPECT_TRUE(has(r.out, "  <ERROR> error 404 while downloading from web " + archivePath.string() + ": Not Found"));
    EXPECT_TRUE(has(r.out, "  <WARNING> Web download Failed, trying Torrent"));
    EXPECT_TRUE(has(r.out, "  Downloading... Missing Adventure (1989).zip"));
    EXPECT_TRUE(has(r.out, "  Download Succeeded!"));
    // A torrent is fetched in pieces that can reach into neighbouring files. The working folder
    // and the control file that aria2 keeps for an unfinished neighbour must both be gone from the
    // collection afterwards.
    EXPECT_FALSE(fs::exists(getCollectionGamesDir(collection, ZUBDOS) / "DOWNLOAD"));
    EXPECT_FALSE(fs::exists(getCollectionGamesDir(collection, ZUBDOS) / "Hello World (1991).zip.aria2"));
}

// An archive of 0 bytes counts as missing: download on demand fetches it in its place, from the web
// mirror or, when that fails, from the torrent (aria2c writing over the empty file).
TEST_F(DownloadOnDemandTest, AnEmptyArchiveIsFetchedInItsPlace) {
    // The sample brings this empty archive itself, and the two assertions make sure of it. The
    // test then fetches it in two ways, each starting from an empty file.
    const fs::path empty = getCollectionGamesDir(collection, ZUBDOS) / "Zero Bytes (1994).zip";
    ASSERT_TRUE(fs::exists(empty));
    ASSERT_EQ(fs::file_size(empty), 0u);
    writeZip(tmp / "zero.zip", {{"zerobyte/ZERO.EXE", "MZ zero"}, {"zerobyte/README.TXT", "not empty now"}});
    const std::string zero = readFile(tmp / "zero.zip");
    for (const bool web : {true, false}) {
        SCOPED_TRACE(web ? "web mirror" : "torrent");
        fs::remove_all(output);
        fs::create_directories(output);
        // The first turn has filled the archive, so it is emptied again for the second. The output
        // folder was cleared above for the same reason, as the game would otherwise count as
        // converted.
        writeFile(empty, "");
        // The preset address is one that the server does not know. The web turn replaces it with a
        // served one; the torrent turn keeps it, so the mirror fails and the torrent has to step
        // in.
        std::string mirror = server.url("/mirror/");
        if (web) {
            zubtest::HttpRoute served;
            served.body = zero;
            server.route("/ZubDOS/Zero Bytes (1994).zip", served);
            mirror = server.url("/ZubDOS/");
        } else {
            seedTorrent({{"Zero Bytes (1994).zip", zero}});
        }
        const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                            "batocera", "--game", "Zero Bytes (1994)", "--download-on-demand", "--mirror-url", mirror,
                            "-v"});
        EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
        // Both ways print the same message about the empty file. That the archive has the new
        // bytes afterwards shows that the download took its place, and the game's README shows
        // that the conversion used it.
        EXPECT_TRUE(has(r.out, "  <WARNING>" + empty.string() + " is 0 bytes: it counts as missing and is left as it is."));
        EXPECT_EQ(readFile(empty), zero);
        EXPECT_EQ(readFile(output / "zerobyte.pc" / "README.TXT"), "not empty now");
    }
}

} // namespace

namespace {

// A set of options with the paths that must and must not be there afterwards. The second list is
// as important as the first, since it catches a folder left beside its zip or a file that belongs
// to another distribution.
struct LayoutCase {
    std::string label;
    std::vector<std::string> options;
    std::vector<std::string> present; // relative to the output folder; "dir/" for folders
    std::vector<std::string> absent;
};
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) { return os << c.label; }

class TargetLayout : public SampleCollectionTest, public ::testing::WithParamInterface<LayoutCase> {};

// Each distribution's final layout, shown on the sample game "hello" (genre Puzzle).
TEST_P(TargetLayout, FinalFilesOfHello) {
    // Two games of different genres are converted, so that a layout with genre folders shows both
    // "Puzzle" and "Tools". A case looks at a few telling paths and not at the complete tree.
    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                     "--game", "Hello World (1991)", "--game", "Color Bars (1992)"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const auto r = cli(args);
    EXPECT_EQ(r.status, 0);
    for (const auto& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
    // The listing writes folders with a slash at the end. A case therefore has to say "hello.pc/"
    // for the folder, and "hello.pc" would match nothing.
    const auto tree = zubtest::listTree(output);
    for (const std::string& path : GetParam().present)
        EXPECT_TRUE(std::find(tree.begin(), tree.end(), path) != tree.end()) << path << " missing";
    for (const std::string& path : GetParam().absent)
        EXPECT_TRUE(std::find(tree.begin(), tree.end(), path) == tree.end()) << path << " present";
}

// The cases vary zipping, genre folders, long names and pad mappings. A pad file lies in the game
// folder as "padto.keys", but beside the zip as "hello.keys", where the zip takes the folder's
// place. Both Recalbox cases pass --long-folders and still expect short names. For Emuelec and
// Recalbox a mapper.map leaves no pad file behind.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetLayout,
    ::testing::Values(
        LayoutCase{"Batocera",
                   {"--target", "batocera"},
                   {"hello.pc/HELLO.COM", "hello.pc/Hello World (1991).txt", "hello.pc/dosbox.cfg", "hello.pc/dosbox.bat",
                    "gamelist.xml", "downloaded_images/Hello World-01.jpg", "manuals/Hello World (1991).txt"},
                   {"hello.zip"}},
        LayoutCase{"BatoceraPureZipLongGenre",
                   {"--target", "batocera", "--dosbox-pure-zip", "--long-folders", "--genre-subfolders"},
                   {"Puzzle/Hello World (1991).zip", "Tools/Color Bars & Test Tones (1992).zip", "gamelist.xml"},
                   {"Puzzle/Hello World (1991).pc/"}},
        LayoutCase{"RetrobatPureZip", {"--target", "retrobat", "--dosbox-pure-zip"}, {"hello.zip"}, {"hello.pc/"}},
        LayoutCase{"BatoceraPadToKeys",
                   {"--target", "batocera", "--mapper", "padto.keys"},
                   {"hello.pc/padto.keys", "colors.pc/padto.keys"},
                   {"hello.keys"}},
        LayoutCase{"RetrobatPadToKeysPureZip",
                   {"--target", "retrobat", "--mapper", "padto.keys", "--dosbox-pure-zip"},
                   {"hello.zip", "hello.keys", "colors.zip", "colors.keys"},
                   {"hello.pc/"}},
        LayoutCase{"RecalboxP2kPureZip",
                   {"--target", "recalbox", "--dosbox-pure-zip", "--long-folders", "--mapper", "p2k"},
                   {"hello.zip", "hello.pc.p2k.cfg", "gamelist.xml"},
                   {"hello.pc/"}},
        LayoutCase{"RetropieGenre",
                   {"--target", "retropie", "--genre-subfolders"},
                   {"Puzzle/hello.pc/HELLO.COM", "Puzzle/hello.pc/Hello World (1991).txt", "Puzzle/Hello World (1991).conf",
                    "gamelist.xml"},
                   {"Puzzle/hello.pc/dosbox.cfg", "Puzzle/hello.pc/dosbox.bat"}},
        LayoutCase{"EmuelecGenre",
                   {"--target", "emuelec", "--genre-subfolders"},
                   {"pcdata/Puzzle/hello/HELLO.COM", "pcdata/Puzzle/hello/Hello World (1991).txt",
                    "pc/Puzzle/hello.pc/Hello World (1991).bat", "pc/Puzzle/hello.pc/dosbox-SDL2.conf",
                    "pc/Puzzle/hello.pc/Hello World (1991).txt", "pc/gamelist.xml", "pc/manuals/", "pc/downloaded_images/",
                    "instructions for emuelec.txt"},
                   {"gamelist.xml", "manuals/", "downloaded_images/", "Puzzle/", "pcdata/Puzzle/hello/dosbox.cfg"}},
        LayoutCase{"Esoteric",
                   {"--target", "opendingux/esoteric", "--mapper", "mapper.map"},
                   {"hello.pc/HELLO.COM", "hello.pc/dosbox.cfg", "hello.pc/dosbox.bat", "hello.pc/.previews/dosbox.png",
                    "hello.pc/mapper.map", ".previews/hello.pc.png", "manuals/"},
                   {"gamelist.xml", "downloaded_images/"}},
        LayoutCase{"Retropie",
                   {"--target", "retropie"},
                   {"hello.pc/HELLO.COM", "Hello World (1991).conf", "Color Bars & Test Tones (1992).conf"},
                   {"hello.pc/dosbox.cfg"}},
        LayoutCase{"Emuelec",
                   {"--target", "emuelec", "--mapper", "mapper.map"},
                   {"pcdata/hello/HELLO.COM", "pc/hello.pc/dosbox-SDL2.conf", "pc/gamelist.xml"},
                   {"pc/hello.pc/mapper.map", "hello.pc/"}},
        LayoutCase{"RecalboxPlain",
                   {"--target", "recalbox", "--long-folders", "--mapper", "mapper.map"},
                   {"hello.pc/HELLO.COM", "hello.pc/dosbox.cfg", "hello.pc/dosbox.bat", "gamelist.xml"},
                   {"hello.zip", "hello.pc.p2k.cfg"}},
        LayoutCase{"EsotericGenre",
                   {"--target", "opendingux/esoteric", "--genre-subfolders"},
                   {"Puzzle/hello.pc/.previews/dosbox.png", "Puzzle/.previews/hello.pc.png", "Tools/.previews/colors.pc.png"},
                   {"gamelist.xml", "Puzzle/hello.pc/mapper.map"}},
        LayoutCase{"SimpleMenu",
                   {"--target", "opendingux/simplemenu"},
                   {"hello.pc/.media/dosbox.png", ".media/hello.pc.png"},
                   {"hello.pc/mapper.map", "gamelist.xml"}}),
    [](const auto& info) { return info.param.label; });

// What the closing paragraph of a run must say for one target. The device texts are searched as
// they stand, while the output paths are first cut out of the paragraph and then compared as whole
// names.
struct DeliveryCase {
    std::string label;
    std::vector<std::string> options;
    std::string heading;              // the paragraph's first line
    std::vector<std::string> device;  // what it must say about the device
    std::vector<std::string> outputs; // what of the output folder it must name, relative ("" the folder itself)
    // The underscore is needed because "not" is a reserved word in C++. It has a default because
    // few cases have something to forbid.
    std::vector<std::string> not_ = {}; // what it must not say
};
std::ostream& operator<<(std::ostream& os, const DeliveryCase& c) { return os << c.label; }

// The paths below the output folder that lines name, relative to it ("" for the folder itself): a
// path runs to the next blank, comma, semicolon or parenthesis, or to its closing quote when it
// follows one.
std::vector<std::string> outputPathsNamed(const std::vector<std::string>& lines, const fs::path& output) {
    // The output folder's own path is the mark to search for. It is absolute and belongs to this
    // test's temporary folder, so ordinary text does not contain it by chance.
    const std::string prefix = output.string();
    std::vector<std::string> named;
    for (const std::string& line : lines) {
        // A line can name several paths, so the search goes on one character behind the last find
        // until nothing more turns up.
        for (size_t at = line.find(prefix); at != std::string::npos; at = line.find(prefix, at + 1)) {
            const size_t after = at + prefix.size();
            // Where the folder's path is not followed by a slash, the text means the output folder
            // itself, recorded as an empty name. "copy everything in <output> (the games" is such
            // a case.
            if (after == line.size() || line[after] != '/') {
                named.push_back("");
                continue;
            }
            // A quote directly before the path means that the name may contain blanks and runs to
            // the closing quote. That is how "instructions for emuelec.txt" is read as one name,
            // where the rule for plain paths would stop after "instructions".
            const bool quoted = at > 0 && line[at - 1] == '"';
            const size_t end = quoted ? line.find('"', after) : line.find_first_of(" ,;)", after);
            // Skips the slash and takes the rest up to the end found, or up to the end of the line
            // if there is none. Full stops and colons are then removed from the end, as they
            // belong to the sentence; a dot at the start, as in ".media", stays.
            std::string relative = line.substr(after + 1, end == std::string::npos ? std::string::npos : end - after - 1);
            while (!relative.empty() && (relative.back() == '.' || relative.back() == ':')) relative.pop_back();
            named.push_back(relative);
        }
    }
    return named;
}

class Delivery : public SampleCollectionTest, public ::testing::WithParamInterface<DeliveryCase> {};

// After the summary, a finished run says what to copy where on the device: every part of the
// output folder it names is really there, and the device folders are the distribution's own.
TEST_P(Delivery, ParagraphNamesWhatTheOutputHoldsAndWhereItGoes) {
    // The paragraph is taken to be whatever follows the result line, so text printed after it by a
    // later change would be checked along with it. The number 2 in the result line assures that
    // both games are really there for the paths to point at.
    const DeliveryCase& c = GetParam();
    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                     "--game", "Hello World (1991)", "--game", "Color Bars (1992)"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    ASSERT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    const auto summary = std::find_if(r.out.begin(), r.out.end(), [](const std::string& line) {
        return line.starts_with("Result: 2 games converted");
    });
    ASSERT_NE(summary, r.out.end()) << join(r.out, "\n");
    const std::vector<std::string> paragraph(summary + 1, r.out.end());
    // At least a heading and one more line, as the heading is read by its index right after this.
    ASSERT_GE(paragraph.size(), 2u) << join(r.out, "\n");
    EXPECT_EQ(paragraph[0], c.heading);
    const std::string text = join(paragraph, "\n");
    for (const std::string& device : c.device) EXPECT_NE(text.find(device), std::string::npos) << device << "\n" << text;
    for (const std::string& absent : c.not_) EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
    const std::vector<std::string> named = outputPathsNamed(paragraph, output);
    // Without this check the loop below would pass a paragraph that names no path at all.
    EXPECT_FALSE(named.empty()) << text;
    // The two loops cover both directions. This one checks that whatever is named exists, so a
    // user is not sent after a missing folder; the next one checks that the parts the case lists
    // are named, so none is forgotten.
    for (const std::string& relative : named)
        EXPECT_TRUE(fs::exists(output / relative)) << "the paragraph names " << (output / relative) << "\n" << text;
    for (const std::string& expected : c.outputs)
        EXPECT_NE(std::find(named.begin(), named.end(), expected), named.end()) << expected << "\n" << text;
}

// The blank at the end of "into /storage/roms/pc " keeps it from matching the longer "pcdata". The
// expert case replaces the usual device folder by the given prefix and forbids the usual one. The
// two OpenDingux menus keep their previews in different hidden folders, and each case forbids the
// folder of the other.
INSTANTIATE_TEST_SUITE_P(
    Targets, Delivery,
    ::testing::Values(
        DeliveryCase{"Batocera", {"--target", "batocera"}, "Copying to your device (Batocera):",
                     {"/userdata/roms/dos on the device", "\\\\BATOCERA\\share\\roms\\dos over the network"}, {""}},
        DeliveryCase{"BatoceraPureZipGenres", {"--target", "batocera", "--dosbox-pure-zip", "--genre-subfolders"},
                     "Copying to your device (Batocera):", {"/userdata/roms/dos"}, {""}},
        DeliveryCase{"BatoceraExpertPrefix",
                     {"--target", "batocera", "--expert", "--mount-prefix", "/media/usb0/roms/dos"},
                     "Copying to your device (Batocera):", {"/media/usb0/roms/dos, the folder the launch files mount"},
                     {""}, {"/userdata"}},
        DeliveryCase{"Recalbox", {"--target", "recalbox", "--mapper", "p2k"}, "Copying to your device (Recalbox):",
                     {"/recalbox/share/roms/dos on the device", "\\\\RECALBOX\\share\\roms\\dos"}, {""}},
        DeliveryCase{"Retropie", {"--target", "retropie"}, "Copying to your device (Retropie):",
                     {"/home/pi/RetroPie/roms/pc", "~/RetroPie/roms/pc", ".conf"}, {""}},
        DeliveryCase{"Retrobat", {"--target", "retrobat"}, "Copying to your device (Retrobat):",
                     {"<RetroBat folder>\\roms\\dos"}, {""}},
        DeliveryCase{"Emuelec", {"--target", "emuelec", "--genre-subfolders"}, "Copying to your device (Emuelec):",
                     {"into /storage/roms/pc ", "into /storage/roms/pcdata ", "/emuelec/scripts/emuelecRunEmu.sh",
                      "RUNTHIS"},
                     {"pc", "pcdata", "instructions for emuelec.txt"}},
        DeliveryCase{"SimpleMenu", {"--target", "opendingux/simplemenu"},
                     "Copying to your device (OpenDingux/SimpleMenu):", {"SD card", "SimpleMenu", "dosbox.bat"},
                     {"", ".media"}, {".previews"}},
        DeliveryCase{"Esoteric", {"--target", "opendingux/esoteric", "--mapper", "mapper.map"},
                     "Copying to your device (OpenDingux/Esoteric):", {"SD card", "Esoteric"}, {"", ".previews"},
                     {".media"}},
        DeliveryCase{"MiSTer", {"--target", "mister"}, "Copying to your device (MiSTer):",
                     {"into games/ao486 on the MiSTer's SD card", "FILES.IDX",
                      "the TDL launcher program itself is not part of the output"},
                     {"ao486", "TDL_VHD"}}),
    [](const auto& info) { return info.param.label; });

// An output folder holding another collection's conversion is named in a warning by plan and by
// convert; the conversion goes on and adds its games to that gamelist.
TEST_F(SampleCollectionTest, AnOutputFolderOfAnotherCollectionIsWarnedAbout) {
    // A foreign gamelist and an empty TDL_VHD folder are enough to make the output folder look
    // like two earlier conversions. Each gives its own warning, and neither stops the run.
    writeFile(output / "gamelist.xml", "<?xml version=\"1.0\"?>\n<gameList>\n  <game><path>./Pinball.d64</path>"
                                       "<name>Pinball Dreams</name></game>\n</gameList>\n");
    fs::create_directories(output / "TDL_VHD");
    const std::string gamelistWarning = "The output folder already holds a conversion of something else: its gamelist " +
                                        (output / "gamelist.xml").string() +
                                        " lists 1 game (\"Pinball Dreams\"...), none of them a game of this "
                                        "collection (ZubDOS v6); this run adds its games to that list";
    const std::string misterWarning = "The output folder already holds a MiSTer conversion: " +
                                      (output / "TDL_VHD").string() +
                                      " (the TDL launcher's games and index); this Batocera run writes its games "
                                      "beside it, which MiSTer does not read";
    // The game's name is deliberately the last element, because the third run further down
    // replaces just that.
    const std::vector<std::string> args = {"--collection", collection.string(), "--output", output.string(),
                                           "--target", "batocera", "--game", "Hello World (1991)"};
    // plan comes first. It writes nothing, so convert finds the folder in the same state and must
    // give the same two warnings. They differ in their marking alone, "WARNING: " from plan and
    // "<WARNING> " from convert.
    std::vector<std::string> plan = {"plan"};
    plan.insert(plan.end(), args.begin(), args.end());
    const auto planned = cli(plan);
    EXPECT_EQ(planned.status, 0) << join(planned.out, "\n");
    EXPECT_TRUE(has(planned.out, "WARNING: " + gamelistWarning)) << join(planned.out, "\n");
    EXPECT_TRUE(has(planned.out, "WARNING: " + misterWarning)) << join(planned.out, "\n");

    std::vector<std::string> convert = {"convert"};
    convert.insert(convert.end(), args.begin(), args.end());
    const auto r = cli(convert);
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    EXPECT_TRUE(has(r.out, "<WARNING> " + gamelistWarning)) << join(r.out, "\n");
    EXPECT_TRUE(has(r.out, "<WARNING> " + misterWarning)) << join(r.out, "\n");
    // The new game is added to the list and the foreign entry is kept, as the warning has
    // announced.
    const std::string gamelist = readFile(output / "gamelist.xml");
    EXPECT_NE(gamelist.find("Pinball Dreams"), std::string::npos);
    EXPECT_NE(gamelist.find("./hello.pc"), std::string::npos) << gamelist;

    // Converting more of the same collection into it is no longer warned about.
    convert.back() = "Color Bars (1992)";
    // The list now holds a game of this collection, so the sentence "none of them a game of this
    // collection" would no longer be true.
    const auto again = cli(convert);
    EXPECT_EQ(again.status, 0);
    EXPECT_FALSE(has(again.out, "<WARNING> " + gamelistWarning)) << join(again.out, "\n");
}

// Converts one CD game for three targets and reads the commands that end up in its configuration.
// The game is the same, so the differences shown are those of the targets: where C: is mounted,
// and whether it is mounted at all.
TEST_F(SampleCollectionTest, FinishedFilesHoldTheLaunchCommands) {
    auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "retropie",
                  "--genre-subfolders", "--game", "Crystal Disc (1995)"});
    ASSERT_EQ(r.status, 0);
    // The genre folder appears twice, in the place of the file and in the mount line. If the two
    // did not agree, the device would mount a folder that does not exist.
    const std::string conf = readFile(output / "Adventure-Visual" / "Crystal Disc - L'Éclat Perdu (1995).conf");
    EXPECT_TRUE(conf.ends_with("[autoexec]\nmount c /home/pi/RetroPie/roms/pc/Adventure-Visual/crystal.pc\nc:\n"
                               "imgmount -u d\nimgmount d .\\cd\\crystal.cue -t cdrom\nc:\nd:\\CRYSTAL.COM\n"))
        << conf;

    // The output is emptied before the next target, so the files read afterwards belong to that
    // run.
    fs::remove_all(output);
    fs::create_directories(output);
    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "emuelec",
             "--game", "Crystal Disc (1995)"});
    ASSERT_EQ(r.status, 0);
    // Emuelec mounts the data folder "pcdata/crystal", while the configuration itself lies below
    // "pc". The remaining lines are the same as for Retropie.
    const std::string sdl2 = readFile(output / "pc" / "crystal.pc" / "dosbox-SDL2.conf");
    EXPECT_TRUE(sdl2.ends_with("[autoexec]\nmount c /storage/roms/pcdata/crystal\nc:\nimgmount -u d\n"
                               "imgmount d .\\cd\\crystal.cue -t cdrom\nc:\nd:\\CRYSTAL.COM\n"))
        << sdl2;
    // The text is compared in full because this file is the user's instruction for a change that
    // must be made on the device by hand.
    EXPECT_EQ(readFile(output / "instructions for emuelec.txt"),
              "The script /emuelec/scripts/emuelecRunEmu.sh must be modified to read the exported configuration files "
              "(need to comment/uncomment the relevant RUNTHIS commands)\n");

    // The DOSBox Pure zip holds the configuration with the launch commands, read by real unzip.
    fs::remove_all(output);
    fs::create_directories(output);
    r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target", "batocera",
             "--dosbox-pure-zip", "--game", "Crystal Disc (1995)"});
    ASSERT_EQ(r.status, 0);
    // The first command tests the archive's checksums and the second unpacks it. Both go through a
    // shell, so the paths are in single quotes, and a status other than 0 stops the test before
    // files are read that may not exist.
    ASSERT_EQ(std::system(("unzip -tqq '" + (output / "crystal.zip").string() + "'").c_str()), 0);
    ASSERT_EQ(std::system(("unzip -qq '" + (output / "crystal.zip").string() + "' -d '" + (tmp / "pure").string() + "'").c_str()), 0);
    const std::string pure = readFile(tmp / "pure" / "dosbox.conf");
    // No line mounts C:, because DOSBox Pure offers the zip's content as C: itself. The image path
    // stays relative to it.
    EXPECT_TRUE(pure.ends_with("[autoexec]\nimgmount -u d\nimgmount d .\\cd\\crystal.cue -t cdrom\nc:\nd:\\CRYSTAL.COM\n"))
        << pure;
    EXPECT_NE(pure.find("[sdl]\nfullscreen=true\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(tmp / "pure" / "cd" / "crystal.bin"));
    // A second reader checks the archive: testzip gives None when the stored checksums agree. The
    // program then prints the entries that end in a slash, joined into one line, which is why one
    // text with both folder names is expected. It shows that folders have entries of their own in
    // the zip.
    zubtest::Child python({"/usr/bin/python3", "-c",
                         "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "print(' '.join(sorted(n for n in z.namelist() if n.endswith('/'))))\n",
                         (output / "crystal.zip").string()});
    std::vector<std::string> folders;
    python.readLines([&folders](const std::string& line) { folders.push_back(line); });
    EXPECT_EQ(python.wait(), 0);
    EXPECT_EQ(folders, (std::vector<std::string>{"CDISC/ cd/"}));
    // The zip holds its configuration under the name dosbox.conf. The name used in a game folder
    // for the other Batocera layout must not be there as well.
    EXPECT_FALSE(fs::exists(tmp / "pure" / "dosbox.cfg"));
}

} // namespace

namespace {

// Two games go through a whole MiSTer run. The lists tell the final places from the intermediate
// ones: "games", "cd", the gamelist and the pictures serve while the run works and must be gone at
// its end.
TEST_F(SampleCollectionTest, MisterRunEndsWithTheLauncherTree) {
    // Called at once, so that the working folder is the temporary one during the run alone. The
    // next check can then look there for files that were written to the working folder by mistake.
    const auto r = [&] {
        const zubtest::ScopedWorkingFolder inTmp(tmp);
        return cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                    "mister", "--game", "Hello World (1991)", "--game", "Crystal Disc (1995)"});
    }();
    EXPECT_FALSE(fs::exists(tmp / "name_mapping.txt")) << "nothing is written into the working folder";
    EXPECT_EQ(r.status, 0);
    for (const auto& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
    const auto tree = zubtest::listTree(output);
    for (const std::string path : {"TDL_VHD/", "TDL_VHD/FILES.IDX", "TDL_VHD/TITLES.IDX", "TDL_VHD/files/",
                                   "ao486/", "ao486/cd/", "manuals/"})
        EXPECT_TRUE(std::find(tree.begin(), tree.end(), path) != tree.end()) << path << " missing";
    for (const std::string path : {"games/", "gamelist.xml", "downloaded_images/", "hello.pc/", "cd/"})
        EXPECT_TRUE(std::find(tree.begin(), tree.end(), path) == tree.end()) << path << " present";
    EXPECT_TRUE(fs::exists(output / "name_mapping.txt"));
    // Two games and the two extra archives make four. The ending is compared without regard to
    // case because DOS names are in capitals, and unzip tests each archive.
    size_t zips = 0;
    for (const auto& entry : fs::directory_iterator(output / "TDL_VHD" / "files")) {
        if (!equalsIgnoreCase(entry.path().extension().string(), ".zip")) continue;
        ++zips;
        EXPECT_EQ(std::system(("unzip -tqq '" + entry.path().string() + "' > /dev/null").c_str()), 0) << entry.path();
    }
    EXPECT_EQ(zips, 4u) << "two games and the two extra archives";
    // A second MiSTer run into the same folder is refused, as an error, and changes nothing; the
    // plan says so beforehand.
    const std::string refusal = "Found a previous MiSTer conversion in the output folder " + output.string() +
                                " (its TDL_VHD folder): move or delete it, or choose another output folder";
    // The refusal is foreseen by plan, with status 1 and a verdict on standard output, and
    // repeated by convert as an error on standard error with the program's name in front. The
    // shared part of the text is the same, so what plan announces is what happens.
    const auto plan = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target",
                           "mister", "--game", "Hello World (1991)"});
    EXPECT_EQ(plan.status, 1);
    EXPECT_TRUE(has(plan.out, "Verdict: REFUSED: " + refusal)) << join(plan.out, "\n");
    const auto again = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                            "mister", "--game", "Hello World (1991)"});
    EXPECT_EQ(again.status, 1);
    // The list of paths taken after the first run is compared again, so the refused run has
    // neither added nor removed anything.
    EXPECT_EQ(zubtest::listTree(output), tree);
    EXPECT_TRUE(has(again.err, "zubconverter-cli: " + refusal)) << join(again.err, "\n");
}

// What a user may already have in the folder a conversion writes into (a MiSTer card's root, a
// distribution's "roms" folder): all of it must be there afterwards, byte for byte.
struct UserFilesCase {
    // A target and what its run may add to a folder that is already in use. The user's files
    // themselves are the same for each case and stand in the test.
    std::string label;
    std::vector<std::string> options;
    // Where a target writes a gamelist at the top, it adds its games to the user's and so changes
    // the file. Setting this to true says that it must not, and gives the user a gamelist and
    // pictures to be left alone.
    bool noGamelistTarget;                 // the target keeps no gamelist: the user's stays as it is
    std::vector<std::string> made;         // what the conversion itself must have written
    std::vector<std::string> topFolders;   // the only folders at the top afterwards (empty: not checked)
};
std::ostream& operator<<(std::ostream& os, const UserFilesCase& c) { return os << c.label; }

class UserFilesSurvive : public SampleCollectionTest, public ::testing::WithParamInterface<UserFilesCase> {};

// Fills the output folder with files of the user's, converts into it and checks each of them byte
// for byte. The run is expected to succeed, so nothing here may be taken for an obstacle either.
TEST_P(UserFilesSurvive, EveryFileTheRunDidNotMakeIsKept) {
    const UserFilesCase& c = GetParam();
    // The names are chosen to cross the run's own: "games" is a folder that a MiSTer run works in,
    // and "Puzzle" is the genre folder of Hello World. Others, like "saves", have nothing to do
    // with a conversion and must simply be passed by.
    std::map<std::string, std::string> mine = {
        {"snes/Super Mario World.sfc", "the user's SNES game"},
        {"saves/NES/mario.sav", "a save of months of play"},
        {"config/MiSTer.ini", "[MiSTer]\nvideo_mode=8\n"},
        {"games/NES/mario.nes", "NES\x1a the user's game"},
        {"Puzzle/notes.txt", "a folder of the user's named like the genre the run puts Hello World in"},
        {"readme.txt", "the user's own file"},
    };
    // The second picture has the name of the cover that the run would fetch for Hello World. A run
    // that used this folder for its own pictures and cleared it afterwards would overwrite or
    // remove it.
    if (c.noGamelistTarget) {
        mine["gamelist.xml"] = "<?xml version=\"1.0\"?>\n<gameList>\n  <game>\n    <path>./mine.sfc</path>\n"
                               "    <rating>0.9</rating>\n    <favorite>true</favorite>\n  </game>\n</gameList>\n";
        mine["downloaded_images/mine.png"] = "the user's picture";
        mine["downloaded_images/Hello World-01.jpg"] = "a picture of the user's with a cover's name";
    }
    for (const auto& [path, content] : mine) writeFile(output / path, content);
    // An empty folder holds no file that would give its loss away, so it is checked by itself. A
    // clean-up that removes empty folders without asking who made them would take it.
    fs::create_directories(output / "empty folder");

    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                     "--game", "Hello World (1991)", "--game", "Crystal Disc (1995)"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const auto r = cli(args);
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    for (const auto& [path, content] : mine) {
        // Stops the test if a file is gone, as reading its content next would make no sense.
        ASSERT_TRUE(fs::exists(output / path)) << path << " was removed";
        EXPECT_EQ(readFile(output / path), content) << path;
    }
    EXPECT_TRUE(fs::is_directory(output / "empty folder"));
    for (const std::string& path : c.made) EXPECT_TRUE(fs::exists(output / path)) << path << " missing";
    if (!c.topFolders.empty()) {
        // The names are sorted by character value, so capitals come first, as in "Puzzle",
        // "TDL_VHD", "ao486". The cases' lists are written in that order, and an extra folder left
        // by the run breaks the comparison.
        std::vector<std::string> top;
        for (const auto& entry : fs::directory_iterator(output))
            if (entry.is_directory()) top.push_back(entry.path().filename().string());
        std::sort(top.begin(), top.end());
        EXPECT_EQ(top, c.topFolders);
    }
    if (c.noGamelistTarget) {
        // Exactly the two pictures of the user's remain. Pictures that the run put there for its
        // own use have to leave again without taking these with them.
        EXPECT_EQ(zubtest::listTree(output / "downloaded_images"),
                  (std::vector<std::string>{"Hello World-01.jpg", "mine.png"}));
    }
}

// The two cases with a list of top folders show what is new: "pc" and "pcdata" for Emuelec,
// "TDL_VHD", "ao486" and "manuals" for MiSTer. "Puzzle" is in both lists because the user had it
// before.
INSTANTIATE_TEST_SUITE_P(
    Targets, UserFilesSurvive,
    ::testing::Values(
        UserFilesCase{"Emuelec",
                      {"--target", "emuelec", "--genre-subfolders"},
                      false,
                      {"pc/gamelist.xml", "instructions for emuelec.txt", "pcdata"},
                      {"Puzzle", "config", "empty folder", "games", "pc", "pcdata", "saves", "snes"}},
        UserFilesCase{"MisterCardRoot",
                      {"--target", "mister", "--genre-subfolders"},
                      true,
                      {"TDL_VHD/FILES.IDX", "TDL_VHD/files", "ao486/cd", "name_mapping.txt"},
                      {"Puzzle", "TDL_VHD", "ao486", "config", "downloaded_images", "empty folder", "games",
                       "manuals", "saves", "snes"}},
        UserFilesCase{"MisterPreExtracted",
                      {"--target", "mister", "--pre-extract"},
                      true,
                      {"TDL_VHD/FILES.IDX", "TDL_VHD/games"},
                      {}},
        UserFilesCase{"Esoteric", {"--target", "opendingux/esoteric"}, true, {"hello.pc/dosbox.bat"}, {}},
        UserFilesCase{"SimpleMenu", {"--target", "opendingux/simplemenu"}, true, {"hello.pc/dosbox.bat"}, {}}),
    [](const auto& info) { return info.param.label; });

// MiSTer's "games" folder of a card: the run's zips go through it and only they leave again.
TEST_F(SampleCollectionTest, MisterKeepsTheCardsGamesFolderAsItWas) {
    writeFile(output / "games" / "NES" / "mario.nes", "the user's game");
    // MiSTer runs make an archive of this very name for the launcher. It passes through the same
    // folder, so the user's file would be overwritten or carried off if the run went by names
    // alone.
    writeFile(output / "games" / "(Manually Added Games).zip", "the user's own archive of that name");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "mister", "--game", "Hello World (1991)"});
    EXPECT_EQ(r.status, 0);
    // The list is complete, so it also shows that no zip of the run stayed behind.
    EXPECT_EQ(zubtest::listTree(output / "games"),
              (std::vector<std::string>{"(Manually Added Games).zip", "NES/", "NES/mario.nes"}));
    EXPECT_EQ(readFile(output / "games" / "(Manually Added Games).zip"), "the user's own archive of that name");
    EXPECT_TRUE(fs::exists(output / "TDL_VHD" / "FILES.IDX"));
}

// The output folder is the collection, inside it, or holds it (the collection copied into the
// output folder): refused with exit status 2 before anything is written.
TEST_F(SampleCollectionTest, AnOutputFolderOverlappingTheCollectionIsRefused) {
    // The collection is copied into the output folder so that one tree offers the three relations.
    // The original collection stays outside and plays no part in the calls.
    fs::copy(collection, output / "ZubDOS", fs::copy_options::recursive);
    const fs::path inner = output / "ZubDOS";
    fs::create_directories(inner / "out");
    const auto before = zubtest::treeBytes(output);
    // The pairs are: the output holds the collection, is the collection, lies inside it. With
    // three targets and two commands that makes 18 calls, and each must end with 2.
    for (const auto& [collectionDir, outputDir] : std::vector<std::pair<fs::path, fs::path>>{
             {inner, output}, {inner, inner}, {inner, inner / "out"}}) {
        for (const char* target : {"emuelec", "mister", "batocera"}) {
            for (const char* command : {"convert", "plan"}) {
                const auto r = cli({command, "--collection", collectionDir.string(), "--output", outputDir.string(),
                                    "--target", target, "--all"});
                EXPECT_EQ(r.status, 2) << command << " " << target << " into " << outputDir;
                const std::string said = join(r.out, "\n") + join(r.err, "\n");
                EXPECT_NE(said.find("The output folder " + outputDir.string()), std::string::npos) << said;
            }
        }
    }
    // Compared once after all the calls. A single changed byte from one of them would show, and
    // since the copy of the collection is a part of the tree, it is covered too.
    EXPECT_EQ(zubtest::treeBytes(output), before);
}

// Another run holds the output folder: this one is refused (exit 1) before its recovery could
// remove what the other run is writing.
TEST_F(SampleCollectionTest, ARunIntoAFolderInUseIsRefused) {
    // The folder and the journal look like a game that another run has half written. The journal
    // names hello.pc, so a run that started its recovery would remove that folder, and the
    // comparison below would notice.
    writeFile(output / "hello.pc" / "GAME.EXE", "being written by the other run");
    writeFile(output / ".zubconverter-game-in-progress", "zubconverter journal 2\nstep hello\npath hello.pc\n");
    {
        // The lock is held by the test itself within the block and released at its end, where the
        // object goes out of scope. It stands for the other run; the assertion makes sure that it
        // was really obtained.
        const FolderLock other(output, ".zubconverter-lock");
        ASSERT_EQ(other.state(), FolderLock::State::held);
        // Taken after the lock, so that the lock's own file is a part of the state that must not
        // change.
        const auto before = zubtest::treeBytes(output);
        const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                            "batocera", "--game", "Hello World (1991)"});
        EXPECT_EQ(r.status, 1);
        const std::string said = join(r.err, "\n");
        EXPECT_NE(said.find("Another conversion is writing into the output folder " + output.string()),
                  std::string::npos)
            << said;
        EXPECT_EQ(zubtest::treeBytes(output), before);
    }
    // Once the other run is gone, the next run takes over its leftovers.
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "batocera", "--game", "Hello World (1991)"});
    // The same command now succeeds. The half-written folder has given way to a complete
    // conversion with its launch file, and the run has also removed its own lock file.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "dosbox.bat"));
    EXPECT_FALSE(fs::exists(output / ".zubconverter-lock"));
}

// The options that change where a MiSTer run leaves the finished games. The test finds out from
// them what to expect, so a case has no list of its own.
struct MisterDiskCase {
    std::string label;
    std::vector<std::string> options;
};
std::ostream& operator<<(std::ostream& os, const MisterDiskCase& c) { return os << c.label; }

class MisterDiskGames : public SampleCollectionTest, public ::testing::WithParamInterface<MisterDiskCase> {
protected:
    // The names of a zip's entries, as real unzip lists them.
    std::vector<std::string> zipEntries(const fs::path& zip) {
        // The option makes unzip print just the names, one per line. A bad archive shows as a
        // status other than 0, with the archive's path in the message.
        zubtest::Child unzip({"/usr/bin/unzip", "-Z1", zip.string()});
        std::vector<std::string> names;
        unzip.readLines([&names](const std::string& line) { names.push_back(line); });
        EXPECT_EQ(unzip.wait(), 0) << zip;
        return names;
    }
};

// A floppy game, a booter and a game with a setup program: the floppy and the boot disk leave the
// games for ao486/floppy, and the setup game's start files carry the setup batch that finds SETUP.EXE.
TEST_P(MisterDiskGames, ImagesMoveOutAndTheSetupBatchStaysWithTheGame) {
    // The two flags are read from the case's options and steer the expectations below. Debug mode
    // keeps the "games" folder and adds pauses; pre-extraction leaves folders in place of full
    // archives.
    const bool preExtract = std::find(GetParam().options.begin(), GetParam().options.end(), "--pre-extract") != GetParam().options.end();
    const bool debug = std::find(GetParam().options.begin(), GetParam().options.end(), "--debug") != GetParam().options.end();
    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                     "--target", "mister", "--game", "Floppy Quest (1988)", "--game",
                                     "Boot Me (1987)", "--game", "Setup Me (1994)"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const auto r = cli(args);
    EXPECT_EQ(r.status, 0);
    for (const auto& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;

    const auto tree = zubtest::listTree(output);
    // Looks a path up in the one listing taken after the run. Folders need their slash at the end,
    // as the listing writes them.
    const auto present = [&tree](const std::string& path) {
        return std::find(tree.begin(), tree.end(), path) != tree.end();
    };
    for (const std::string path :
         {"TDL_VHD/FILES.IDX", "TDL_VHD/TITLES.IDX", "TDL_VHD/files/QUEST.ZIP", "TDL_VHD/files/BOOTME.ZIP",
          "TDL_VHD/files/SETUPME.ZIP", "TDL_VHD/files/(MANUALL.ZIP", "TDL_VHD/files/(UTILITI.ZIP",
          "ao486/floppy/quest/floppyq.ima", "ao486/floppy/bootme/BootMe.img", "manuals/"})
        EXPECT_TRUE(present(path)) << path << " missing";
    // A boot line starts a floppy: nothing goes to the hard-disk folder.
    for (const std::string path : {"floppy/", "bootdisk/", "ao486/bootdisk/", "ao486/cd/", "games-data/",
                                   "gamelist.xml", "quest.pc/", "bootme.pc/", "setupme.pc/"})
        EXPECT_FALSE(present(path)) << path << " present";
    // The images are checked for size and not just for presence, since moving them is the step
    // most likely to cut one short.
    EXPECT_EQ(fs::file_size(output / "ao486" / "floppy" / "quest" / "floppyq.ima"), 1474560u);
    const std::string bootDisk = readFile(output / "ao486" / "floppy" / "bootme" / "BootMe.img");
    ASSERT_EQ(bootDisk.size(), 1474560u);
    // A boot sector has 512 bytes and ends in 55 AA, so the two bytes start at offset 510. A disk
    // without them would not be started.
    EXPECT_EQ(bootDisk.substr(510, 2), "\x55\xAA") << "the boot sector's signature";
    // The complete list with CR LF line ends, ordered by DOS name. The two extra archives come
    // first because "(" sorts before letters.
    EXPECT_EQ(readFile(output / "name_mapping.txt"),
              "(MANUALL.ZIP ;(Manually Added Games)\r\n(UTILITI.ZIP ;(Utilities and System Files)\r\n"
              "BOOTME.ZIP ;Boot Me (1987)\r\nQUEST.ZIP ;Floppy Quest (1988)\r\nSETUPME.ZIP ;Setup Me (1994)\r\n");
    // The folder with the zips under their long names is an intermediate step. It stays for
    // inspection in debug mode, and with pre-extraction it is absent in debug mode as well.
    EXPECT_EQ(present("games/"), debug && !preExtract);
    if (debug && !preExtract) {
        for (const std::string name : {"Floppy Quest (1988).zip", "Boot Me (1987).zip", "Setup Me (1994).zip"})
            EXPECT_TRUE(present("games/" + name)) << name;
    }

    for (const std::string zip : {"QUEST.ZIP", "BOOTME.ZIP", "SETUPME.ZIP"})
        EXPECT_EQ(std::system(("unzip -tqq '" + (output / "TDL_VHD" / "files" / zip).string() + "' > /dev/null").c_str()), 0)
            << zip;
    // Read once for both branches: with pre-extraction the archive is a stub with a single file,
    // otherwise it holds the game.
    const std::vector<std::string> setupEntries = zipEntries(output / "TDL_VHD" / "files" / "SETUPME.ZIP");
    if (preExtract) {
        // The zips are stubs; the finished folders went from games-data into TDL_VHD/games.
        EXPECT_EQ(setupEntries, (std::vector<std::string>{"missing.bat"}));
        for (const std::string path : {"TDL_VHD/games/SETUPME/3_Setup.bat", "TDL_VHD/games/SETUPME/SETUP.EXE",
                                       "TDL_VHD/games/SETUPME/1_Start.bat", "TDL_VHD/games/QUEST/1_Start.bat",
                                       "TDL_VHD/games/BOOTME/1_Start.bat"})
            EXPECT_TRUE(present(path)) << path << " missing";
        EXPECT_FALSE(present("TDL_VHD/games/QUEST/floppy/floppyq.ima")) << "the floppy image moved to ao486";
        // Debug mode pauses after each mount.
        EXPECT_EQ(readFile(output / "TDL_VHD" / "games" / "QUEST" / "1_Start.bat"),
                  std::string("imgset fdd0 \"/floppy/quest/floppyq.ima\"\r\n") + (debug ? "pause\r\n" : "") +
                      "a:\\QUEST.COM\r\n");
        // For the booter the mount line is the whole start file, because the game starts from the
        // disk. The expected text is the same with and without debug mode, so there is no pause
        // here.
        EXPECT_EQ(readFile(output / "TDL_VHD" / "games" / "BOOTME" / "1_Start.bat"),
                  "imgset fdd0 \"/floppy/bootme/BootMe.img\"\r\n");
        const std::string setup = readFile(output / "TDL_VHD" / "games" / "SETUPME" / "3_Setup.bat");
        EXPECT_NE(setup.find("IF EXIST setup.exe goto :setup1\r\n"), std::string::npos) << setup;
    } else {
        // The four numbered files are added by the conversion and the others come from the game.
        // SETUP.EXE must be among them, as it is what the setup batch looks for.
        for (const std::string entry : {"1_Start.bat", "2_About.txt", "3_Setup.bat", "4_Edit.bat", "SETUP.EXE",
                                        "SETUPME.COM", "SOUND.CFG"})
            EXPECT_TRUE(std::find(setupEntries.begin(), setupEntries.end(), entry) != setupEntries.end()) << entry << " not zipped";
        const std::vector<std::string> questEntries = zipEntries(output / "TDL_VHD" / "files" / "QUEST.ZIP");
        EXPECT_TRUE(std::find(questEntries.begin(), questEntries.end(), "1_Start.bat") != questEntries.end());
        // The image was moved to the floppy folder, so a copy left in the archive would take its
        // space twice.
        for (const std::string& entry : questEntries) EXPECT_FALSE(entry.ends_with(".ima")) << entry;
        // Prints one entry to standard output, so the start file is read from the archive without
        // unpacking the rest.
        zubtest::Child unzip({"/usr/bin/unzip", "-p", (output / "TDL_VHD" / "files" / "QUEST.ZIP").string(),
                            "1_Start.bat"});
        std::vector<std::string> start;
        unzip.readLines([&start](const std::string& line) { start.push_back(line); });
        EXPECT_EQ(unzip.wait(), 0);
        std::vector<std::string> expected = {"imgset fdd0 \"/floppy/quest/floppyq.ima\"", "a:\\QUEST.COM"};
        // The pause goes between the mount line at index 0 and the line that starts the program,
        // so the result of the mount can be read before the game takes the screen.
        if (debug) expected.insert(expected.begin() + 1, "pause"); // debug mode pauses after each mount
        EXPECT_EQ(start, expected);
    }
}

// The two options in their four combinations, since each changes expectations that the other
// affects too.
INSTANTIATE_TEST_SUITE_P(Mister, MisterDiskGames,
                         ::testing::Values(MisterDiskCase{"Zipped", {}},
                                           MisterDiskCase{"PreExtract", {"--pre-extract"}},
                                           MisterDiskCase{"Debug", {"--debug"}},
                                           MisterDiskCase{"DebugPreExtract", {"--debug", "--pre-extract"}}),
                         [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// One of the collections that are not DOS games: what list prints and which files a conversion
// leaves. The pictures, the manuals and the gamelist are checked elsewhere and are left out of the
// file list.
struct OtherSampleCase {
    std::string label;
    std::string folder; // below the samples folder
    std::vector<std::string> listing;
    std::vector<std::string> files; // the converted files and folders, without the run's folders
};
std::ostream& operator<<(std::ostream& os, const OtherSampleCase& c) { return os << c.label; }

// The C64 Dreams, Apple IIGS and ScummVM samples convert the same way for every target.
class OtherSamples : public CliTest, public ::testing::WithParamInterface<OtherSampleCase> {};

TEST_P(OtherSamples, ConvertTheSameForEveryTarget) {
    const OtherSampleCase& c = GetParam();
    // Replaces the fixture's collection by the named sample, so the same test body works for the
    // three of them.
    zubtest::copySample(c.folder, collection);
    EXPECT_EQ(cli({"list", "--collection", collection.string()}).out, c.listing);

    // Gathers "path=content" for each file of the three outputs, one target after the other. The
    // comparison at the end cuts this list into three equal parts.
    std::vector<std::string> first;
    for (const char* target : {"batocera", "mister", "opendingux/esoteric"}) {
        // The slash in "opendingux/esoteric" would make a folder within a folder, so that target
        // gets a plain name. It is recognised by its first letter, which the other two do not
        // share.
        const fs::path out = tmp / (std::string("out-") + (target[0] == 'o' ? "esoteric" : target));
        fs::create_directories(out);
        const auto r = cli({"convert", "--collection", collection.string(), "--output", out.string(), "--target",
                            target, "--all"});
        EXPECT_EQ(r.status, 0) << target << "\n" << join(r.out, "\n") << join(r.err, "\n");
        EXPECT_FALSE(fs::exists(out / "error_log.txt"));
        // The run ends by naming the distribution's folder of the collection's system.
        const std::string system = c.folder == "C64Dreams" ? "c64" : c.folder == "ZubAppleIIGS" ? "apple2gs" : "scummvm";
        const std::string all = join(r.out, "\n");
        // The last "Result: " is taken, so what is examined is the end of the run and nothing
        // printed before. The Batocera text names the ROM folder of the collection's system; the
        // two other targets are told to copy the games from a gamelist.
        ASSERT_NE(all.rfind("Result: "), std::string::npos) << all;
        const std::string ending = all.substr(all.rfind("Result: "));
        if (std::string(target) == "batocera")
            EXPECT_NE(ending.find("  copy everything in " + out.string() + " (the games, gamelist.xml, downloaded_images "
                                  "and manuals) into the " + std::string(c.folder == "C64Dreams" ? "Commodore 64" :
                                  c.folder == "ZubAppleIIGS" ? "Apple IIGS" : "ScummVM") + " ROM folder: /userdata/roms/" +
                                  system + " (\\\\BATOCERA\\share\\roms\\" + system + " over the network);"),
                      std::string::npos) << ending;
        else
            EXPECT_NE(ending.find(" games from a gamelist: copy the games' files from " + out.string()), std::string::npos)
                << ending;
        {
            SCOPED_TRACE(target);
            zubtest::expectOtherSampleGamelist(out, collection, c.folder);
        }
        // Filters out what belongs to the run and not to the games, and compares the rest with the
        // case's list in order. An extra file fails the test just like a missing one.
        std::vector<std::string> files;
        for (const std::string& path : zubtest::listTree(out))
            if (!path.starts_with("downloaded_images/") && !path.starts_with("manuals/") && path != "gamelist.xml")
                files.push_back(path);
        EXPECT_EQ(files, c.files) << target;
        for (const std::string& path : zubtest::listTree(out))
            if (!path.ends_with("/")) first.push_back(path + "=" + readFile(out / path));
    }
    // Byte for byte the same for all three targets.
    const size_t perTarget = first.size() / 3;
    // Each target contributed one third of the list if the outputs are alike. The second and the
    // last third are compared with the first; a target with more or fewer files would shift the
    // parts against each other.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + perTarget, first.begin() + perTarget));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + perTarget, first.begin() + 2 * perTarget));
    // Nothing in the collection changed.
    for (const std::string& path : zubtest::listTree(collection)) {
        // Folders have no content to read. The files are compared with the sample they were copied
        // from, and not with an earlier state of the copy.
        if (path.ends_with("/")) continue;
        EXPECT_EQ(readFile(collection / path), readFile(fs::path(ZUB_SAMPLES_DIR) / c.folder / path)) << path;
    }
}

// The file lists show the rules of each collection. Dungeon Trilogy has three disks and so gets a
// playlist, Homebrew Secret is listed but has no file, and Lost Island comes out as two games,
// English and German. The order is that of the listing, by character value.
INSTANTIATE_TEST_SUITE_P(
    Samples, OtherSamples,
    ::testing::Values(
        OtherSampleCase{"C64Dreams", "C64Dreams", {"Cartridge Hits", "Compilation Pick", "Dungeon Trilogy", "H.E.R.O", "Homebrew Secret",
                         "Star Hopper", "Tape Runner"},
                        {"Cartridge Hits (Game).crt", "Cartridge Hits (Side A).d64", "Cartridge Hits (Side B).d64",
                         "Cartridge Hits.m3u", "Compilation Pick.crt", "Dungeon Trilogy (Disk 1).d64",
                         "Dungeon Trilogy (Disk 2).d64", "Dungeon Trilogy (Disk 3).d64", "Dungeon Trilogy.m3u",
                         "H.E.R.O.crt", "Star Hopper.d64", "Tape Runner.m3u", "Tape Runner.t64"}},
        OtherSampleCase{"AppleIIGS", "ZubAppleIIGS", {"Garden Path (1988)", "Hard Drive (1991)", "Star Quest (1989)", "Tiny Tools (1990)"},
                        {"gardenpath.2mg", "harddrive.hdv", "starquest(Star Quest Data).po",
                         "starquest(Star Quest Game).po", "tinytools(Tools 1).po", "tinytools(Tools 2).po"}},
        OtherSampleCase{"ScummVM", "ZubScummVM", {"Castle Mystery (1990)", "Lost Island (1991)", "Space Tale (1992)"},
                        {"castle/", "castle/CASTLE.000", "castle/CASTLE.001", "castle/castlemystery.scummvm",
                         "island (English)/", "island (English)/ISLAND.DAT", "island (English)/lostisland.scummvm",
                         "island (German)/", "island (German)/ISLAND.DAT", "island (German)/lostisland.scummvm",
                         "spacetale/", "spacetale/CD/",
                         "spacetale/CD/TALE.DAT", "spacetale/Floppy/", "spacetale/Floppy/TALE.DAT",
                         "spacetale/readme.txt", "spacetale/spacetale.scummvm"}}),
    [](const auto& info) { return info.param.label; });

} // namespace


namespace {

// A disk that fills up: the run is limited in the size of each file it writes. The program ignores
// the limit's signal itself, so writes fail with "File too large" as on a full disk.
class FullDisk : public SampleCollectionTest {
protected:
    // Starts the program through bash with a limit on the size of a written file, given in
    // kilobytes. exec replaces the shell, so the limit carries over and the status is the
    // program's own. The arguments are put in single quotes because the shell reads them as text.
    RunResult limitedCli(const std::vector<std::string>& args, int kilobytes) {
        std::string command = "ulimit -f " + std::to_string(kilobytes) + "; exec";
        for (const std::string& arg : args) command += " '" + arg + "'";
        return zubtest::runProgram({"/bin/bash", "-c", command});
    }

    // Begins with the program's path, unlike the argument lists for cli(), because this command
    // line is handed to a shell. It names the whole sample, so games that fit and games that do
    // not are in the same run.
    std::vector<std::string> convertArgs() const {
        return {(program / "zubconverter-cli").string(), "convert", "--collection", collection.string(),
                "--output", output.string(), "--target", "batocera", "--all"};
    }
};

// The limit lies below the size of the two floppy images and above what the other games need.
// Those two must fail and leave no folder, while the run goes on and still writes its gamelist,
// which is small enough.
TEST_F(FullDisk, GamesThatDoNotFitFailAloneAndLeaveNothing) {
    const auto r = limitedCli(convertArgs(), 1024); // the floppy images of two games are 1,440 KB
    EXPECT_EQ(r.status, 1);
    const std::string errorLog = readFile(output / "error_log.txt");
    for (const char* game : {"quest", "bootme"}) {
        EXPECT_NE(errorLog.find(std::string("Found error when processing ") + game + " :"), std::string::npos)
            << errorLog;
        EXPECT_FALSE(fs::exists(output / (std::string(game) + ".pc"))) << game;
    }
    // The log must give both the system's reason and the file concerned, so that a user can tell a
    // full disk from a broken archive.
    EXPECT_NE(errorLog.find("File too large"), std::string::npos) << errorLog;
    EXPECT_NE(errorLog.find(".ima"), std::string::npos) << "the message names the file: " << errorLog;
    // These seven and the two above are the nine games of the sample that convert when there is
    // room.
    for (const char* game : {"hello", "colors", "patchme", "crystal", "journey", "tools", "setupme"})
        EXPECT_TRUE(fs::exists(output / (std::string(game) + ".pc") / "dosbox.bat")) << game;
    EXPECT_NE(readFile(output / "gamelist.xml").find("<path>./hello.pc</path>"), std::string::npos);
}

TEST_F(FullDisk, AGamelistThatCannotBeWrittenLeavesTheOldOne) {
    // The user's gamelist is larger than what the run may write, so the new one cannot be written.
    std::string gamelist = "<?xml version=\"1.0\"?>\n<gameList>\n";
    // Grows to more than 1100 x 1024 = 1,126,400 bytes, above the limit of 1,048,576. Entries are
    // kept when games are added, so the new file would be larger still. The current length serves
    // as a number that makes each path different.
    while (gamelist.size() < 1100 * 1024)
        gamelist += "  <game>\n    <path>./mine" + std::to_string(gamelist.size()) +
                    ".pc</path>\n    <name>Mine</name>\n  </game>\n";
    gamelist += "</gameList>\n";
    writeFile(output / "gamelist.xml", gamelist);
    const auto r = limitedCli(convertArgs(), 1024);
    EXPECT_EQ(r.status, 1);
    // The old list survives byte for byte, and the temporary file beside it is gone. This holds as
    // long as the new list is written under another name and takes the old one's place just when
    // it is complete.
    EXPECT_EQ(readFile(output / "gamelist.xml"), gamelist);
    EXPECT_FALSE(fs::exists(output / "gamelist.xml.partial"));
    const std::string said = join(r.out, "\n") + join(r.err, "\n");
    EXPECT_NE(said.find("cannot write " + (output / "gamelist.xml").string()), std::string::npos) << said;
    EXPECT_NE(said.find("File too large"), std::string::npos) << said;
}

} // namespace

namespace {

// Files and folders the run may not read. Permissions do not hold for root, so as root the program
// runs as the user "nobody".
class UnreadableInput : public CliTest {
protected:
    // Everything else stays open to whoever runs the program.
    void openUp() {
        // Gives the other user access to the files and folders that exist at this moment. Files
        // made later are not covered, so it has to be called after the games are added and before
        // single paths are closed again.
        for (const auto& entry : fs::recursive_directory_iterator(tmp)) {
            const bool folder = entry.is_directory();
            fs::permissions(entry.path(), folder ? fs::perms::all : fs::perms::owner_all | fs::perms::group_all |
                                                                           fs::perms::others_read |
                                                                           fs::perms::others_write);
        }
        // Walking through a folder does not yield the folder itself, so it is opened separately.
        // Without this the other user could not enter it.
        fs::permissions(tmp, fs::perms::all);
    }
};

TEST_F(UnreadableInput, FailOnlyTheirGameNamingThePath) {
    // "locked" will have an archive that cannot be read and "closed" a configuration folder that
    // cannot be read. The first is asked for and must fail; the second is not selected and gets in
    // the way just when the index is built.
    addGame("hello", "Hello World (1991)");
    addGame("locked", "Locked Game (1990)");
    addGame("closed", "Closed Folder (1990)");
    openUp();
    const fs::path lockedArchive = getCollectionGamesDir(collection, ZUBDOS) / "Locked Game (1990).zip";
    const fs::path closedFolder = getCollectionGamesConfDir(collection, ZUBDOS) / "closed";
    // Closed after openUp(), which would otherwise open them again.
    fs::permissions(lockedArchive, fs::perms::none);
    fs::permissions(closedFolder, fs::perms::none);
    const auto r = cliAsUser({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                              "batocera", "--game", "Hello World (1991)", "--game", "Locked Game (1990)"});
    // Opened again before the first assertion. A failed assertion leaves the test at once, and a
    // closed folder could then not be removed by an ordinary user.
    fs::permissions(closedFolder, fs::perms::all);
    ASSERT_EQ(r.status, 1) << join(r.out, "\n") << join(r.err, "\n");
    ASSERT_TRUE(fs::exists(output / "error_log.txt")) << join(r.out, "\n") << join(r.err, "\n");
    const std::string errorLog = readFile(output / "error_log.txt");
    EXPECT_NE(errorLog.find("Found error when processing locked :"), std::string::npos) << errorLog;
    // The error log must name the archive and the system's reason. A bare failure would leave the
    // user guessing which of the game's files is meant.
    EXPECT_NE(errorLog.find(lockedArchive.string()), std::string::npos) << errorLog;
    EXPECT_NE(errorLog.find("Permission denied"), std::string::npos) << errorLog;
    EXPECT_FALSE(fs::exists(output / "locked.pc"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    // The configuration folder the index cannot read is reported, and the games it can read are listed.
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [&](const std::string& line) {
        // A report line that contains the folder's path is enough; its wording is left open.
        return line.find(closedFolder.string()) != std::string::npos;
    })) << join(r.out, "\n");
}

} // namespace

namespace {

// The sample games that every target converts (OpenDingux needs a cover for its preview).
const std::vector<std::string> sampleGames = {"Hello World (1991)", "Color Bars (1992)", "Crystal Disc (1995)",
                                              "Patch Me (1993)"};
// Kept apart from the list above because these games exercise other launch files: a floppy image,
// a boot disk and a setup program.
const std::vector<std::string> diskGames = {"Floppy Quest (1988)", "Boot Me (1987)", "Setup Me (1994)"};

// A target with its options and the games to convert. The number of games is a part of the
// expected summary, so a game that fails shows in the text as well as in the status.
struct VerifyCase {
    std::string label;
    std::vector<std::string> options;
    std::vector<std::string> games;
};
std::ostream& operator<<(std::ostream& os, const VerifyCase& c) { return os << c.label; }

class SampleOutputTest : public SampleCollectionTest {
protected:
    // Every line of the log printed (-v): the tests read the launch paths check.
    RunResult convert(const std::vector<std::string>& options, const std::vector<std::string>& games) {
        // Adds one --game per name behind the options. The caller's options must contain the
        // target, as it is not added here.
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "-v"};
        args.insert(args.end(), options.begin(), options.end());
        for (const std::string& game : games) {
            args.push_back("--game");
            args.push_back(game);
        }
        return cli(args);
    }
    // Checks what lies in the output folder. It gets the target and no other option, so verify has
    // to work out the layout, such as genre folders or zips, by itself.
    RunResult verify(const std::string& target) {
        return cli({"verify", "--output", output.string(), "--target", target});
    }
    // Gives the word behind "--target". The options must contain it with a value after it, since
    // the result is read without a check; the cases in these tests do.
    static std::string targetOf(const std::vector<std::string>& options) {
        return *(std::find(options.begin(), options.end(), "--target") + 1);
    }
};

class SampleVerify : public SampleOutputTest, public ::testing::WithParamInterface<VerifyCase> {};

// Every target's output of the sample verifies clean, and the run itself logs the same summary.
TEST_P(SampleVerify, OutputOfEveryTargetVerifiesClean) {
    // The same sentence is expected twice, once in the log of the run and once as the whole output
    // of verify, which ties the two checks to one result.
    const VerifyCase& c = GetParam();
    const auto r = convert(c.options, c.games);
    ASSERT_EQ(r.status, 0) << join(r.out, "\n");
    const std::string summary = "All launch paths of " + std::to_string(c.games.size()) + " games present";
    EXPECT_TRUE(has(r.out, summary)) << join(r.out, "\n");
    // The two headings are compared by position. The check reads the finished files, so it has to
    // come after the end of the conversion.
    const auto finished = std::find(r.out.begin(), r.out.end(), "<--------- Finished Process --------->");
    const auto checked = std::find(r.out.begin(), r.out.end(), "<--------- Launch paths check --------->");
    EXPECT_LT(finished, checked) << "the check comes after the end of the run";

    const auto v = verify(targetOf(c.options));
    EXPECT_EQ(v.status, 0) << join(v.out, "\n");
    EXPECT_EQ(v.out, (std::vector<std::string>{summary}));
}

// Disk games have cases of their own for Batocera and MiSTer. The MiSTer case with pre-extraction
// covers the layout in which the games lie as folders beside stub archives.
INSTANTIATE_TEST_SUITE_P(
    Targets, SampleVerify,
    ::testing::Values(VerifyCase{"Batocera", {"--target", "batocera"}, sampleGames},
                      VerifyCase{"BatoceraDiskGames", {"--target", "batocera", "--genre-subfolders"}, diskGames},
                      VerifyCase{"BatoceraPureZipLongGenre",
                                 {"--target", "batocera", "--dosbox-pure-zip", "--long-folders", "--genre-subfolders"},
                                 sampleGames},
                      VerifyCase{"Recalbox", {"--target", "recalbox", "--mapper", "p2k"}, sampleGames},
                      VerifyCase{"RecalboxPureZip", {"--target", "recalbox", "--dosbox-pure-zip"}, sampleGames},
                      VerifyCase{"Retrobat", {"--target", "retrobat"}, sampleGames},
                      VerifyCase{"RetrobatPureZip", {"--target", "retrobat", "--dosbox-pure-zip"}, sampleGames},
                      VerifyCase{"RetropieGenre", {"--target", "retropie", "--genre-subfolders"}, sampleGames},
                      VerifyCase{"Emuelec", {"--target", "emuelec"}, sampleGames},
                      VerifyCase{"EmuelecGenre", {"--target", "emuelec", "--genre-subfolders"}, sampleGames},
                      VerifyCase{"SimpleMenu", {"--target", "opendingux/simplemenu"}, sampleGames},
                      VerifyCase{"EsotericGenre", {"--target", "opendingux/esoteric", "--genre-subfolders"}, sampleGames},
                      VerifyCase{"Mister", {"--target", "mister"}, sampleGames},
                      VerifyCase{"MisterDiskGames", {"--target", "mister"}, diskGames},
                      VerifyCase{"MisterPreExtract", {"--target", "mister", "--pre-extract"}, diskGames}),
    [](const auto& info) { return info.param.label; });

// The metadata of the sample's Journey names a manual that the collection lacks: the gamelist does
// not name it, so the run and verify find every path present. A gamelist that names a manual the
// output folder lacks (edited by hand here) is reported by verify.
TEST_F(SampleOutputTest, AGamelistManualTheCollectionLacksIsReported) {
    // This game is converted alone, so the gamelist has a single entry and the empty manual
    // element found below must belong to it.
    const auto r = convert({"--target", "batocera"}, {"The Longest Journey Home - Director's Cut (1996)"});
    EXPECT_EQ(r.status, 0);
    const std::string manual = "./manuals/The Longest Journey Home - Director's Cut (1996).pdf";
    std::string gamelist = readFile(output / "gamelist.xml");
    EXPECT_EQ(gamelist.find(manual), std::string::npos) << gamelist;
    EXPECT_FALSE(std::any_of(r.out.begin(), r.out.end(),
                             [](const std::string& line) { return line.find("does not exist") != std::string::npos; }))
        << join(r.out, "\n");
    EXPECT_EQ(verify("batocera").status, 0);

    // The conversion wrote an empty element in place of the manual it could not find. Replacing it
    // by hand gives the one broken reference that verify has to find.
    const size_t empty = gamelist.find("<manual/>");
    ASSERT_NE(empty, std::string::npos) << gamelist;
    gamelist.replace(empty, std::string("<manual/>").size(), "<manual>" + manual + "</manual>");
    writeFile(output / "gamelist.xml", gamelist);
    const auto v = verify("batocera");
    EXPECT_EQ(v.status, 1);
    // The report gives the file, the path as it is written there and the path it leads to below
    // the output folder. The summary line counts the broken references and the games.
    EXPECT_EQ(v.out, (std::vector<std::string>{"gamelist.xml: " + manual + ": manuals/The Longest Journey Home - "
                                                                           "Director's Cut (1996).pdf does not exist",
                                               "1 broken launch path(s) in 1 games"}));
}

// The other collections' outputs: gamelists and playlists. The C64 Dreams game without any image is
// listed under a name that leads nowhere, which the conversion only warned about.
TEST_F(CliTest, OtherCollectionsVerify) {
    // Each row pairs a sample with the expected report of verify. A report of one line is the
    // summary of a sound output and stands for status 0. ScummVM counts 4 games although its
    // collection lists 3, because one of them is converted in two languages.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        // A game without images is listed on purpose, so the user sees which ones lack them.
        {"C64Dreams",
         {"All launch paths of 7 games present, except the games listed without images: Homebrew Secret.notfound"}},
        {"ZubAppleIIGS", {"All launch paths of 4 games present"}},
        {"ZubScummVM", {"All launch paths of 4 games present"}}};
    for (const auto& [folder, report] : cases) {
        // The collection is replaced and the output emptied for each row, so games of one sample
        // are not counted with those of the next.
        fs::remove_all(collection);
        fs::remove_all(output);
        fs::create_directories(output);
        zubtest::copySample(folder, collection);
        const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                            "batocera", "--all", "-v"});
        EXPECT_EQ(r.status, 0) << folder;
        const auto v = cli({"verify", "--output", output.string(), "--target", "batocera"});
        EXPECT_EQ(v.status, report.size() == 1 ? 0 : 1) << folder;
        EXPECT_EQ(v.out, report) << folder;
        // The last line of the report is the summary, and the run that made the output must have
        // printed the same one.
        EXPECT_TRUE(has(r.out, report.back())) << folder << "\n" << join(r.out, "\n");
        if (report.size() > 1) {
            EXPECT_TRUE(has(r.out, "  <WARNING> " + report.front())) << folder;
        }
    }
}

// Damage done to a finished output and the one line that reports it. The function gets the output
// folder and changes files in it directly.
struct BrokenOutputCase {
    std::string label;
    std::vector<std::string> options;
    std::function<void(const fs::path& output)> breakIt;
    std::string line; // the report line of the broken reference
};
std::ostream& operator<<(std::ostream& os, const BrokenOutputCase& c) { return os << c.label; }

class BrokenSampleOutput : public SampleOutputTest, public ::testing::WithParamInterface<BrokenOutputCase> {};

// A deliberately broken sample output: verify names the broken reference and exits with 1.
TEST_P(BrokenSampleOutput, IsReported) {
    // The expected output has exactly two lines, so the damage must break a single reference. The
    // conversion is asserted first, because damage to a failed output would prove nothing.
    const BrokenOutputCase& c = GetParam();
    const std::vector<std::string> games = {"Hello World (1991)", "Crystal Disc (1995)"};
    ASSERT_EQ(convert(c.options, games).status, 0);
    c.breakIt(output);
    const auto v = verify(targetOf(c.options));
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.out, (std::vector<std::string>{c.line, "1 broken launch path(s) in 2 games"}));
}

// The kinds of launch reference one after the other: an image named by a batch file, a track named
// by a cue sheet, a zip named by the MiSTer index, a picture named by the gamelist, the
// configuration in a DOSBox Pure zip, and launch files that are missing themselves. The first case
// changes the letter case alone and gets its own wording, since the file is there for a system
// that ignores case.
INSTANTIATE_TEST_SUITE_P(
    Breaks, BrokenSampleOutput,
    ::testing::Values(
        BrokenOutputCase{"RenamedImage",
                         {"--target", "batocera"},
                         [](const fs::path& o) { fs::rename(o / "crystal.pc/cd/crystal.cue", o / "crystal.pc/cd/Crystal.cue"); },
                         "crystal.pc/dosbox.bat: .\\cd\\crystal.cue: crystal.pc/cd/crystal.cue exists only as "
                         "crystal.pc/cd/Crystal.cue"},
        BrokenOutputCase{"CueFileLinePointingNowhere",
                         {"--target", "retropie"},
                         [](const fs::path& o) {
                             // The cue sheet still parses, with a data track in it, so what verify
                             // complains about is the missing file and not the sheet.
                             writeFile(o / "crystal.pc/cd/crystal.cue", "FILE \"nowhere.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
                         },
                         "crystal.pc/cd/crystal.cue: nowhere.bin: crystal.pc/cd/nowhere.bin does not exist"},
        BrokenOutputCase{"RemovedZipInTdlFiles",
                         {"--target", "mister"},
                         [](const fs::path& o) { fs::remove(o / "TDL_VHD/files/HELLO.ZIP"); },
                         "TDL_VHD/FILES.IDX: HELLO.ZIP: TDL_VHD/files/HELLO.ZIP does not exist"},
        BrokenOutputCase{"GamelistPathToNothing",
                         {"--target", "batocera"},
                         [](const fs::path& o) {
                             fs::remove(o / "downloaded_images" / "Hello World-01.jpg");
                         },
                         "gamelist.xml: ./downloaded_images/Hello World-01.jpg: downloaded_images/Hello World-01.jpg "
                         "does not exist"},
        BrokenOutputCase{"PureZipWithoutDosboxConf",
                         {"--target", "batocera", "--dosbox-pure-zip"},
                         [](const fs::path& o) { writeZip(o / "hello.zip", {{"HELLO.COM", "\xC3"}}); },
                         "hello.zip: dosbox.conf: the DOSBox Pure zip holds no dosbox.conf"},
        BrokenOutputCase{"DeletedLaunchBatch",
                         {"--target", "batocera"},
                         [](const fs::path& o) { fs::remove(o / "hello.pc/dosbox.bat"); },
                         "hello.pc: dosbox.bat: the game's launch file hello.pc/dosbox.bat does not exist"},
        BrokenOutputCase{"DeletedEmuelecConfiguration",
                         {"--target", "emuelec"},
                         [](const fs::path& o) { fs::remove(o / "pc/hello.pc/dosbox-SDL2.conf"); },
                         "pc/hello.pc: dosbox-SDL2.conf: the game's launch file pc/hello.pc/dosbox-SDL2.conf does not "
                         "exist"}),
    [](const auto& info) { return info.param.label; });

// plan writes nothing, names each game's archive, size and result, and ends with a verdict.
TEST_F(SampleCollectionTest, PlanShowsTheGamesAndAVerdictWithoutWriting) {
    // The output folder is checked after both plans, so neither of them may leave as much as a log
    // or a lock in it.
    auto r = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target", "batocera",
                  "--all"});
    EXPECT_EQ(r.status, 1) << "the sample's missing and empty archives fail";
    EXPECT_TRUE(fs::is_empty(output));
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out[0], "Plan of a Batocera conversion of 11 game(s) into " + output.string());
    const std::uintmax_t helloArchive = fs::file_size(getCollectionGamesDir(collection, ZUBDOS) / "Hello World (1991).zip");
    // One game's line is examined closely. The archive's size is computed from the file and
    // formatted by the program's own function, so the test does not depend on the sample's exact
    // size. The unpacked size is left open.
    const auto hello = std::find_if(r.out.begin(), r.out.end(),
                                    [](const std::string& line) { return line.starts_with("  hello: "); });
    ASSERT_NE(hello, r.out.end());
    EXPECT_TRUE(hello->starts_with("  hello: Hello World (1991).zip, " + formatBytes(helloArchive) + ", unpacks to "))
        << *hello;
    EXPECT_TRUE(hello->ends_with(" -> hello.pc/")) << *hello;
    EXPECT_TRUE(has(r.out, "  missing: Missing Adventure (1989).zip, missing -> missing.pc/; FAILS: the archive is missing"));
    // The numbers add up: 9 archives present and 2 missing make 11. The archive of 0 bytes is
    // counted as missing, which is why both numbers at the end are 2.
    EXPECT_TRUE(has(r.out, "Games: 11 (9 present, 0 to download, 2 missing, 0 already converted, 2 will fail)"));
    EXPECT_TRUE(r.out.back().starts_with("Verdict: enough space; 2 game(s) will fail")) << r.out.back();

    r = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target", "mister",
             "--game", "Hello World (1991)", "--game", "Crystal Disc (1995)"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    // For MiSTer the result is a zip below TDL_VHD/files under the DOS name and not a folder, so
    // the plan has to know the layout of the target.
    EXPECT_TRUE(std::find_if(r.out.begin(), r.out.end(), [](const std::string& line) {
                    return line.starts_with("  crystal: ") && line.ends_with(" -> TDL_VHD/files/CRYSTAL.ZIP");
                }) != r.out.end());
    EXPECT_EQ(r.out.back(), "Verdict: enough space");
    EXPECT_TRUE(fs::is_empty(output));
}

} // namespace

namespace {

// A CD game of a collection made on Windows: its configuration, cue sheet and launch lines name
// the files in other letter cases than the archive has them. The data track is the sample's
// Crystal Disc, whose CRYSTAL.COM leaves RUNOK.TXT on C: when it runs from the CD.
class MixedCaseGameTest : public SampleCollectionTest {
protected:
    // Builds one more game in the sample collection whose names disagree in letter case wherever
    // two places refer to each other. The data track is borrowed from the sample's CD game, so the
    // result can really be started.
    void SetUp() override {
        SampleCollectionTest::SetUp();
        const fs::path crystal = tmp / "crystal";
        extractZip(getCollectionGamesDir(collection, ZUBDOS) / "Crystal Disc (1995).zip", crystal);
        const std::string track = readFile(crystal / "crystal" / "cd" / "Crystal Disc (Track 01).bin");
        fs::remove_all(crystal);

        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / "Blood";
        writeFile(conf / "Blood (1997).bat", "@echo off\r\n");
        // The image and the folder for E: are written in capitals, while the archive has them in
        // small letters. E: points to a folder of the game, so the test also covers a second
        // mounted drive.
        writeFile(conf / "dosbox.conf", "[cpu]\r\ncycles=max\r\n[autoexec]\r\n"
                                        "@echo off\r\n"
                                        "mount c .\\ZubDOS\\ -freesize 1000\r\n"
                                        "imgmount d \".\\ZubDOS\\Blood\\CD\\BLOODCD1.CUE\" -t cdrom\r\n"
                                        "mount e .\\ZubDOS\\Blood\\SAVES\r\n"
                                        "c:\r\n"
                                        "cd Blood\r\n"
                                        "call RUN.BAT\r\n"
                                        "exit\r\n");
        // The archive and its update carry the launch batch's name in other letter cases; the update
        // brings the saved game that the game copies from E:.
        writeZip(getCollectionUpdateDir(collection, ZUBDOS) / "blood (1997).zip", {{"Blood/saves/Slot1.sav", "SLOT ONE"}});
        // The cue sheet names "BloodCD1.bin" and the archive holds "BLOODCD1.BIN". The batch
        // mounts the image again in a third spelling, and its "goto play" jumps over the line with
        // "choice", which would otherwise wait for a key. That line is there to see how it is
        // converted.
        writeZip(getCollectionGamesDir(collection, ZUBDOS) / "BLOOD (1997).ZIP",
                 {{"Blood/cd/bloodcd1.cue",
                   "FILE \"BloodCD1.bin\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"},
                  {"Blood/cd/BLOODCD1.BIN", track},
                  {"Blood/saves/Slot1.sav", "OLD SLOT"},
                  {"Blood/run.bat", "@echo off\r\n"
                                    "imgmount d \".\\ZubDOS\\Blood\\cd\\BloodCD1.Cue\" -t cdrom\r\n"
                                    "copy e:\\SLOT1.SAV c:\\SAVED.TXT\r\n"
                                    "goto play\r\n"
                                    "choice /c:12 Play or setup\r\n"
                                    ":play\r\n"
                                    "d:\\CRYSTAL.COM\r\n"}});
        // The metadata entry connects the folder "Blood" with its launch file through the launch
        // name, which has to match the .bat file written above.
        zubtest::GameRecord record("Blood", "Blood");
        record.year = "1997";
        record.launchName = "Blood (1997)";
        zubtest::writeMetadataXml(collection, {record});
    }

    // Converts the one game and checks the status and the absence of "<ERROR>" lines on the way,
    // so the tests that call it can go straight to the files.
    RunResult convert(const std::string& target, std::vector<std::string> options = {}) {
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "--target", target, "--game", "Blood (1997)"};
        args.insert(args.end(), options.begin(), options.end());
        RunResult r = cli(args);
        EXPECT_EQ(r.status, 0);
        for (const std::string& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
        return r;
    }

    // The game ran from the CD and read drive E:.
    void expectRan(const fs::path& folder) {
        // The first file comes from the program on the CD. The second is copied from E: by the
        // batch and has the text of the update, so it shows that the update was laid over the
        // archive, which has "OLD SLOT" in that place, and that E: was mounted on the right
        // folder.
        EXPECT_EQ(readFile(folder / "RUNOK.TXT"), "CRYSTAL");
        EXPECT_EQ(readFile(folder / "SAVED.TXT"), "SLOT ONE");
    }

    // Lines of a file inside a zip, read by real unzip.
    std::vector<std::string> zipped(const fs::path& zip, const std::string& entry) {
        // Reads one entry through standard output. The lines come without their line ends, so the
        // callers compare plain texts although the batch files use CR LF.
        zubtest::Child unzip({"/usr/bin/unzip", "-p", zip.string(), entry});
        std::vector<std::string> lines;
        unzip.readLines([&lines](const std::string& line) { lines.push_back(line); });
        EXPECT_EQ(unzip.wait(), 0) << zip << " " << entry;
        return lines;
    }

    // A mount prefix that points at the output folder, so the launch lines run here as they are.
    std::vector<std::string> expertRun() const {
        // The extra options under which the launch lines fit this machine. They hold for Retropie
        // and Batocera alike, as both use the prefix for the game's folder.
        return {"--expert", "--mount-prefix", output.string(), "--output-mode", "surface", "--fullresolution", "original"};
    }
};

TEST_F(MixedCaseGameTest, RetropieAndBatoceraRunTheGameFromItsCd) {
    convert("retropie", expertRun());
    const fs::path folder = output / "Blood.pc";
    // Both files have small letters after the conversion, and the next check shows the sheet
    // naming the track in the same way. On a system that tells capitals from small letters the two
    // have to agree exactly.
    EXPECT_EQ(zubtest::listTree(folder / "cd"), (std::vector<std::string>{"bloodcd1.bin", "bloodcd1.cue"}));
    EXPECT_TRUE(readFile(folder / "cd" / "bloodcd1.cue").starts_with("FILE \"bloodcd1.bin\" BINARY\n"));
    // Line by line: the "@" is gone, the mount gets a release of the drive before it and a
    // relative path in the spelling on disk, and "choice" becomes "jchoice". The copy, the jump
    // and the start of the program are untouched, and so are the CR LF line ends.
    EXPECT_EQ(readFile(folder / "run.bat"), "echo off\r\n"
                                            "imgmount -u d\r\n"
                                            "imgmount d .\\cd\\bloodcd1.cue -t cdrom\r\n"
                                            "copy e:\\SLOT1.SAV c:\\SAVED.TXT\r\n"
                                            "goto play\r\n"
                                            "jchoice /c:12 Play or setup\r\n"
                                            ":play\r\n"
                                            "d:\\CRYSTAL.COM\r\n");
    // The batch now calls jchoice, so that program has to be delivered with the game.
    EXPECT_TRUE(fs::exists(folder / "JCHOICE.EXE"));
    const std::string conf = readFile(output / "Blood (1997).conf");
    // The lines of the original that lead into the game's folder have become a mount of that
    // folder as C:. "SAVES" is written as "saves", which is how the folder is called on disk, and
    // the final line still calls the batch in its original spelling, as DOS does not care.
    EXPECT_TRUE(conf.ends_with("[autoexec]\nmount c " + folder.string() + "\nc:\nimgmount -u d\n"
                               "imgmount d .\\cd\\bloodcd1.cue -t cdrom\nimgmount -u e\nmount e \"" +
                               folder.string() + "/saves\" \nc:\ncall RUN.BAT\n"))
        << conf;
    writeFile(tmp / "retropie.conf", conf + "exit\n");
    EXPECT_EQ(dosboxWithConf(tmp / "retropie.conf"), 0);
    expectRan(folder);

    // The game is converted again for the other target into an emptied folder, so the marker files
    // checked at the end were written by the second start.
    fs::remove_all(output);
    fs::create_directories(output);
    convert("batocera", expertRun());
    // As in BatoceraGamesRunInDosbox, the appended lines do what the launcher does.
    writeFile(tmp / "batocera.conf", readFile(folder / "dosbox.cfg") + "mount c " + folder.string() +
                                         "\nc:\nCALL DOSBOX.BAT\nexit\n");
    EXPECT_EQ(dosboxWithConf(tmp / "batocera.conf"), 0);
    expectRan(folder);
}

TEST_F(MixedCaseGameTest, PlanFindsTheArchive) {
    const auto r = cli({"plan", "--collection", collection.string(), "--output", output.string(), "--target",
                        "batocera", "--game", "Blood (1997)"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    EXPECT_TRUE(std::find_if(r.out.begin(), r.out.end(), [](const std::string& line) {
                    // The archive is shown under its real name in capitals, while the game was
                    // asked for as "Blood (1997)". A search by exact name would have called it
                    // missing.
                    return line.starts_with("  Blood: BLOOD (1997).ZIP, ") && line.ends_with(" -> Blood.pc/");
                }) != r.out.end())
        << join(r.out, "\n");
}

// The working folder is changed within the inner block alone, which ends before the files are
// read.
TEST_F(MixedCaseGameTest, MisterMovesTheCdImageItsStartBatchNames) {
    {
        const zubtest::ScopedWorkingFolder inTmp(tmp);
        convert("mister");
    }
    EXPECT_EQ(zubtest::listTree(output / "ao486" / "cd"),
              (std::vector<std::string>{"Blood/", "Blood/bloodcd1.bin", "Blood/bloodcd1.cue"}));
    const fs::path zip = output / "TDL_VHD" / "files" / "BLOOD.ZIP";
    const std::vector<std::string> start = zipped(zip, "1_Start.bat");
    // Four lines, of which the first, third and last are checked. The assertion on the number
    // comes first because the third is read by its index.
    ASSERT_EQ(start.size(), 4u);
    EXPECT_EQ(start.front(), "imgset ide10 \"/cd/Blood/bloodcd1.cue\"");
    EXPECT_EQ(start[2], "subst d: Blood\\saves") << "the folder as it is on disk";
    EXPECT_EQ(start.back(), "call RUN.BAT");
    const std::vector<std::string> runBat = zipped(zip, "run.bat");
    // The batch inside the game mounts the image as well, so it must be rewritten to the image's
    // new place too. Leaving it as it was would make the game fail at its second mount.
    EXPECT_TRUE(std::find(runBat.begin(), runBat.end(), "imgset ide10 \"/cd/Blood/bloodcd1.cue\"") != runBat.end());
    EXPECT_TRUE(std::find(runBat.begin(), runBat.end(), "jchoice /c:12 Play or setup") != runBat.end());
}

// DOSBox Pure mounts the zip as C: and runs the autoexec of its dosbox.conf; here the unpacked zip
// is C: and each subst line mounts its folder.
TEST_F(MixedCaseGameTest, DosboxPureZipRunsInDosbox) {
    // The zip is unpacked and started in plain DOSBox, which knows neither the automatic C: nor
    // the subst command used here. The test supplies both by rewriting the configuration.
    convert("batocera", {"--dosbox-pure-zip"});
    const fs::path zip = output / "Blood.zip";
    const fs::path unpacked = tmp / "pure";
    ASSERT_EQ(std::system(("unzip -qq '" + zip.string() + "' -d '" + unpacked.string() + "'").c_str()), 0);
    const std::string pure = readFile(unpacked / "dosbox.conf");
    const size_t autoexec = pure.find("[autoexec]\n");
    ASSERT_NE(autoexec, std::string::npos) << pure;
    // The expected commands show the difference to the other targets: E: is made with subst and
    // not with mount, since its folder lies inside the zip.
    EXPECT_EQ(pure.substr(autoexec), "[autoexec]\nimgmount -u d\nimgmount d .\\cd\\bloodcd1.cue -t cdrom\n"
                                     "imgmount -u e\nsubst e c:\\saves \nc:\ncall RUN.BAT\n");
    std::string conf = pure.substr(0, autoexec) + "[autoexec]\nmount c " + unpacked.string() + "\nc:\n";
    // The 11 skipped characters are "[autoexec]" and its newline, which have been written already.
    // The other lines are taken over with their line ends.
    for (const std::string& line : splitTextLines(pure.substr(autoexec + 11))) {
        if (!line.starts_with("subst ")) {
            conf += line;
            continue;
        }
        // The line ends in a blank before the newline, so it is trimmed before being split. "subst
        // e c:\saves" gives three words; an untrimmed one would give more and fail the assertion.
        const std::vector<std::string> words = split(trimRight(line, " \n"), ' ');
        ASSERT_EQ(words.size(), 3u) << line;
        ASSERT_TRUE(words[2].starts_with("c:\\")) << line;
        // Drops the "c:\" from the folder and puts the unpacked folder in front, so "subst e
        // c:\saves" becomes a mount of the "saves" folder as drive E.
        conf += "mount " + words[1] + " " + (unpacked / localOSPath(words[2].substr(3))).string() + "\n";
    }
    writeFile(tmp / "pure.conf", conf + "exit\n");
    EXPECT_EQ(dosboxWithConf(tmp / "pure.conf"), 0);
    expectRan(unpacked);
}

// A selection file as Windows Notepad saves it: a byte-order mark, CR LF, blank lines.
TEST_F(CliTest, SelectionSavedByNotepadConvertsEveryNamedGame) {
    // Three games in the collection and two in the file. The third shows that the blank lines do
    // not select anything more.
    addGame("hello", "Hello World (1991)");
    addGame("other", "Other (1990)");
    addGame("third", "Third (1992)");
    // The first three bytes are the UTF-8 byte-order mark. If they were taken as a part of the
    // first line, "Other (1990)" would not be found. One of the blank lines holds two blanks, so a
    // test for an empty text alone would not be enough.
    writeFile(tmp / "selection.txt", "\xEF\xBB\xBFOther (1990)\r\n\r\nHello World (1991)\r\n  \r\n\r\n");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "retropie", "--selection", (tmp / "selection.txt").string(), "-v"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    EXPECT_TRUE(has(r.out, "2 game(s) selected for conversion"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "GAME.EXE"));
    EXPECT_TRUE(fs::exists(output / "other.pc" / "GAME.EXE"));
    EXPECT_FALSE(fs::exists(output / "third.pc"));
    EXPECT_FALSE(fs::exists(output / "error_log.txt"));
}

// Names the collection lacks stop convert and plan before any game, naming every one of them.
TEST_F(CliTest, SelectionNamingUnknownGamesExitsWithTwoBeforeAnyGame) {
    // Two names are unknown, one made up and one with a wrong year. The second must not be taken
    // for the game of 1991, although the title is the same.
    addGame("hello", "Hello World (1991)");
    writeFile(tmp / "selection.txt", "\xEF\xBB\xBFHello World (1991)\r\nNot A Game\r\n\r\nHello World (1990)\r\n");
    for (const char* command : {"convert", "plan"}) {
        SCOPED_TRACE(command);
        const auto r = cli({command, "--collection", collection.string(), "--output", output.string(), "--target",
                            "retropie", "--selection", (tmp / "selection.txt").string()});
        EXPECT_EQ(r.status, 2) << join(r.out, "\n") << join(r.err, "\n");
        // The two streams are joined because the test does not say which of them carries the
        // messages. The first message stands for a single name, the second lists both and mentions
        // the way to go on without them.
        std::vector<std::string> lines = r.out;
        lines.insert(lines.end(), r.err.begin(), r.err.end());
        EXPECT_TRUE(has(lines, "Game \"Not A Game\" not found in collection"));
        EXPECT_TRUE(has(lines, "The selection file " + (tmp / "selection.txt").string() +
                                   " names 2 games that the collection does not have: \"Not A Game\", "
                                   "\"Hello World (1990)\" (--skip-unknown converts the others)"));
        EXPECT_TRUE(fs::is_empty(output));
    }
}

// The web mirror and the torrent hold the DOS collection's archives only.
TEST_F(CliTest, DownloadOnDemandIsRefusedForTheWindows3xCollection) {
    // A small Windows 3.x collection is built by hand: the configuration folder with a launch
    // file, the games folder, the metadata and the pictures folder. It deliberately has no
    // archive, which gives download on demand something to fetch.
    const fs::path win3x = tmp / "win3x";
    fs::create_directories(getCollectionGamesConfDir(win3x, ZUBWIN3X) / "calc");
    writeFile(getCollectionGamesConfDir(win3x, ZUBWIN3X) / "calc" / "Calc (1992).bat", "@echo off\r\n");
    fs::create_directories(getCollectionGamesDir(win3x, ZUBWIN3X));
    fs::create_directories(win3x / "xml" / "all");
    fs::create_directories(win3x / "Images");
    zubtest::writeMetadataXml(win3x, {{"calc", "Calc (1992)"}}, ZUBWIN3X);
    // Makes sure that the folder is recognised as the intended collection. Otherwise status 2
    // below could come from an invalid collection.
    ASSERT_EQ(validCollectionPath(win3x), ZUBWIN3X);
    for (const char* command : {"convert", "plan"}) {
        SCOPED_TRACE(command);
        const auto r = cli({command, "--collection", win3x.string(), "--output", output.string(), "--target",
                            "batocera", "--all", "--download-on-demand"});
        EXPECT_EQ(r.status, 2) << join(r.out, "\n") << join(r.err, "\n");
        std::vector<std::string> lines = r.out;
        lines.insert(lines.end(), r.err.begin(), r.err.end());
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("Download on demand is only available for the ZubDOS v6 collection");
        })) << join(lines, "\n");
        EXPECT_TRUE(fs::is_empty(output));
        // Nothing was fetched into the collection either, so the refusal came before the first
        // download.
        EXPECT_FALSE(fs::exists(getCollectionGamesDir(win3x, ZUBWIN3X) / "Calc (1992).zip"));
    }
    // Without the option the run goes on, and the missing archive fails the game.
    const auto r = cli({"convert", "--collection", win3x.string(), "--output", output.string(), "--target", "batocera",
                        "--all"});
    EXPECT_EQ(r.status, 1);
}

// A game that fails leaves no gamelist entry, picture or manual behind; those of an earlier
// successful run of the same game stay.
TEST_F(CliTest, AFailedGameIsTakenOutOfTheGamelist) {
    // Starts from an empty list of metadata entries, so the file written below describes the two
    // games of this test and no others.
    records.clear();
    // Adds a game with launch file, picture, manual and metadata entry, and an archive if wanted.
    // The metadata file is written anew with the full list on each call, so the order of the calls
    // is the order of the entries.
    const auto addPictured = [&](const std::string& shortName, const std::string& title, bool withArchive) {
        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / shortName;
        writeFile(conf / (title + " (1991).bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\n");
        if (withArchive)
            writeZip(getCollectionGamesDir(collection, ZUBDOS) / (title + " (1991).zip"),
                     {{shortName + "/GAME.EXE", "MZ" + shortName}});
        // The picture and the manual are made for the failing game as well. Their absence from the
        // output then shows that they were held back because of the failure and not because there
        // were none.
        writeFile(collection / "Images" / "MS-DOS" / "Box - Front" / (title + "-01.jpg"), "picture of " + title);
        writeFile(collection / "Manuals" / "MS-DOS" / (title + ".pdf"), "manual of " + title);
        zubtest::GameRecord record(shortName, title);
        record.year = "1991";
        record.launchName = title + " (1991)";
        record.manualPath = "Manuals\\MS-DOS\\" + title + ".pdf";
        records.push_back(record);
        zubtest::writeMetadataXml(collection, records);
    };
    addPictured("hello", "Hello", true);
    addPictured("gone", "Gone", false);
    const std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output",
                                           output.string(), "--target", "batocera", "--all"};
    auto r = cli(args);
    EXPECT_EQ(r.status, 1);
    std::string gamelist = readFile(output / "gamelist.xml");
    EXPECT_NE(gamelist.find("<name>Hello</name>"), std::string::npos) << gamelist;
    // The failed game must be missing in four places: as an entry, as a picture named in the list,
    // and as files in the two folders. A gamelist entry without its game would show a title that
    // cannot be started.
    EXPECT_EQ(gamelist.find("<name>Gone</name>"), std::string::npos) << gamelist;
    EXPECT_EQ(gamelist.find("Gone-01.jpg"), std::string::npos) << gamelist;
    EXPECT_TRUE(fs::exists(output / "downloaded_images" / "Hello-01.jpg"));
    EXPECT_TRUE(fs::exists(output / "manuals" / "Hello.pdf"));
    EXPECT_FALSE(fs::exists(output / "downloaded_images" / "Gone-01.jpg"));
    EXPECT_FALSE(fs::exists(output / "manuals" / "Gone.pdf"));
    EXPECT_FALSE(fs::exists(output / "gone.pc"));

    // Converted once, then failing on a later run (its folder and archive gone): the entry and the
    // files of the successful run stay.
    writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Gone (1991).zip", {{"gone/GAME.EXE", "MZgone"}});
    // "hello" is skipped as converted and "gone" succeeds now, which gives status 0. The list is
    // kept as the state that the failing run must not change.
    r = cli(args);
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    const std::string converted = readFile(output / "gamelist.xml");
    EXPECT_NE(converted.find("<name>Gone</name>"), std::string::npos);
    // The folder is removed because the game would otherwise be skipped, and the archive because
    // it would otherwise be converted. Both are needed to make the third run fail.
    fs::remove_all(output / "gone.pc");
    fs::remove(getCollectionGamesDir(collection, ZUBDOS) / "Gone (1991).zip");
    r = cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(readFile(output / "gamelist.xml"), converted);
    EXPECT_EQ(readFile(output / "downloaded_images" / "Gone-01.jpg"), "picture of Gone");
    EXPECT_EQ(readFile(output / "manuals" / "Gone.pdf"), "manual of Gone");
}

// A mirror that nobody answers is no reason to give up: the torrent is tried next.
TEST_F(DownloadOnDemandTest, WhenTheMirrorCannotBeReachedTheTorrentFetchesIt) {
    seedTorrent({{"Missing Adventure (1989).zip", archive}});
    // Offers an address at which the connection is refused. Unlike the test with status 404 there
    // is no answer at all, so another branch of the download has to lead to the torrent, with
    // another message.
    const zubtest::RefusingPort refusing;
    const std::string nowhere = refusing.url("/mirror/");

    const auto r = convertMissing(nowhere);
    expectConverted(r);
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [](const std::string& line) {
        return line.starts_with("  <ERROR> the web mirror cannot be reached for ");
    })) << join(r.out, "\n");
    EXPECT_TRUE(has(r.out, "  <WARNING> Web download Failed, trying Torrent"));
    EXPECT_TRUE(has(r.out, "  Download Succeeded!"));
}

} // namespace

namespace {

// The options of one comparison between one and two jobs. Both suites below use it, each with its
// own games.
struct JobsCase {
    std::string label;
    std::vector<std::string> options;
};
std::ostream& operator<<(std::ostream& os, const JobsCase& c) { return os << c.label; }

// Converting two games at once writes what converting one at a time writes: the same files and
// bytes, the gamelist in the same order, and the same lines in the same order.
class Jobs : public SampleCollectionTest, public ::testing::WithParamInterface<JobsCase> {};

TEST_P(Jobs, TwoAtOnceWriteWhatOneAtATimeWrites) {
    // One complete run from the same starting point, returning what was printed and what was
    // written. The two runs use the same folder one after the other, so the paths in their output
    // are equal and can be compared as they are.
    const auto convert = [this](const std::string& jobs) {
        fs::remove_all(output);
        fs::create_directories(output);
        // A run removes a game's empty archive; the fresh copy then has the index and the picture
        // caches built again, so each run starts without them.
        zubtest::copySample("ZubDOS", collection);
        fs::remove(program / "data" / "ZubDOSv6.csv");
        fs::remove_all(program / "cache");
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "--all",   "-v",           "--jobs",           jobs};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        RunResult result = cli(args);
        // The one line that differs: the run log is named after the time it was made.
        for (std::string& line : result.out)
            if (const size_t at = line.find(". Whole log: "); at != std::string::npos) line.resize(at);
        return std::pair{result, zubtest::outputTree(output, tmp / "scratch")};
    };
    // One at a time is the reference. Its status is checked by itself, as two runs that failed in
    // the same way would otherwise agree.
    const auto [one, oneTree] = convert("1");
    EXPECT_EQ(one.status, 1) << "the sample's broken games fail";
    const auto [two, twoTree] = convert("2");
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(twoTree, oneTree);
    // Compares the lines with their order. Games that are converted side by side must not mix
    // their messages, so the output of a later game has to wait until the earlier one has printed
    // its own.
    EXPECT_EQ(two.out, one.out) << "one at a time:\n" << join(one.out, "\n") << "\n\ntwo at once:\n" << join(two.out, "\n");
    EXPECT_EQ(two.err, one.err);
    // Guards the comparison itself: the lines that start a game are counted, and with fewer than 5
    // of them the two runs would hardly differ in how they work.
    const auto converted = std::count_if(one.out.begin(), one.out.end(),
                                         [](const std::string& line) { return line.starts_with(">>> "); });
    EXPECT_GE(converted, 5) << "too few games to run side by side";
}

// One case per way of finishing a game: plain folders, genre folders with separate configuration
// files, zips with long names, and the MiSTer index.
INSTANTIATE_TEST_SUITE_P(
    Targets, Jobs,
    ::testing::Values(JobsCase{"Batocera", {"--target", "batocera"}},
                      JobsCase{"RetropieInGenreFolders", {"--target", "retropie", "--genre-subfolders"}},
                      JobsCase{"DosboxPureZips", {"--target", "batocera", "--dosbox-pure-zip", "--long-folders"}},
                      JobsCase{"Mister", {"--target", "mister"}}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// Games that finish out of order: the run's first game is far larger than the others (thousands of
// files to unpack), so that with two at once the second is done long before the first. Two at once
// still write what one at a time writes: the gamelist byte for byte, the log's lines in their order
// (on standard output and in the run's log file) and the same output tree.
class JobsOutOfOrder : public CliTest, public ::testing::WithParamInterface<JobsCase> {
protected:
    // The noise depends on the number of the file, so the 2000 files of 1024 bytes differ and
    // hardly compress. That makes the first game take far longer than the three others, which have
    // one file each.
    void SetUp() override {
        CliTest::SetUp();
        zubtest::ZipEntries large;
        for (int i = 0; i < 2000; ++i)
            large.emplace_back("large/DATA/F" + std::to_string(i) + ".DAT", zubtest::noise(1024, static_cast<unsigned>(i)));
        large.emplace_back("large/LARGE.EXE", "MZ large");
        addLaunchableGame("large", "A Large Game", large);
        for (const char* name : {"small1", "small2", "small3"})
            addLaunchableGame(name, std::string("Small Game ") + name, {{std::string(name) + "/GAME.EXE", std::string("MZ ") + name}});
    }

    // A game with its launch lines, cover and manual.
    void addLaunchableGame(const std::string& shortName, const std::string& title, const zubtest::ZipEntries& archive) {
        // Writes what a game needs from launch line to manual, and rewrites the metadata with the
        // games added so far. The large game starts LARGE.EXE and the others GAME.EXE, so the
        // launch line has to fit the archive given.
        const std::string longName = title + " (1991)";
        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\r\nmount c \".\\ZubDOS\\" + shortName + "\"\r\nc:\r\n" +
                                            (shortName == "large" ? "LARGE.EXE" : "GAME.EXE") + "\r\nexit\r\n");
        writeZip(getCollectionGamesDir(collection, ZUBDOS) / (longName + ".zip"), archive);
        // A real picture: MiSTer makes the game's about picture of it.
        const auto shade = static_cast<unsigned char>(records.size() * 60);
        // A picture of 32 by 24 points. The factors keep the colours within one byte: 31 x 8 is
        // 248 and 23 x 10 is 230.
        writeFile(collection / "Images" / "MS-DOS" / "Box - Front" / (title + "-01.jpg"),
                  zubcollection::encodePicture(zubcollection::drawPixels(32, 24, [shade](int x, int y) {
                      return zubcollection::Rgb{shade, static_cast<unsigned char>(x * 8), static_cast<unsigned char>(y * 10)};
                  }), ".jpg"));
        writeFile(collection / "Manuals" / "MS-DOS" / (title + ".pdf"), "manual of " + title);
        zubtest::GameRecord record(shortName, title);
        record.year = "1991";
        record.launchName = longName;
        record.manualPath = "Manuals\\MS-DOS\\" + title + ".pdf";
        records.push_back(record);
        zubtest::writeMetadataXml(collection, records);
    }

    // What one run leaves behind: the two streams, the lines of its log file and the output tree.
    // Keeping the log apart from standard output lets the two be compared separately.
    struct Run {
        int status = 0;
        std::vector<std::string> out, err, log;
        zubtest::TreeContents tree;
    };

    Run convert(const std::string& jobs) {
        fs::remove_all(output);
        fs::create_directories(output);
        // The old logs go first, so that the lines gathered after the run come from its own log
        // file.
        fs::remove_all(program / "logs");
        // Each run builds the game index and the picture caches, as the first did.
        fs::remove(program / "data" / "ZubDOSv6.csv");
        fs::remove_all(program / "cache");
        // The games are named one by one in the order in which they were added, with the large one
        // in front. That order, and not the order of finishing, is what the gamelist and the log
        // must follow.
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "-v", "--jobs", jobs};
        // The large game first, as the request orders them.
        for (const auto& record : records) args.insert(args.end(), {"--game", record.title + " (1991)"});
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        const RunResult result = cli(args);
        Run run{result.status, result.out, result.err, {}, zubtest::outputTree(output, tmp / "scratch")};
        // The one line that differs: the run log is named after the time it was made.
        const auto cut = [](std::string& line) {
            // Cuts the line at the name of the log, which differs between runs, and leaves lines
            // without it as they are. It is used for the printed lines and for those in the log,
            // as both contain the result line.
            if (const size_t at = line.find(". Whole log: "); at != std::string::npos) line.resize(at);
        };
        for (std::string& line : run.out) cut(line);
        // Reads the log file line by line into the result. The folder was emptied before the run,
        // so there is one file to find.
        for (const auto& entry : fs::directory_iterator(program / "logs")) {
            std::istringstream text(readFile(entry.path()));
            for (std::string line; std::getline(text, line);) run.log.push_back(line);
        }
        for (std::string& line : run.log) cut(line);
        return run;
    }
};

TEST_P(JobsOutOfOrder, TwoAtOnceWriteWhatOneAtATimeWrites) {
    // The first run must succeed completely, as the games made here have nothing wrong with them.
    // The second is then compared with it in each field.
    const Run one = convert("1");
    ASSERT_EQ(one.status, 0) << join(one.out, "\n");
    const Run two = convert("2");
    EXPECT_EQ(two.status, one.status);
    EXPECT_EQ(two.out, one.out) << "one at a time:\n" << join(one.out, "\n") << "\n\ntwo at once:\n" << join(two.out, "\n");
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(two.log, one.log);
    // Two logs that are both empty would be equal, so the comparison above counts just if there
    // are lines.
    EXPECT_FALSE(one.log.empty()) << "the run writes its log file";
    // The gamelist (where the target keeps one) first, byte for byte, then the whole tree.
    for (const auto& [path, bytes] : one.tree)
        if (fs::path(path).filename() == "gamelist.xml") {
            // The assertion comes before at(), which would throw for a path that the second run
            // did not write. Checking the gamelist first gives a short message where a comparison
            // of the whole tree would print thousands of entries.
            ASSERT_TRUE(two.tree.contains(path)) << path;
            EXPECT_EQ(two.tree.at(path), bytes) << path;
        }
    EXPECT_EQ(two.tree, one.tree);
    // The large game alone has 2001 files. In the cases that deliver zips this number can be
    // reached just because the tree lists what the archives contain.
    EXPECT_GE(one.tree.size(), 2000u) << "the large game is converted";
}

INSTANTIATE_TEST_SUITE_P(
    Targets, JobsOutOfOrder,
    ::testing::Values(JobsCase{"Batocera", {"--target", "batocera"}},
                      JobsCase{"EmuelecInGenreFolders", {"--target", "emuelec", "--genre-subfolders"}},
                      JobsCase{"DosboxPureZips", {"--target", "recalbox", "--dosbox-pure-zip", "--mapper", "p2k"}},
                      JobsCase{"Mister", {"--target", "mister"}}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// A run that ends on a failure before its end (metadata it cannot read) leaves no record naming
// folders it did not make: the next run, of any target, keeps what the user has put there since;
// and the run log says why the run ended.
TEST_F(SampleCollectionTest, ARunEndedByAFailureLeavesNothingForTheNextRunToRemove) {
    // The metadata file is read before it is damaged, so that it can be put back for the later
    // runs.
    const fs::path xml = collection / "xml" / "all" / "MS-DOS.xml";
    const std::string whole = readFile(xml);
    // Cuts the file in the middle of its content, so it can no longer be read as XML. The run has
    // started by then, which is the difference to a request that is refused beforehand.
    fs::resize_file(xml, 3000);
    const auto failed = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                             "mister", "--all"});
    EXPECT_EQ(failed.status, 1);
    // Hidden records with this prefix are what a next run acts on. None may remain, since the
    // folders they would name are the ones filled by the user further down.
    for (const std::string& path : zubtest::listTree(output)) EXPECT_FALSE(path.starts_with(".zubconverter")) << path;
    const auto said = std::find_if(failed.out.begin(), failed.out.end(), [](const std::string& line) {
        return line.find("The run ended on a failure before its end: ") != std::string::npos;
    });
    ASSERT_NE(said, failed.out.end()) << join(failed.out, "\n");
    std::string logs;
    for (const auto& entry : fs::directory_iterator(program / "logs")) logs += readFile(entry.path());
    // The very line that was printed must also stand in the log, found by its text and the newline
    // after it.
    EXPECT_NE(logs.find(*said + "\n"), std::string::npos) << "the run log ends with the reason";

    writeFile(xml, whole);
    // The three folders have names that a MiSTer run uses, so a record left by the failed run
    // would point exactly here. The files are made after that run and before the next ones.
    const std::map<std::string, std::string> mine = {{"games/My Own Game.zip", "the user's archive"},
                                                     {"cd/mine.iso", "the user's image"},
                                                     {"TDL_VHD/mine.txt", "the user's note"}};
    for (const auto& [path, content] : mine) writeFile(output / path, content);
    // Two targets in turn, neither of them MiSTer, because taking back an ended run does not
    // depend on which target comes next.
    for (const char* target : {"batocera", "emuelec"}) {
        const auto next = cli({"convert", "--collection", collection.string(), "--output", output.string(),
                               "--target", target, "--game", "Hello World (1991)"});
        EXPECT_EQ(next.status, 0) << join(next.out, "\n") << join(next.err, "\n");
        for (const auto& [path, content] : mine) EXPECT_EQ(readFile(output / path), content) << target << " " << path;
    }
}

// Files the run writes at the top of the output folder never write through a link put in their
// place: the file the link leads to stays as it was, and the run's file takes the link's place. A
// link named like the list of failed games goes with a run that has none.
struct PlantedLinkCase {
    // A link in the output folder under a name that the program uses. The options decide whether
    // the run has reason to write that file or to remove it.
    std::string label;
    std::vector<std::string> options;
    std::string name; // the link, in the output folder
    bool replaced;    // the run writes a file of that name (else it removes the link)
};
std::ostream& operator<<(std::ostream& os, const PlantedLinkCase& c) { return os << c.label; }

class PlantedLink : public SampleCollectionTest, public ::testing::WithParamInterface<PlantedLinkCase> {};

TEST_P(PlantedLink, IsNeverWrittenThrough) {
    const PlantedLinkCase& c = GetParam();
    // The link leads to a file outside the output folder. Its content is compared afterwards, so
    // writing through the link would be noticed even if the link itself is gone by then.
    writeFile(tmp / "victim.txt", "the user's file");
    fs::create_symlink(tmp / "victim.txt", output / c.name);
    std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The result is not looked at, because the case with --all ends with 1 and the others do not.
    // What matters here are the two files.
    cli(args);
    EXPECT_EQ(readFile(tmp / "victim.txt"), "the user's file");
    // This call looks at the name itself and does not follow a link. A link still in place would
    // be neither a regular file nor absent, so both kinds of case would fail with it.
    const fs::file_status status = fs::symlink_status(output / c.name);
    EXPECT_EQ(fs::is_regular_file(status), c.replaced);
    EXPECT_EQ(fs::exists(status), c.replaced);
}

// The error log needs a run with failures, hence --all on the sample with its broken games. The
// last two names are of files that have no place at the end of a successful run, so there the link
// must simply be gone.
INSTANTIATE_TEST_SUITE_P(
    Files, PlantedLink,
    ::testing::Values(
        PlantedLinkCase{"ErrorLog", {"--target", "batocera", "--all"}, "error_log.txt", true},
        PlantedLinkCase{"EmuelecInstructions",
                        {"--target", "emuelec", "--game", "Hello World (1991)"},
                        "instructions for emuelec.txt",
                        true},
        PlantedLinkCase{"MisterNameList", {"--target", "mister", "--game", "Hello World (1991)"}, "name_mapping.txt", true},
        PlantedLinkCase{"GamelistTemporary",
                        {"--target", "batocera", "--game", "Hello World (1991)"},
                        "gamelist.xml.partial",
                        false},
        PlantedLinkCase{"FailedGamesOfARunWithoutFailures",
                        {"--target", "batocera", "--game", "Hello World (1991)"},
                        "failed-games.txt",
                        false}),
    [](const auto& info) { return info.param.label; });

// A game whose launch files name a path that is not there counts as failed on every target: its
// files are kept, the run's exit status and report say so.
class BrokenLaunchPath : public SampleCollectionTest, public ::testing::WithParamInterface<std::string> {};

// The original mount line is kept and a CD image that does not exist is added behind it. The game
// itself unpacks and converts, so the failure comes from the check of the launch paths and not
// from the conversion.
TEST_P(BrokenLaunchPath, FailsTheGame) {
    replaceHelloMountLine(std::string(helloMountLine) + "\r\nimgmount d \".\\ZubDOS\\hello\\NOTHERE.ISO\" -t cdrom");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        GetParam(), "--game", "Hello World (1991)"});
    EXPECT_EQ(r.status, 1) << join(r.out, "\n");
    const std::string printed = join(r.out, "\n");
    EXPECT_NE(printed.find("Error: game hello was converted, but its launch files name paths that are missing"),
              std::string::npos)
        << printed;
    // The game is treated like other failures afterwards: it has an entry in the error log and a
    // line in the list of games to try again.
    EXPECT_NE(readFile(output / "error_log.txt").find("Found error when processing hello :"), std::string::npos);
    EXPECT_EQ(readFile(output / "failed-games.txt"), "Hello World (1991)\n");
}

// Four targets that write their launch lines to different files, so the check has to find the
// missing image in each of these forms.
INSTANTIATE_TEST_SUITE_P(Targets, BrokenLaunchPath, ::testing::Values("batocera", "retropie", "emuelec", "mister"));

// A launch line that reaches out of the collection or the game folder fails its game through the
// real program: the exit status, the result line and the error log say so, and the run goes on.
struct HostileLineCase {
    // Launch lines for the sample's Hello World whose paths climb out of the place they belong to,
    // by way of several "..".
    std::string label;
    std::string lines; // in place of the game's mount line
};
std::ostream& operator<<(std::ostream& os, const HostileLineCase& c) { return os << c.label; }

class HostileLaunchLine : public SampleCollectionTest, public ::testing::WithParamInterface<HostileLineCase> {};

TEST_P(HostileLaunchLine, FailsItsGameAndTheRunSaysSo) {
    replaceHelloMountLine(GetParam().lines);
    // What the lines reach for is there: the game folder is written three levels below the output
    // folder (in the run's staging folder), so "..\\..\\..\\evil.bat" is this file.
    writeFile(output / "evil.bat", "@echo off\r\n");
    // The second game is an ordinary one. The result of one converted and one failed shows that
    // the run went on after the first.
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "batocera", "--game", "Hello World (1991)", "--game", "Color Bars (1992)"});
    const std::string printed = join(r.out, "\n");
    EXPECT_EQ(r.status, 1) << printed;
    EXPECT_NE(printed.find("Result: 1 game converted, 0 skipped as already converted, 1 failed (hello;"),
              std::string::npos)
        << printed;
    EXPECT_NE(readFile(output / "error_log.txt").find("Found error when processing hello :"), std::string::npos);
    // No folder of the failed game may appear in the output, not even an incomplete one.
    EXPECT_FALSE(fs::exists(output / "hello.pc"));
}

// A folder mount, an image mount and a batch call, since the three are read by different rules.
// The two latter keep the normal mount line in front, so the failure must come from the added
// line.
INSTANTIATE_TEST_SUITE_P(
    Lines, HostileLaunchLine,
    ::testing::Values(
        HostileLineCase{"MountOutOfTheCollection", "mount c \"..\\..\\..\\..\\etc\""},
        HostileLineCase{"ImageOutOfTheGame", std::string(helloMountLine) + "\r\nimgmount d \"..\\..\\..\\cd.iso\" -t cdrom"},
        HostileLineCase{"CallOutOfTheGame", std::string(helloMountLine) + "\r\ncall ..\\..\\..\\evil.bat"}),
    [](const auto& info) { return info.param.label; });

// Converting again a game whose earlier conversion cannot be removed whole (a file in a folder the
// program may not change) fails that game alone: the run goes on to its result, nothing of ours is
// left hidden, and the game is not taken for converted by the next run.
TEST_F(SampleCollectionTest, AnEarlierConversionThatCannotBeRemovedFailsItsGameOnly) {
    // Opens a folder and what lies below it to every user. Links are passed over, because changing
    // the permissions of a link would change those of the file it leads to.
    const auto openUp = [](const fs::path& root) {
        fs::permissions(root, fs::perms::all);
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (!entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
    };
    // The program runs as another user when the test is root, so the whole temporary folder has to
    // be open to it before the first call.
    openUp(tmp);
    const std::vector<std::string> convert = {"convert", "--collection", collection.string(), "--output",
                                              output.string(), "--target", "batocera", "--game", "Hello World (1991)",
                                              "--game", "Color Bars (1992)"};
    ASSERT_EQ(cliAsUser(convert).status, 0);
    openUp(output);
    // The file lies in a folder without write permission, and removing a file needs that
    // permission on its folder. The rest of the game can be removed, which leads to the partly
    // removed conversion that the test is about.
    writeFile(output / "hello.pc" / "SAVES" / "SLOT1.SAV", "a save");
    fs::permissions(output / "hello.pc" / "SAVES", fs::perms::owner_read | fs::perms::owner_exec |
                                                       fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> again = convert;
    again.push_back("--force");
    again.push_back("-v");
    const auto r = cliAsUser(again);
    // Opened again before the results are read, so that neither the checks nor the clean-up at the
    // end are held up by the closed folder.
    openUp(output);
    const std::string printed = join(r.out, "\n");
    EXPECT_EQ(r.status, 1) << printed;
    EXPECT_NE(printed.find("Result: 1 game converted, 0 skipped as already converted, 1 failed (hello;"),
              std::string::npos)
        << printed;
    // The two games were asked for with --force, but the message belongs to a completed removal.
    // One occurrence means that it was printed for Color Bars and not for the game that failed.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), "  converted by an earlier run: removed to convert it again"), 1)
        << "only the game that was removed says so\n" << printed;
    EXPECT_NE(readFile(output / "error_log.txt").find("Found error when processing hello :"), std::string::npos);
    // Hidden leftovers are not allowed, with one exception: the remains of the game under a name
    // that marks them as being removed. They could not be deleted and must not pass for a game.
    for (const auto& entry : fs::directory_iterator(output)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(!name.starts_with(".zubconverter") || name.starts_with(".zubconverter-removing-"))
            << name << " left behind";
    }
    EXPECT_FALSE(fs::exists(output / "hello.pc")) << "what is left of the game is not under its own name";
    // The next run converts the game: it is not taken for converted.
    const auto next = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                           "batocera", "--game", "Hello World (1991)"});
    // This run has no --force. It converts the game because nothing is left under its name, so the
    // failed removal needs no manual repair.
    EXPECT_EQ(next.status, 0) << join(next.out, "\n");
    EXPECT_FALSE(has(next.out, "  already converted in output folder (--force converts it again)"));
    EXPECT_TRUE(fs::exists(output / "hello.pc" / "dosbox.bat"));
}

// An output folder that is the collection, or lies inside it, through a bind mount (the same folder
// under another path, which following links does not show) is refused like the others.
TEST_F(SampleCollectionTest, AnOutputFolderMountedFromTheCollectionIsRefused) {
    // The same probe as in AReadOnlyProgramFolderIsOnlyRead. Where mount namespaces are not
    // allowed the test is skipped, as there is no other way to make such a mount here.
    const auto succeeds = [](std::vector<std::string> args) {
        zubtest::Child child(args);
        child.readLines([](const std::string&) {});
        return child.wait() == 0;
    };
    if (!succeeds({"/usr/bin/unshare", "-rm", "/bin/true"})) GTEST_SKIP() << "no mount namespaces here";
    const fs::path mounted = output / "mounted";
    fs::create_directories(mounted);
    // Which folder is mounted, what is then given as the output folder, and how the message must
    // describe the relation between the two.
    struct Case {
        fs::path source; // bound at `mounted`
        fs::path output; // given as the output folder
        std::string says;
    };
    // The collection is the thing at stake, since it would be written into under its other path.
    // It is compared once after the three calls.
    const auto before = zubtest::treeBytes(collection);
    // The three relations as seen through the mount: the collection itself, a folder within it,
    // and the temporary folder that holds it. By their paths alone none of them would look related
    // to the collection.
    for (const Case& c : {Case{collection, mounted, "is the collection folder"},
                          Case{collection, mounted / "Zub", "lies inside the collection folder"},
                          Case{tmp, mounted, "holds the collection folder"}}) {
        SCOPED_TRACE(c.source.string() + " as " + c.output.string());
        // The words after the script are numbered from 0: the folder to mount, the place to mount
        // it, the program, the collection and the output folder. The mount exists inside the
        // namespace and ends with the run, so the next turn finds the plain empty folder again.
        zubtest::Child child({"/usr/bin/unshare", "-rm", "/bin/sh", "-c",
                            "mount --bind \"$0\" \"$1\" && exec \"$2\" convert --collection \"$3\" --output \"$4\" "
                            "--target batocera --all",
                            c.source.string(), mounted.string(), (program / "zubconverter-cli").string(),
                            collection.string(), c.output.string()});
        std::vector<std::string> out;
        const auto err = child.readLines([&out](const std::string& line) { out.push_back(line); });
        EXPECT_EQ(child.wait(), 2) << join(out, "\n") << join(err, "\n");
        const std::string said = join(out, "\n") + join(err, "\n");
        // The message must name the output folder as it was given and then the relation, so the
        // user recognises the path that was typed.
        EXPECT_NE(said.find("The output folder " + c.output.string() + " " + c.says), std::string::npos) << said;
    }
    EXPECT_EQ(zubtest::treeBytes(collection), before);
}

// The partial download is a file of its own, made anew: a link of that name planted in the
// collection is never written through, and a file already there stays as it is.
TEST_F(DownloadOnDemandTest, APartialFileAlreadyThereIsNeverWrittenInto) {
    zubtest::HttpRoute served;
    served.body = archive;
    server.route("/ZubDOS/Missing Adventure (1989).zip", served);
    // The name that the download would normally use. Both turns put something there first, a link
    // and then an ordinary file.
    const fs::path part = archivePath.string() + ".part";
    writeFile(tmp / "victim.txt", "the user's file");
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link" : "a file");
        fs::remove_all(output);
        fs::create_directories(output);
        // The first turn has downloaded the archive. It is removed so that the second has
        // something to fetch; on the first turn there is nothing to remove.
        fs::remove(archivePath);
        if (link)
            fs::create_symlink(tmp / "victim.txt", part);
        else
            writeFile(part, "somebody's partial file");
        const auto r = convertMissing(server.url("/ZubDOS/"));
        EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
        EXPECT_EQ(readFile(archivePath), archive);
        EXPECT_EQ(readFile(tmp / "victim.txt"), "the user's file");
        // The program says what is in the way and which name it uses instead, "part-2". The
        // expected text is the same for the link and for the file.
        EXPECT_TRUE(has(r.out, "  <WARNING> " + part.string() + " is in the way of the download and is left as it " +
                                   "is; downloading into Missing Adventure (1989).zip.part-2"))
            << join(r.out, "\n");
        // Depending on the turn this checks that the link is still a link or that the file still
        // has its text. The link's target was compared a few lines above.
        EXPECT_EQ(link ? fs::is_symlink(fs::symlink_status(part)) : readFile(part) == "somebody's partial file", true);
        // The download went through the second name and was then moved to the archive's place, so
        // nothing is left under it.
        EXPECT_FALSE(fs::exists(archivePath.string() + ".part-2"));
        fs::remove(part);
    }
    // An archive name that is a link (to an empty file, so the archive counts as missing) is not
    // replaced by the download, and the game fails.
    fs::remove_all(output);
    fs::create_directories(output);
    fs::remove(archivePath);
    writeFile(tmp / "empty", "");
    // Now the archive's own name is a link. It leads to an empty file, so the archive counts as
    // missing and the download is tried.
    fs::create_symlink(tmp / "empty", archivePath);
    const auto r = convertMissing(server.url("/ZubDOS/"));
    // The game fails, and the link, the empty file behind it and the place of the partial file are
    // all as they were before the run.
    EXPECT_EQ(r.status, 1) << join(r.out, "\n");
    EXPECT_EQ(readFile(tmp / "empty"), "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(archivePath)));
    EXPECT_FALSE(fs::exists(part));
}

// A MiSTer run into a folder that has a "cd" of the user's takes only its own images into
// ao486/cd, and says so; what the folder held stays where it was.
TEST_F(SampleCollectionTest, MisterLeavesTheUsersCdFolderWhereItIs) {
    // The user's folder has the name under which a MiSTer run collects its CD images before moving
    // them.
    writeFile(output / "cd" / "mine" / "disc.cue", "the user's cue");
    const auto r = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                        "mister", "--game", "Crystal Disc (1995)", "-v"});
    EXPECT_EQ(r.status, 0) << join(r.out, "\n");
    // The complete content of the user's folder, so it also shows that none of the run's images
    // stayed in it. The next two checks show the opposite side: the game's image has arrived in
    // ao486/cd and the user's has not.
    EXPECT_EQ(zubtest::listTree(output / "cd"), (std::vector<std::string>{"mine/", "mine/disc.cue"}));
    EXPECT_TRUE(fs::is_directory(output / "ao486" / "cd" / "crystal"));
    EXPECT_FALSE(fs::exists(output / "ao486" / "cd" / "mine"));
    // The move differs from the usual one, in which the folder as a whole leaves its place, so the
    // run has to explain it. The message names both folders with their full paths.
    EXPECT_TRUE(has(r.out, "  " + (output / "cd").string() + " was there before this run: only the images the run " +
                               "put into it moved to " + (output / "ao486" / "cd").string() +
                               "; what it held stays where it was"))
        << join(r.out, "\n");
}

} // namespace
