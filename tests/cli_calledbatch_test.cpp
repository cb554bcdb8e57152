// Games whose launch lines call a batch file of the game that mounts the CD itself: converted by the
// real program, checked by its verify and run by real DOSBox from the converted files.

#include "collections/collection.h"
#include "base/textfile.h"
#include "base/ziparchive.h"

#include "clisupport.h"
#include "testsupport.h"

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;
using zubtest::writeZip;

namespace {

using zubtest::RunResult;

struct CalledCdCase {
    std::string label;
    std::vector<std::string> autoexec; // the launch lines of the game's dosbox.conf
    // Below the game's folder in its archive: its batch files, the cue sheet and the data track it names.
    std::vector<std::pair<std::string, std::string>> batches;
    std::string cue;
    std::string track;
    std::string named; // the data track as the cue sheet names it
    bool retropie = false; // converted for Retropie and started by its configuration; else for Batocera
    // The batch file that mounts the CD and what it holds once converted.
    std::string mounting;
    std::string mountingConverted;
};
std::ostream& operator<<(std::ostream& os, const CalledCdCase& c) { return os << c.label; }

// The game "Call Disc": the sample's Crystal Disc data track, whose CRYSTAL.COM leaves RUNOK.TXT on
// C: when it runs from the CD, mounted by a batch file of the game rather than by its launch lines.
// (A batch file named like an internal command, "cd.bat", would never run: DOS takes "cd.bat" for
// "cd .bat".)
class CalledCdGame : public zubtest::SampleCollectionTest, public ::testing::WithParamInterface<CalledCdCase> {
protected:
    void SetUp() override {
        SampleCollectionTest::SetUp();
        const CalledCdCase& c = GetParam();
        const fs::path crystal = tmp / "crystal";
        extractZip(getCollectionGamesDir(collection, ZUBDOS) / "Crystal Disc (1995).zip", crystal);
        const std::string track = readFile(crystal / "crystal" / "cd" / "Crystal Disc (Track 01).bin");
        fs::remove_all(crystal);

        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / "cdcall";
        writeFile(conf / "Call Disc (1996).bat", "@echo off\r\n");
        std::string autoexec = "[cpu]\r\ncycles=max\r\n[autoexec]\r\n";
        for (const std::string& line : c.autoexec) autoexec += line + "\r\n";
        writeFile(conf / "dosbox.conf", autoexec);
        std::vector<std::pair<std::string, std::string>> entries = {
            {"cdcall/" + c.cue, "FILE \"" + c.named + "\" BINARY\r\n  TRACK 01 MODE1/2048\r\n    INDEX 01 00:00:00\r\n"},
            {"cdcall/" + c.track, track}};
        for (const auto& [name, content] : c.batches) entries.emplace_back("cdcall/" + name, content);
        writeZip(getCollectionGamesDir(collection, ZUBDOS) / "Call Disc (1996).zip", entries);
        zubtest::GameRecord record("cdcall", "Call Disc");
        record.year = "1996";
        record.launchName = "Call Disc (1996)";
        zubtest::writeMetadataXml(collection, {record});
    }

    RunResult convert() {
        std::vector<std::string> args = {"convert", "--collection", collection.string(), "--output", output.string(),
                                         "--game", "Call Disc (1996)", "--target"};
        args.push_back(GetParam().retropie ? "retropie" : "batocera");
        // A mount prefix that points at the output folder, so the launch lines run here as they are.
        for (const char* option : {"--expert", "--mount-prefix", "", "--output-mode", "surface", "--fullresolution",
                                   "original"})
            args.push_back(std::string(option).empty() ? output.string() : option);
        return cli(args);
    }

