#include "collections/download.h"

#include "shell/errors.h"
#include "shell/logger.h"
#include "shell/textfile.h"

#include "downloadsupport.h"
#include "testsupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

const std::string block = "\u2588";

std::string bar(int blocks) {
    std::string line = "    [";
    for (int i = 0; i < blocks; ++i) line += block;
    return line + std::string(static_cast<size_t>(50 - blocks), '.') + "]";
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- Pure parts -------------------------------------------------------------------------------

TEST(DownloadText, SizeTextShowsTheLargestWholeUnit) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {5000000, "4 mb"},   {512, "512 b"},        {2048, "2 kb"},          {0, ""},
        {1, "1 b"},          {1023, "1023 b"},      {1024, "1 kb"},          {1048575, "1023 kb"},
        {3ull << 30, "3 gb"}, {5ull << 40, "5120 gb"}};
    for (const auto& [length, text] : cases) EXPECT_EQ(sizeText(length), text) << length;
}

TEST(DownloadText, ChunksAreOneThousandthOfTheBodyAndAtLeastOneMebibyte) {
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, 1048576},
        {10 * 1048576, 1048576},
        {1000ull * 1048576, 1048576},
        {1000ull * 1048576 + 1000, 1048577},
        {2ull << 30, 2147483}};
    for (const auto& [length, chunk] : cases) EXPECT_EQ(downloadChunkSize(length), chunk) << length;
}

TEST(DownloadText, ProgressBarCountsFiftiethsOfTheBody) {
    EXPECT_EQ(progressBar(0, 1000), "\r" + bar(0));
    EXPECT_EQ(progressBar(500, 1000), "\r" + bar(25));
    EXPECT_EQ(progressBar(999, 1000), "\r" + bar(49));
    EXPECT_EQ(progressBar(1000, 1000), "\r" + bar(50));
    EXPECT_EQ(progressBytes(1572864), "\r    [1572864 bytes received]");
}

TEST(DownloadText, ArchiveNamesArePercentEncoded) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Game (1990).zip", "Game%20%281990%29.zip"},
        {"sub dir/Game.zip", "sub%20dir/Game.zip"},
        {"A-Z_a~z.0-9.zip", "A-Z_a~z.0-9.zip"},
        {"Caf\xC3\xA9.zip", "Caf%C3%A9.zip"},
        {"50%&?#=+:@.zip", "50%25%26%3F%23%3D%2B%3A%40.zip"},
        {"back\\slash.zip", "back%5Cslash.zip"}};
    for (const auto& [name, encoded] : cases) EXPECT_EQ(percentEncode(name), encoded) << name;
}

TEST(DownloadText, MirrorUrlJoinsWithOneSlash) {
    EXPECT_EQ(mirrorUrl("https://host/public/ZubDOS/", "A B.zip"), "https://host/public/ZubDOS/A%20B.zip");
    EXPECT_EQ(mirrorUrl("https://host/public/ZubDOS", "A B.zip"), "https://host/public/ZubDOS/A%20B.zip");
    EXPECT_EQ(mirrorUrl(defaultGameMirrorUrl, "Doom (1993).zip"),
              std::string(defaultGameMirrorUrl) + "Doom%20%281993%29.zip");
    EXPECT_TRUE(std::string(defaultGameMirrorUrl).starts_with("https://"));
    EXPECT_TRUE(std::string(defaultGameMirrorUrl).ends_with("/public/Games/Zub/ZubDOS_v6r2/Zub/ZubDOS/"));
}

// ---- Web mirror -------------------------------------------------------------------------------

class WebMirrorTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        games = tmp / "Zub" / "ZubDOS";
        fs::create_directories(games);
    }
    void TearDown() override {
        server.stop();
        TempDirTest::TearDown();
    }

    bool download(const std::string& name, const fs::path& archive, const DownloadLimits& limits = {}) {
        return downloadZip(name, archive, logger, server.url("/mirror/"), limits);
    }

    std::vector<std::string> folderContent() { return zubtest::listTree(games); }

    std::ostringstream out;
    Logger logger{out};
    zubtest::LocalHttpServer server;
    fs::path games;
};

