#include "base/platform.h"
#include "base/textfile.h"

#include "clisupport.h"
#include "testsupport.h"

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::SampleCollectionTest;
using zubtest::writeFile;

namespace {

struct KillCase {
    std::string label;
    std::vector<std::string> options;
    // Where the run is stopped: either at a named point of the program, "<point>:<n>" (the program
    // kills itself with SIGKILL the n-th time it passes it, see base/teststop.h), or, with `trigger`
    // set, by a SIGKILL sent right after it prints the occurrence-th line that starts like that.
    std::string stopAt;
    std::string trigger = {};
    int occurrence = 1;
    // What the output folder holds of the user's before each run (a MiSTer card's own folders).
    std::map<std::string, std::string> usersFiles = {};
    // The games of each batch the stopped run and the rerun place at once ("": the program's own).
    std::string batchGames = {};
    std::string sample = "ZubDOS"; // below the samples folder
    int status = 1;                // of a whole run: the DOS sample's broken games fail
};
std::ostream& operator<<(std::ostream& os, const KillCase& c) { return os << c.label; }

// A run killed with SIGKILL and then run again leaves the same output as a run never stopped.
class KilledRun : public SampleCollectionTest, public ::testing::WithParamInterface<KillCase> {
protected:
    void freshCollection() { zubtest::copySample(GetParam().sample, collection); }