    // Starts the converted game as its target does; answers DOSBox's exit status.
    int run() {
        const fs::path folder = output / "cdcall.pc";
        const fs::path conf = tmp / "run.conf";
        if (GetParam().retropie)
            writeFile(conf, readFile(output / "Call Disc (1996).conf") + "exit\n");
        else
            writeFile(conf, readFile(folder / "dosbox.cfg") + "mount c " + folder.string() + "\nc:\nCALL DOSBOX.BAT\nexit\n");
        return dosboxWithConf(conf);
    }
};

TEST_P(CalledCdGame, RunsFromTheCdItsBatchFileMounts) {
    const CalledCdCase& c = GetParam();
    const RunResult r = convert();
    ASSERT_EQ(r.status, 0) << join(r.out, "\n") << join(r.err, "\n");
    for (const std::string& line : r.out) EXPECT_EQ(line.find("<ERROR>"), std::string::npos) << line;
    const fs::path folder = output / "cdcall.pc";
    EXPECT_EQ(readFile(folder / c.mounting), c.mountingConverted);

    const RunResult v = cli({"verify", "--output", output.string(), "--target", c.retropie ? "retropie" : "batocera",
                             "--mount-prefix", output.string()});
    EXPECT_EQ(v.status, 0) << join(v.out, "\n");
    EXPECT_EQ(v.out, (std::vector<std::string>{"All launch paths of 1 games present"}));

    EXPECT_EQ(run(), 0);
    ASSERT_TRUE(fs::is_regular_file(folder / "RUNOK.TXT")) << "the game did not find its CD";
    EXPECT_EQ(readFile(folder / "RUNOK.TXT"), "CRYSTAL");

    // The image renamed behind the conversion's back: verify names it against the batch file that mounts it.
    const fs::path cd = folder / "cd";
    fs::path image;
    for (const auto& entry : fs::directory_iterator(cd))
        if (toLowerText(entry.path().extension().string()) == ".cue") image = entry.path();
    ASSERT_FALSE(image.empty());
    fs::rename(image, cd / "MOVED.CUE");
    const RunResult broken = cli({"verify", "--output", output.string(), "--target",
                                  c.retropie ? "retropie" : "batocera", "--mount-prefix", output.string()});
    EXPECT_EQ(broken.status, 1);
    ASSERT_EQ(broken.out.size(), 2u) << join(broken.out, "\n");
    EXPECT_TRUE(broken.out[0].starts_with("cdcall.pc/" + c.mounting + ": ")) << broken.out[0];
    EXPECT_TRUE(broken.out[0].ends_with("cdcall.pc/cd/" + image.filename().string() + " does not exist"))
        << broken.out[0];
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CalledCdGame,
    ::testing::Values(
        CalledCdCase{"CollectionPathInTheCalledBatch",
                     {"@echo off", "mount c .\\ZubDOS\\ -freesize 1000", "c:", "cd cdcall", "call cdrom.bat",
                      "d:\\CRYSTAL.COM", "exit"},
                     {{"cdrom.bat", "@echo off\r\nimgmount d \".\\ZubDOS\\cdcall\\cd\\Call Disc (Disc 1).cue\" -t cdrom\r\n"}},
                     "cd/Call Disc (Disc 1).cue",
                     "cd/Call Disc (Track 01).bin",
                     "Call Disc (Track 01).bin",
                     false,
                     "cdrom.bat",
                     "echo off\r\nimgmount -u d\r\nimgmount d .\\cd\\calldis.cue -t cdrom\r\n"},
        // Called, named and mounted in other letter cases than the files have, as on Windows.
        CalledCdCase{"OtherLetterCases",
                     {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd cdcall", "CALL CdRom.BAT", "d:\\CRYSTAL.COM", "exit"},
                     {{"CDROM.BAT", "IMGMOUNT D CD\\GAME.CUE -t cdrom\r\n"}},
                     "cd/Game.cue",
                     "cd/GAME.BIN",
                     "Game.Bin",
                     false,
                     "CDROM.BAT",
                     "imgmount -u d\r\nIMGMOUNT D cd\\game.cue -t cdrom\r\n"},
        // Mounted two calls down, for a target whose configuration mounts the game folder itself.
        CalledCdCase{"TwoCallsDownForRetropie",
                     {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd cdcall", "call start", "d:\\CRYSTAL.COM", "exit"},
                     {{"START.BAT", "@echo off\r\ncall MountCd\r\n"},
                      {"MOUNTCD.BAT", "@imgmount d .\\ZubDOS\\cdcall\\cd\\disc.cue -t cdrom\r\n"}},
                     "cd/disc.cue",
                     "cd/disc.bin",
                     "disc.bin",
                     true,
                     "MOUNTCD.BAT",
                     "imgmount -u d\r\nimgmount d .\\cd\\disc.cue -t cdrom\r\n"}),
    [](const auto& info) { return info.param.label; });

} // namespace