struct BodyCase {
    std::string label;
    std::string name;      // archive name as the driver passes it
    std::string requested; // the request target the server must see
    size_t size;
    std::string sizeText;
    std::vector<int> blocks; // the progress bar after each chunk
};
std::ostream& operator<<(std::ostream& os, const BodyCase& c) { return os << c.label; }

class WebMirrorBodies : public WebMirrorTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(WebMirrorBodies, SavesTheBodyWithProgressPerChunk) {
    const BodyCase& c = GetParam();
    const std::string body = zubtest::noise(c.size, 7);
    zubtest::HttpRoute route;
    route.body = body;
    server.route("/mirror/" + c.name, route);
    const fs::path archive = games / fs::path(c.name).filename();

    ASSERT_TRUE(download(c.name, archive));
    EXPECT_EQ(readFile(archive), body);
    EXPECT_EQ(folderContent(), (std::vector<std::string>{archive.filename().string()}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, c.requested);
    EXPECT_EQ(requests[0].headers.at("user-agent"), "Mozilla/5.0");

    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 1 + c.blocks.size());
    EXPECT_EQ(entries[0], (Logger::Entry{"INFO", false, "  Downloading " + c.name + " of size " + c.sizeText}));
    for (size_t i = 0; i < c.blocks.size(); ++i)
        EXPECT_EQ(entries[i + 1], (Logger::Entry{"INFO", true, bar(c.blocks[i])})) << i;
    // The terminal copy keeps the carriage return that rewrites the line.
    EXPECT_NE(out.str().find("\r" + bar(c.blocks[0]) + "\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Web, WebMirrorBodies,
    ::testing::Values(
        BodyCase{"two_mebibytes_half_way_shows_25_blocks", "Good Game (1990).zip", "/mirror/Good%20Game%20%281990%29.zip",
                 2 * 1048576, "2 mb", {25, 50}},
        BodyCase{"three_and_a_half_mebibytes_in_four_chunks", "Big.zip", "/mirror/Big.zip", 3 * 1048576 + 524288,
                 "3 mb", {14, 28, 42, 50}},
        BodyCase{"small_body_in_one_chunk", "Tiny (1984).zip", "/mirror/Tiny%20%281984%29.zip", 512, "512 b", {50}},
        BodyCase{"slash_in_the_name_stays_a_slash", "sub dir/Deep (1991).zip",
                 "/mirror/sub%20dir/Deep%20%281991%29.zip", 2048, "2 kb", {50}}),
    [](const auto& info) { return info.param.label; });

TEST_F(WebMirrorTest, FollowsRedirects) {
    zubtest::HttpRoute moved;
    moved.status = 302;
    moved.reason = "Found";
    moved.body = "moved elsewhere";
    moved.headers = {{"Location", "/elsewhere/Moved%20Game.zip"}};
    server.route("/mirror/Moved Game.zip", moved);
    zubtest::HttpRoute file;
    file.body = "PK archive bytes";
    server.route("/elsewhere/Moved Game.zip", file);

    ASSERT_TRUE(download("Moved Game.zip", games / "Moved Game.zip"));
    EXPECT_EQ(readFile(games / "Moved Game.zip"), "PK archive bytes");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/elsewhere/Moved%20Game.zip");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "Mozilla/5.0");
}

TEST_F(WebMirrorTest, ErrorStatusIsLoggedWithItsReasonAndAnswersFalse) {
    zubtest::HttpRoute broken;
    broken.status = 500;
    broken.reason = "Mirror Broken";
    broken.body = "sorry";
    server.route("/mirror/Broken.zip", broken);
    zubtest::HttpRoute gone;
    gone.status = 410;
    gone.reason = "Gone";
    gone.body = "";
    server.route("/mirror/Gone.zip", gone);
    // A stale ".part" of an earlier, interrupted run goes too.
    writeFile(games / "Missing Game (1990).zip.part", "stale");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Missing Game (1990).zip", "404 while downloading from web {P}: Not Found"},
        {"Broken.zip", "500 while downloading from web {P}: Mirror Broken"},
        {"Gone.zip", "410 while downloading from web {P}: Gone"}};
    for (const auto& [name, expected] : cases) {
        const fs::path archive = games / name;
        EXPECT_FALSE(download(name, archive)) << name;
        std::string message = "  <ERROR> error " + expected;
        message.replace(message.find("{P}"), 3, archive.string());
        EXPECT_EQ(zubtest::takeMessages(logger), (std::vector<std::string>{message}));
    }
    EXPECT_TRUE(folderContent().empty());
}

TEST_F(WebMirrorTest, EmptyBodyIsNoArchive) {
    zubtest::HttpRoute empty;
    server.route("/mirror/Empty.zip", empty);
    EXPECT_FALSE(download("Empty.zip", games / "Empty.zip"));
    EXPECT_EQ(zubtest::takeMessages(logger),
              (std::vector<std::string>{"  <ERROR> the web mirror sent an empty file for " +
                                        (games / "Empty.zip").string()}));
    EXPECT_TRUE(folderContent().empty());
}

TEST_F(WebMirrorTest, BodyWithoutLengthIsStreamedWithByteCounts) {
    zubtest::HttpRoute unsized;
    unsized.body = zubtest::noise(1048576 + 524288, 3);
    unsized.sendLength = false;
    server.route("/mirror/Unsized.zip", unsized);
    ASSERT_TRUE(download("Unsized.zip", games / "Unsized.zip"));
    EXPECT_EQ(readFile(games / "Unsized.zip"), unsized.body);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "  Downloading Unsized.zip of unknown size");
    EXPECT_EQ(entries[1], (Logger::Entry{"INFO", true, "    [1048576 bytes received]"}));
    EXPECT_EQ(entries[2], (Logger::Entry{"INFO", true, "    [1572864 bytes received]"}));
}