    std::vector<std::string> args() const {
        std::vector<std::string> a = {(program / "zubconverter-cli").string(), "convert", "--collection",
                                      collection.string(), "--output", output.string(), "--all"};
        a.insert(a.end(), GetParam().options.begin(), GetParam().options.end());
        return a;
    }
};

TEST_P(KilledRun, RerunGivesTheSameOutputAsAnUninterruptedRun) {
    const KillCase& c = GetParam();
    freshCollection();
    for (const auto& [path, content] : c.usersFiles) writeFile(output / path, content);
    {
        zubtest::Child run(args());
        run.readLines([](const std::string&) {});
        EXPECT_EQ(run.wait(), c.status);
    }
    const auto reference = zubtest::outputTree(output, tmp / "scratch");
    fs::remove_all(output);
    fs::create_directories(output);
    for (const auto& [path, content] : c.usersFiles) writeFile(output / path, content);

    freshCollection();
    zubtest::ScopedEnvironment environment;
    if (!c.batchGames.empty()) environment.set("ZUB_TEST_BATCH_GAMES", c.batchGames);
    std::vector<std::string> stoppedLog;
    {
        if (c.trigger.empty()) environment.set("ZUB_TEST_STOP_AT", c.stopAt);
        zubtest::Child run(args());
        bool killed = false;
        int seen = 0;
        run.readLines([&](const std::string& line) {
            stoppedLog.push_back(line);
            if (!c.trigger.empty() && !killed && line.starts_with(c.trigger) && ++seen == c.occurrence) {
                run.signal(SIGKILL);
                killed = true;
            }
        });
        ASSERT_EQ(run.wait(), -SIGKILL) << "the run never came to " << (c.trigger.empty() ? c.stopAt : c.trigger)
                                        << "\n" << join(stoppedLog, "\n");
        environment.unset("ZUB_TEST_STOP_AT");
    }
    std::vector<std::string> rerunLog, rerunErrors;
    int rerunStatus = 0;
    {
        zubtest::Child rerun(args());
        rerunErrors = rerun.readLines([&rerunLog](const std::string& line) { rerunLog.push_back(line); });
        rerunStatus = rerun.wait();
    }
    // A failure explains itself: how the rerun ended, what it said, and where the stopped run was.
    const auto explained = [&] {
        return "rerun exit status " + std::to_string(rerunStatus) + "\nrerun standard error:\n" +
               join(rerunErrors, "\n") + "\nrerun standard output:\n" + join(rerunLog, "\n") +
               "\nlast lines of the stopped run:\n" +
               join(std::vector<std::string>(stoppedLog.end() - std::min<std::ptrdiff_t>(stoppedLog.size(), 15),
                                             stoppedLog.end()),
                    "\n");
    };
    EXPECT_EQ(rerunStatus, c.status) << explained();
    EXPECT_EQ(zubtest::outputTree(output, tmp / "scratch"), reference) << explained();
    for (const std::string& path : zubtest::listTree(output))
        EXPECT_FALSE(path.starts_with(".zubconverter")) << path << "\n" << explained();
}

const std::vector<std::string> batocera = {"--target", "batocera", "--jobs", "1"};
const std::vector<std::string> batoceraTwoJobs = {"--target", "batocera", "--jobs", "2"};
const std::vector<std::string> mister = {"--target", "mister", "--jobs", "1"};
const std::vector<std::string> misterTwoJobs = {"--target", "mister", "--jobs", "2"};
const std::map<std::string, std::string> misterCard = {{"games/NES/mario.nes", "the user's game"},
                                                       {"cd/mine/disc.cue", "the user's cue"}};

INSTANTIATE_TEST_SUITE_P(
    Points, KilledRun,
    ::testing::Values(
        KillCase{"WhileUnpacking", batocera, "entry unpacked:6"},
        KillCase{"BetweenGames", batocera, "starting:5"},
        KillCase{"WhileConverting", {"--target", "retropie", "--jobs", "1"}, "converting:3"},
        KillCase{"WhileZippingForDosboxPure", {"--target", "batocera", "--dosbox-pure-zip", "--jobs", "1"},
                 "zip writing:12"},
        KillCase{"MisterGame", mister, "zip writing:12"},
        KillCase{"MisterIndexing", mister, "game indexed:3"},
        // Two games at once: the stop lands while later games are on their way.
        KillCase{"TwoJobsWhileUnpacking", batoceraTwoJobs, "entry unpacked:9"},
        KillCase{"TwoJobsBetweenGames", batoceraTwoJobs, "starting:5"},
        KillCase{"TwoJobsWhileConverting", {"--target", "retropie", "--genre-subfolders", "--jobs", "2"},
                 "converting:2"},
        KillCase{"TwoJobsWhileZippingForDosboxPure", {"--target", "batocera", "--dosbox-pure-zip", "--jobs", "2"},
                 "zip writing:9"},
        KillCase{"TwoJobsMisterGame", misterTwoJobs, "zip writing:8"},
        // The games are in the card's own "games" folder and "cd" when the index is begun.
        KillCase{"MisterIndexingOnACard", mister, "game indexed:2", {}, 1, misterCard},
        // A batch of games being put in place, stopped between two games' moves.
        KillCase{"WhilePlacingABatch", batocera, "game placed:2", {}, 1, {}, "3"},
        KillCase{"TwoJobsWhilePlacingTheSecondBatch", batoceraTwoJobs, "game placed:5", {}, 1, {}, "3"},
        KillCase{"WhilePlacingABatchInGenreFolders", {"--target", "retropie", "--genre-subfolders", "--jobs", "1"},
                 "game placed:1", {}, 1, {}, "2"},
        KillCase{"MisterWhilePlacingABatchOnACard", mister, "game placed:2", {}, 1, misterCard, "3"},
        KillCase{"EmuelecWhilePlacingABatch", {"--target", "emuelec", "--jobs", "1"}, "game placed:4", {}, 1, {}, "3"},
        // Stopped by a signal from outside at a time the program does not choose: after a line that
        // only -v prints.
        KillCase{"AfterALineWhileConverting", {"--target", "retropie", "--jobs", "1", "-v"}, "", "  copy dosbox conf", 3},
        KillCase{"AfterALineWhileIndexing", {"--target", "mister", "--jobs", "1", "-v"}, "", "Total DOS Indexer", 1,
                 misterCard},
        // The other collections: each step of their games.
        KillCase{"C64BetweenGames", {"--target", "batocera"}, "starting:3", {}, 1, {}, {}, "C64Dreams", 0},
        KillCase{"C64WhileCopying", {"--target", "batocera"}, "copying:2", {}, 1, {}, {}, "C64Dreams", 0},
        KillCase{"C64PlaylistCutShort", {"--target", "batocera"}, "file begun:1", {}, 1, {}, {}, "C64Dreams", 0},
        KillCase{"C64AtThePictures", {"--target", "batocera"}, "pictures:4", {}, 1, {}, {}, "C64Dreams", 0},
        KillCase{"C64WhilePlacingABatch", {"--target", "batocera"}, "game placed:2", {}, 1, {}, "3", "C64Dreams",
                 0},
        KillCase{"C64InGenreFoldersWhilePlacing", {"--target", "batocera", "--genre-subfolders"}, "game placed:4", {},
                 1, {}, "3", "C64Dreams", 0},
        KillCase{"AppleIIGSBetweenGames", {"--target", "batocera"}, "starting:2", {}, 1, {}, {}, "ZubAppleIIGS", 0},
        KillCase{"AppleIIGSWhileUnpacking", {"--target", "batocera"}, "entry unpacked:2", {}, 1, {}, {},
                 "ZubAppleIIGS", 0},
        KillCase{"AppleIIGSWhileMovingImages", {"--target", "batocera"}, "journal written:10", {}, 1, {}, {},
                 "ZubAppleIIGS", 0},
        KillCase{"AppleIIGSAtThePictures", {"--target", "batocera"}, "pictures:3", {}, 1, {}, {}, "ZubAppleIIGS", 0},
        KillCase{"ScummVMBetweenGames", {"--target", "batocera"}, "starting:2", {}, 1, {}, {}, "ZubScummVM", 0},
        KillCase{"ScummVMWhileUnpacking", {"--target", "batocera"}, "entry unpacked:3", {}, 1, {}, {}, "ZubScummVM",
                 0},
        KillCase{"ScummVMWhileMovingVariants", {"--target", "batocera"}, "journal written:7", {}, 1, {}, {},
                 "ZubScummVM", 0},
        KillCase{"ScummVMAtThePictures", {"--target", "batocera"}, "pictures:2", {}, 1, {}, {}, "ZubScummVM", 0}),
    [](const auto& info) { return info.param.label; });

} // namespace