TEST_F(WebMirrorTest, BrokenTransfersThrowAndLeaveNoPartialFile) {
    zubtest::HttpRoute cut;
    cut.body = zubtest::noise(3 * 1048576, 5);
    cut.breakAfter = 1048576 + 524288;
    server.route("/mirror/Cut.zip", cut);
    zubtest::HttpRoute stalled;
    stalled.body = zubtest::noise(200000, 6);
    stalled.breakAfter = 1000;
    stalled.stallAfterBreak = true;
    server.route("/mirror/Stalled.zip", stalled);

    // Cut mid-body: the first chunk was written to the ".part" file before the connection broke.
    EXPECT_THROW(download("Cut.zip", games / "Cut.zip"), ConversionError);
    auto log = zubtest::takeMessages(logger);
    EXPECT_TRUE(contains(log, "  Downloading Cut.zip of size 3 mb"));
    EXPECT_TRUE(contains(log, bar(16)));
    EXPECT_TRUE(log.back().starts_with("  <ERROR> downloading " + server.url("/mirror/Cut.zip") + " from the web mirror failed: "))
        << log.back();

    // Stalled after the head: the low-speed limit ends it (a one-second window here).
    EXPECT_THROW(download("Stalled.zip", games / "Stalled.zip", DownloadLimits{5, 1024, 1}), ConversionError);
    log = zubtest::takeMessages(logger);
    EXPECT_TRUE(log.back().starts_with("  <ERROR> downloading ")) << log.back();

    // Nobody listening.
    zubtest::LocalHttpServer closed;
    const std::string nowhere = closed.url("/mirror/");
    closed.stop();
    EXPECT_THROW(downloadZip("Nowhere.zip", games / "Nowhere.zip", logger, nowhere), ConversionError);
    EXPECT_TRUE(folderContent().empty());
}