namespace {

// A stop point that no code passes, or a value that names none, changes nothing: the run goes to its
// end and writes what it writes without it.
TEST_F(SampleCollectionTest, AStopValueNamingNoPointChangesNothing) {
    const std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output",
                                           output.string(), "--target", "batocera", "--game", "Hello World (1991)"};
    ASSERT_EQ(cli(args).status, 0);
    const auto reference = zubtest::outputTree(output, tmp / "scratch");
    for (const std::string value : {"no such point:1", "Starting:1", "starting", "starting:", "starting:0",
                                    "starting:-1", "starting:1x", ":1", "starting:99999999999999999999"}) {
        SCOPED_TRACE(value);
        fs::remove_all(output);
        fs::create_directories(output);
        zubtest::ScopedEnvironment environment;
        environment.set("ZUB_TEST_STOP_AT", value);
        environment.set("ZUB_TEST_BATCH_GAMES", value);
        const auto r = cli(args);
        EXPECT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
        EXPECT_EQ(zubtest::outputTree(output, tmp / "scratch"), reference);
    }
}

// What a stopped run names is taken back by the next run, and only that: a folder the stopped run
// made keeps what the user has put into it since.
TEST_F(SampleCollectionTest, AStoppedRunsFoldersKeepWhatTheUserPutThereSince) {
    {
        zubtest::ScopedEnvironment environment;
        environment.set("ZUB_TEST_STOP_AT", "game indexed:1");
        zubtest::Child run({(program / "zubconverter-cli").string(), "convert", "--collection", collection.string(),
                          "--output", output.string(), "--target", "mister", "--all", "--jobs", "1"});
        run.readLines([](const std::string&) {});
        ASSERT_EQ(run.wait(), -SIGKILL);
    }
    ASSERT_TRUE(fs::is_directory(output / "games"));
    writeFile(output / "games" / "My Own Game.zip", "the user's archive");
    const auto next = cli({"convert", "--collection", collection.string(), "--output", output.string(), "--target",
                           "batocera", "--game", "Hello World (1991)"});
    EXPECT_EQ(next.status, 0) << join(next.out, "\n");
    EXPECT_EQ(zubtest::listTree(output / "games"), std::vector<std::string>{"My Own Game.zip"});
    EXPECT_TRUE(has(next.out, "  <WARNING> " + (output / "games").string() +
                                  " was made by the stopped run, but holds what it did not put there: left in place "
                                  "with that"))
        << join(next.out, "\n");
    EXPECT_FALSE(fs::exists(output / "tdlprocessed"));
    EXPECT_FALSE(fs::exists(output / ".zubconverter-run-in-progress"));
}

} // namespace