TEST_F(WebMirrorTest, NamesThatLeaveTheMirrorFolderAreRefused) {
    for (const std::string name : {"../Escape.zip", "a/../../Escape.zip", "./Here.zip", "/Root.zip", "", "a//b.zip"}) {
        EXPECT_THROW(download(name, games / "Escape.zip"), ConversionError) << name;
    }
    EXPECT_THROW(download("Fine.zip", games / ".."), ConversionError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(folderContent().empty());
}

// ---- Torrent ----------------------------------------------------------------------------------

// A collection with its torrent tool folder; aria2c runs in a sandbox of its own.
class TorrentTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        games = torrentGamesFolder(collection);
        tools = torrentToolFolder(collection);
        fs::create_directories(games);
        sandbox.emplace(tmp / "aria2-home");
    }
    void TearDown() override {
        server.stop();
        sandbox.reset();
        if (savedPath) ::setenv("PATH", savedPath->c_str(), 1);
        TempDirTest::TearDown();
    }

    // The torrent's files, the seed the server serves them from, the torrent and its index.
    void makeTorrentFiles(const fs::path& into) {
        files = {{"First Game (1990).zip", zubtest::noise(40000, 1)},
                 {"Wanted Game (1991).zip", zubtest::noise(70000, 2)},
                 {"Other.zip", zubtest::noise(30000, 3)}};
        for (const auto& file : files) writeFile(tmp / "seed" / "ZubDOS" / file.name, file.content);
        server.serveFolder("/seed/", tmp / "seed");
        writeFile(into / "ZubDOS.torrent", zubtest::makeTorrent("ZubDOS", files, server.url("/seed/")));
        writeFile(into / "index.txt", "1:ZubDOS/First Game (1990).zip\n2:ZubDOS/Wanted Game (1991).zip\n"
                                      "3:ZubDOS/Other.zip\n");
    }

    // A stand-in aria2c in the tool folder: records its arguments, writes the selected file as
    // told by --index-out (relative to --dir) unless told not to, and exits with the given status.
    void fakeAria2c(int status, bool writeFile_ = true) {
        const fs::path script = tools / "aria2c";
        std::string text = "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                           (tmp / "args.txt").string() + "\"\n";
        if (writeFile_)
            text += "for a in \"$@\"; do case \"$a\" in --index-out=*) out=\"${a#--index-out=*=}\";; "
                    "--dir=*) dir=\"${a#--dir=}\";; esac; done\nprintf 'game bytes' > \"$dir/$out\"\n";
        text += "echo '[#1 0B/10B(0%) CN:1 DL:0B]'\nexit " + std::to_string(status) + "\n";
        writeFile(script, text);
        fs::permissions(script, fs::perms::owner_all);
    }

    std::vector<std::string> recordedArgs() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(tmp / "args.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void hidePath() {
        savedPath = std::getenv("PATH");
        fs::create_directories(tmp / "empty-bin");
        ::setenv("PATH", (tmp / "empty-bin").c_str(), 1);
    }

    std::ostringstream out;
    Logger logger{out};
    zubtest::LocalHttpServer server;
    std::optional<zubtest::Aria2Sandbox> sandbox;
    std::optional<std::string> savedPath;
    std::vector<zubtest::TorrentFile> files;
    fs::path collection, games, tools;
};

TEST_F(TorrentTest, CommandLineIsTheToolsOwn) {
    const auto args = aria2cArguments("/opt/aria2c", "12", "Game (1990).zip", collection);
    EXPECT_EQ(args, (std::vector<std::string>{"/opt/aria2c", "--select-file=12", "--index-out=12=../Game (1990).zip",
                                              "--dir=" + (games / "DOWNLOAD").string(), "--file-allocation=none",
                                              "--allow-overwrite=true", "--seed-time=0",
                                              tools.string() + "/ZubDOS.torrent"}));
    EXPECT_EQ(games, collection / "Zub" / "ZubDOS");
    EXPECT_EQ(tools, collection / "Zub" / "util" / "aria");
}

// Debian's aria2c fetches one file of a real multi-file torrent from its web seed; the tools come
// out of the collection's util.zip (aria.zip inside), unpacked by our own ZIP code.
TEST_F(TorrentTest, RealAria2cFetchesTheSelectedFileAfterInstallingTheTools) {
    ASSERT_TRUE(findAria2c(collection).has_value()) << "aria2c is not on the PATH";
    makeTorrentFiles(tmp / "pack" / "aria");
    zubtest::writeZip(tmp / "aria.zip", {{"aria/", ""},
                                         {"aria/index.txt", readFile(tmp / "pack" / "aria" / "index.txt")},
                                         {"aria/ZubDOS.torrent", readFile(tmp / "pack" / "aria" / "ZubDOS.torrent")}});
    zubtest::writeZip(toolFolder(collection) / "util.zip",
                      {{"unzip.txt", "other tools"}, {"aria.zip", readFile(tmp / "aria.zip")}});

    const fs::path archive = games / "Wanted Game (1991).zip";
    EXPECT_TRUE(downloadTorrent("Wanted Game (1991).zip", archive, collection, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log.front(), "  <WARNING> Missing index.txt from ZubDOS util.zip, attempting extraction.");
    EXPECT_TRUE(contains(log, "  Downloading... Wanted Game (1991).zip"));
    EXPECT_EQ(log.back(), "  Download Succeeded!") << join(log, "\n");
    EXPECT_EQ(readFile(archive), files[1].content);
    // Only the archive lands in the games folder; the working folder is gone.
    EXPECT_EQ(zubtest::listTree(games), (std::vector<std::string>{"Wanted Game (1991).zip"}));
    EXPECT_TRUE(fs::exists(tools / "index.txt"));
    EXPECT_TRUE(fs::exists(toolFolder(collection) / "aria.zip"));
    bool seeded = false;
    for (const auto& request : server.requests())
        seeded = seeded || request.target == "/seed/ZubDOS/Wanted%20Game%20%281991%29.zip";
    EXPECT_TRUE(seeded);
}

TEST_F(TorrentTest, WithoutIndexNorToolArchiveTheToolsCannotBeInstalled) {
    EXPECT_FALSE(downloadTorrent("Wanted Game (1991).zip", games / "Wanted Game (1991).zip", collection, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "  <WARNING> Missing index.txt from ZubDOS util.zip, attempting extraction.",
                       "  <ERROR> " + (toolFolder(collection) / "util.zip").string() +
                           " not found; it holds the collection's torrent and its index",
                       "  <ERROR> Could not Install Torrent Tools!"}));
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

TEST_F(TorrentTest, WithoutAria2cTheLogSaysHowToInstallIt) {
    writeFile(tools / "index.txt", "1:ZubDOS/Game.zip\n");
    hidePath();
    EXPECT_TRUE(downloadTorrent("Game.zip", games / "Game.zip", collection, logger));
    const auto log = zubtest::takeMessages(logger);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].starts_with("  <ERROR> aria2c, the torrent download tool, was not found in " + tools.string()))
        << log[0];
    EXPECT_NE(log[0].find("sudo apt install aria2"), std::string::npos);
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

struct OutcomeCase {
    std::string label;
    int status;
    bool writesFile;
    std::string message;
    bool archiveKept;
};
std::ostream& operator<<(std::ostream& os, const OutcomeCase& c) { return os << c.label; }

class TorrentOutcome : public TorrentTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TorrentOutcome, ExitStatusDecidesTheMessage) {
    const OutcomeCase& c = GetParam();
    writeFile(tools / "index.txt", "4:Doom.zip\n5:Game (1990).zip\n");
    fakeAria2c(c.status, c.writesFile);
    const fs::path archive = games / "Game (1990).zip";
    EXPECT_TRUE(downloadTorrent("Game (1990).zip", archive, collection, logger));
    const auto entries = logger.takeAll();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.front(), (Logger::Entry{"INFO", false, "  Downloading... Game (1990).zip"}));
    // The tool's output goes through the log; its progress readout rewrites its line.
    EXPECT_EQ(entries[1], (Logger::Entry{"INFO", true, "    [#1 0B/10B(0%) CN:1 DL:0B]"}));
    EXPECT_EQ(entries.back(), (Logger::Entry{c.status == 0 && c.writesFile ? "INFO" : "ERROR", false, c.message}));
    EXPECT_EQ(recordedArgs(), aria2cArguments(tools / "aria2c", "5", "Game (1990).zip", collection));
    EXPECT_EQ(fs::exists(archive), c.archiveKept);
    EXPECT_FALSE(fs::exists(games / "DOWNLOAD"));
}

INSTANTIATE_TEST_SUITE_P(Torrent, TorrentOutcome,
                         ::testing::Values(OutcomeCase{"success", 0, true, "  Download Succeeded!", true},
                                           OutcomeCase{"disk_full", 9, true, "  <ERROR> Not enough disk Space!", false},
                                           OutcomeCase{"other_failure", 3, true, "  Download Had Issues!", false},
                                           OutcomeCase{"success_without_file", 0, false, "  Download Had Issues!",
                                                       false}),
                         [](const auto& info) { return info.param.label; });

TEST_F(TorrentTest, ExistingWorkingFolderIsKept) {
    writeFile(tools / "index.txt", "7:Game.zip\n");
    fakeAria2c(0);
    writeFile(games / "DOWNLOAD" / "mine.txt", "keep me");
    EXPECT_TRUE(downloadTorrent("Game.zip", games / "Game.zip", collection, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log.front(), "  <WARNING> " + (games / "DOWNLOAD").string() + " already exists, will not remove when done.");
    EXPECT_EQ(log.back(), "  Download Succeeded!");
    EXPECT_EQ(readFile(games / "DOWNLOAD" / "mine.txt"), "keep me");
}

TEST_F(TorrentTest, LastIndexLineNamingTheArchiveDecides) {
    // CR LF lines and blanks around the number are read as well.
    writeFile(tools / "index.txt", "3:ZubDOS/Doom.zip\r\n 8 :ZubDOS/Final Doom.zip\r\n9:ZubDOS/Quake.zip\r\n");
    fakeAria2c(0);
    EXPECT_TRUE(downloadTorrent("Doom.zip", games / "Doom.zip", collection, logger));
    const auto args = recordedArgs();
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], (tools / "aria2c").string());
    EXPECT_EQ(args[1], "--select-file=8");
    EXPECT_EQ(args[2], "--index-out=8=../Doom.zip");
}

TEST_F(TorrentTest, UnusableIndexLinesAndNamesFailTheGameWithoutRunningTheTool) {
    writeFile(tools / "index.txt", "1:Known.zip\nx2:Lettered.zip\n3=4:Odd.zip\n");
    fakeAria2c(0);
    for (const std::string name : {"Unknown.zip", "Lettered.zip", "Odd.zip", "../Known.zip", "sub/Known.zip",
                                   "sub\\Known.zip", "..", ""})
        EXPECT_THROW(downloadTorrent(name, games / "x.zip", collection, logger), ConversionError) << name;
    EXPECT_FALSE(fs::exists(tmp / "args.txt"));
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

TEST(CallProcess, RunsWithoutAShellAndAnswersTheExitStatus) {
    std::ostringstream out;
    Logger logger(out);
    // The argument reaches the program as one word, shell characters and all.
    EXPECT_EQ(callProcess({"/bin/echo", "a; exit 7 $(true) | b"}, logger), 0);
    EXPECT_EQ(callProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 9"}, logger), 9);
    EXPECT_EQ(logger.takeAll(), (std::vector<Logger::Entry>{{"INFO", false, "    a; exit 7 $(true) | b"},
                                                            {"INFO", false, "    out"},
                                                            {"ERROR", false, "  err"}}));
    EXPECT_THROW(callProcess({"/nonexistent/aria2c"}, logger), std::runtime_error);
}

} // namespace
