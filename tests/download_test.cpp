/*
 * Tests the two ways to fetch a game archive: from a web mirror with downloadZip, and with aria2c
 * through downloadTorrent. The pure helpers for sizes, time limits, names and progress text come
 * first and need no network. The mirror tests run mostly against a local HTTP server and compare
 * the answer, the log and the content of the games folder; false lets the next source be tried, an
 * exception fails the game. The torrent tests steer PATH, so that either the real aria2c, a
 * recording script or no tool at all is found.
 */
#include "collections/download.h"
#include "collections/collection.h"

#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "downloadsupport.h"
#include "testsupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <cstdlib>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

const std::string block = "\u2588";

// Builds the progress bar as the log keeps it, without the leading carriage return: blocks full
// cells, then dots up to 50 cells. blocks must lie in 0 to 50, as the number of dots is 50 -
// blocks turned into an unsigned size.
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
    // Sizes are cut, not rounded: 5000000 / 1048576 is 4.77 and gives 4 mb, and 1048575, one byte
    // short of a mebibyte, gives 1023 kb. Gigabytes are the last unit, so 5 TiB shows as 5120 gb.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {5000000, "4 mb"},   {512, "512 b"},        {2048, "2 kb"},          {0, ""},
        {1, "1 b"},          {1023, "1023 b"},      {1024, "1 kb"},          {1048575, "1023 kb"},
        {3ull << 30, "3 gb"}, {5ull << 40, "5120 gb"}};
    for (const auto& [length, text] : cases) EXPECT_EQ(sizeText(length), text) << length;
}

TEST(DownloadText, ChunksAreOneThousandthOfTheBodyBetweenOneAndFourMebibytes) {
    // 2 GiB / 1000 is 2147483.6, cut to 2147483. At 4000 MiB the thousandth reaches the upper
    // bound of 4194304 exactly, and 1000 bytes more would give 4194305, so that row shows the cap.
    // The largest 64-bit value checks that the computation does not wrap.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> cases = {
        {0, 1048576},
        {10 * 1048576, 1048576},
        {1000ull * 1048576, 1048576},
        {1000ull * 1048576 + 1000, 1048577},
        {2ull << 30, 2147483},
        {4000ull * 1048576, 4194304},
        {4000ull * 1048576 + 1000, 4194304},
        {1000000000000000ull, 4194304},
        {~0ull, 4194304}};
    for (const auto& [length, chunk] : cases) EXPECT_EQ(downloadChunkSize(length), chunk) << length;
}

TEST(DownloadText, TimeLimitGrowsWithTheAnnouncedLength) {
    const DownloadLimits defaults;
    DownloadLimits quick;
    quick.baseTimeSeconds = 1;
    quick.expectedBytesPerSecond = 1000;
    quick.unsizedTimeSeconds = 5;
    // With a length, the limit is the base time plus length / expected speed in whole seconds:
    // 65535 bytes add nothing to 600, 100 * 65536 bytes add 100. The last quick row gives 1 + 2500
    // / 1000 = 3. Without a length the separate unsized time holds, 6 hours by default.
    const std::vector<std::tuple<std::optional<std::uint64_t>, DownloadLimits, std::uint64_t>> cases = {
        {std::nullopt, defaults, 6 * 3600},
        {0, defaults, 600},
        {65535, defaults, 600},
        {100 * 65536, defaults, 700},
        {2ull << 30, defaults, 600 + 32768},
        {1000000000000000ull, defaults, 600 + 15258789062},
        {std::nullopt, quick, 5},
        {2500, quick, 3}};
    for (const auto& [length, limits, seconds] : cases)
        EXPECT_EQ(downloadTimeLimit(length, limits), seconds) << length.value_or(0);
}

TEST(DownloadText, DurationsInHoursMinutesAndSeconds) {
    // Parts that are zero are left out, as in 1 h 5 s for 3605, except that zero itself is 0 s.
    // 33368 is 9 * 3600 + 16 * 60 + 8.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 s"}, {2, "2 s"}, {60, "1 min"}, {600, "10 min"}, {3600, "1 h"}, {21600, "6 h"}, {3723, "1 h 2 min 3 s"},
        {3605, "1 h 5 s"}, {33368, "9 h 16 min 8 s"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(durationText(seconds), text) << seconds;
}

// The bar is cut down as well: 999 of 1000 bytes make 49.95 cells and show 49, so here the full
// bar appears only with the last byte. The carriage return in front moves the cursor back to
// rewrite the same line.
TEST(DownloadText, ProgressBarCountsFiftiethsOfTheBody) {
    EXPECT_EQ(progressBar(0, 1000), "\r" + bar(0));
    EXPECT_EQ(progressBar(500, 1000), "\r" + bar(25));
    EXPECT_EQ(progressBar(999, 1000), "\r" + bar(49));
    EXPECT_EQ(progressBar(1000, 1000), "\r" + bar(50));
    EXPECT_EQ(progressBytes(1572864), "\r    [1572864 bytes received]");
}

TEST(DownloadText, ArchiveNamesArePercentEncoded) {
    // Works on bytes, so the two UTF-8 bytes of the accented letter become %C3%A9. A slash stays,
    // as it separates folders, while a percent sign is encoded itself: the name is taken as plain
    // text, not as encoded already.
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

    // Declared before logger, which is built on it: members are constructed in this order and
    // destroyed in reverse.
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
// Lets GoogleTest print the label for a failing case in place of the object's raw bytes.
std::ostream& operator<<(std::ostream& os, const BodyCase& c) { return os << c.label; }

class WebMirrorBodies : public WebMirrorTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(WebMirrorBodies, SavesTheBodyWithProgressPerChunk) {
    const BodyCase& c = GetParam();
    // The body has to be a real ZIP archive, since other bodies are not kept (see
    // BodiesThatAreNoZipArchiveAreNotKept).
    const std::string body = zubtest::zipOfSize(c.size, 7);
    zubtest::HttpRoute route;
    route.body = body;
    // The route is registered under the plain name, while the request on the wire carries the
    // encoded one; c.requested checks the latter.
    server.route("/mirror/" + c.name, route);
    // For a name with a folder, such as sub dir/Deep (1991).zip, only the last part names the file
    // on disk; the full name goes to the mirror.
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
    // The flag in the middle is false for a line of its own and true for progress that rewrites
    // the current line; the kept text has no carriage return.
    EXPECT_EQ(entries[0], (Logger::Entry{LogLevel::Info, false, "  Downloading " + c.name + " of size " + c.sizeText}));
    for (size_t i = 0; i < c.blocks.size(); ++i)
        EXPECT_EQ(entries[i + 1], (Logger::Entry{LogLevel::Info, true, bar(c.blocks[i])})) << i;
    // The terminal copy keeps the carriage return that rewrites the line.
    EXPECT_NE(out.str().find("\r" + bar(c.blocks[0]) + "\r"), std::string::npos);
}

// These bodies are so small that a chunk is 1 MiB. For 3.5 MiB the bar shows 50 * 1 / 3.5 = 14,
// then 28, 42 and, with the last half mebibyte, 50; a body of 512 bytes jumps to 50 at once.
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
    // This body must not be saved: the file has to hold the content of the second answer.
    moved.body = "moved elsewhere";
    moved.headers = {{"Location", "/elsewhere/Moved%20Game.zip"}};
    server.route("/mirror/Moved Game.zip", moved);
    zubtest::HttpRoute file;
    file.body = zubtest::storedZip({{"moved/GAME.EXE", "MZ moved"}});
    server.route("/elsewhere/Moved Game.zip", file);

    ASSERT_TRUE(download("Moved Game.zip", games / "Moved Game.zip"));
    EXPECT_EQ(readFile(games / "Moved Game.zip"), file.body);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/elsewhere/Moved%20Game.zip");
    EXPECT_EQ(requests[1].headers.at("user-agent"), "Mozilla/5.0");
}

// An error status answers false and does not throw, so the caller can go on to another source.
// Missing Game has no route here and gets the server's 404.
TEST_F(WebMirrorTest, ErrorStatusIsLoggedWithItsReasonAndAnswersFalse) {
    zubtest::HttpRoute broken;
    broken.status = 500;
    // An unusual reason, to show that the log repeats what the server sent and not a standard text
    // for 500.
    broken.reason = "Mirror Broken";
    broken.body = "sorry";
    server.route("/mirror/Broken.zip", broken);
    zubtest::HttpRoute gone;
    gone.status = 410;
    gone.reason = "Gone";
    gone.body = "";
    server.route("/mirror/Gone.zip", gone);
    // A ".part" already there may be anybody's: it stays as it is, and nothing of the download is left.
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
    EXPECT_EQ(folderContent(), std::vector<std::string>{"Missing Game (1990).zip.part"});
    EXPECT_EQ(zubtest::readFile(games / "Missing Game (1990).zip.part"), "stale");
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

// Without a length there is no share to draw, so the progress lines give byte counts: 1048576
// after the first chunk of 1 MiB, then all 1572864 after the remaining half.
TEST_F(WebMirrorTest, BodyWithoutLengthIsStreamedWithByteCounts) {
    zubtest::HttpRoute unsized;
    unsized.body = zubtest::zipOfSize(1048576 + 524288, 3);
    unsized.sendLength = false;
    server.route("/mirror/Unsized.zip", unsized);
    ASSERT_TRUE(download("Unsized.zip", games / "Unsized.zip"));
    EXPECT_EQ(readFile(games / "Unsized.zip"), unsized.body);
    const auto entries = logger.takeAll();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "  Downloading Unsized.zip of unknown size");
    EXPECT_EQ(entries[1], (Logger::Entry{LogLevel::Info, true, "    [1048576 bytes received]"}));
    EXPECT_EQ(entries[2], (Logger::Entry{LogLevel::Info, true, "    [1572864 bytes received]"}));
}

// Once the mirror has begun to send, a broken transfer throws in place of answering false. Plain
// noise will do as the body here, because the transfer breaks before the archive is complete.
TEST_F(WebMirrorTest, BrokenTransfersThrowAndLeaveNoPartialFile) {
    zubtest::HttpRoute cut;
    cut.body = zubtest::noise(3 * 1048576, 5);
    // 1.5 MiB of 3 MiB arrive: one full chunk is written and logged, 50 / 3 = 16 cells, and the
    // chunk that follows is cut off half way.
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
    DownloadLimits stallLimits;
    stallLimits.connectTimeoutSeconds = 5;
    stallLimits.lowSpeedSeconds = 1;
    EXPECT_THROW(download("Stalled.zip", games / "Stalled.zip", stallLimits), ConversionError);
    log = zubtest::takeMessages(logger);
    EXPECT_TRUE(log.back().starts_with("  <ERROR> downloading ")) << log.back();
    EXPECT_TRUE(folderContent().empty());
}

// A mirror that cannot be reached at all answers false, as an error status does, so that the
// driver tries the torrent next; nothing is written.
struct UnreachableCase {
    std::string label;
    // A function, because the ports are known only at run time. A socket it opens goes into the
    // vector, and the fixture closes it after the test.
    std::function<std::string(std::vector<int>& sockets)> mirror; // the mirror's base URL
};
std::ostream& operator<<(std::ostream& os, const UnreachableCase& c) { return os << c.label; }

class UnreachableMirror : public WebMirrorTest, public ::testing::WithParamInterface<UnreachableCase> {
protected:
    void TearDown() override {
        for (const int socket : sockets) ::close(socket);
        WebMirrorTest::TearDown();
    }
    std::vector<int> sockets;
};

TEST_P(UnreachableMirror, AnswersFalseSoThatTheTorrentIsTried) {
    const std::string mirror = GetParam().mirror(sockets);
    // Short limits, so that the mirror that takes the connection but says nothing is given up
    // soon.
    DownloadLimits limits;
    limits.connectTimeoutSeconds = 5;
    limits.lowSpeedSeconds = 1;
    bool answer = true;
    EXPECT_NO_THROW(answer = downloadZip("Nowhere (1990).zip", games / "Nowhere (1990).zip", logger, mirror, limits));
    EXPECT_FALSE(answer);
    const auto entries = logger.takeAll();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, LogLevel::Error);
    EXPECT_TRUE(entries.back().message.starts_with("  <ERROR> the web mirror cannot be reached for " +
                                                   mirrorUrl(mirror, "Nowhere (1990).zip") + ": "))
        << entries.back().message;
    EXPECT_TRUE(folderContent().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Web, UnreachableMirror,
    ::testing::Values(
        UnreachableCase{"ConnectionRefused",
                        [](std::vector<int>&) {
                            // Static, so that the object behind the address is still alive after
                            // this function has returned, when the download uses it.
                            static const zubtest::RefusingPort refusing;
                            return refusing.url("/mirror/");
                        }},
        // The reserved top-level domain ".invalid" never resolves.
        UnreachableCase{"UnknownHostName", [](std::vector<int>&) { return std::string("http://zub-mirror.invalid/mirror/"); }},
        // A port that takes the connection (the system queues it) but never answers.
        UnreachableCase{"SilentServer",
                        [](std::vector<int>& sockets) {
                            int port = 0;
                            sockets.push_back(zubtest::loopbackSocket(port, 4));
                            return "http://127.0.0.1:" + std::to_string(port) + "/mirror/";
                        }}),
    [](const auto& info) { return info.param.label; });

// Only the DOS collection's archives are on the mirror and in the torrent.
TEST(DownloadOnDemand, IsRefusedForTheWindows3xCollectionOnly) {
    const auto refusal = downloadOnDemandRefusal(ZUBWIN3X);
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->starts_with("Download on demand is only available for the ZubDOS v6 collection")) << *refusal;
    EXPECT_NE(refusal->find("ZubWin3x v2"), std::string::npos) << *refusal;
    for (const std::string& other : {ZUBDOS, ZUBAPPLEIIGS, ZUBSCUMMVM, C64DREAMS})
        EXPECT_EQ(downloadOnDemandRefusal(other), std::nullopt) << other;
}

// An answer 200 that is no game archive (a mirror's error page, a cut or lying ZIP) is not kept,
// so that the torrent is tried next and later runs do not take it for the archive.
TEST_F(WebMirrorTest, BodiesThatAreNoZipArchiveAreNotKept) {
    const std::string good = zubtest::storedZip({{"game/GAME.EXE", zubtest::noise(3000, 9)}, {"game/README", "hi"}});
    std::string lying = good;
    // The first directory entry claims about a megabyte (it follows the two local headers and files).
    const size_t directory = 30 + 13 + 3000 + 30 + 11 + 2;
    // The offset is 30 + 13 + 3000 for the first file (header, name, data) and 30 + 11 + 2 for the
    // second, 3086 in all. Checking the signature there first makes the test stop if storedZip
    // lays the archive out in another way, before the wrong bytes are changed.
    ASSERT_EQ(lying.substr(directory, 4), std::string("PK\x01\x02", 4));
    // Bytes 20 to 23 of the directory entry hold the compressed size, lowest byte first. FF FF 0F
    // makes it 1048575 where 3000 bytes are stored, so the entry reaches beyond the end of the
    // archive; the fourth byte is already zero.
    lying[directory + 20] = '\xFF';
    lying[directory + 21] = '\xFF';
    lying[directory + 22] = '\x0F';
    // Cut.zip loses its last 30 bytes and with them the 22-byte end record that a ZIP reader looks
    // for first. Nothing.zip has no entries, which counts as no archive too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Page.zip", "<!DOCTYPE html><html><body>Mirror maintenance, come back later</body></html>"},
        {"Cut.zip", good.substr(0, good.size() - 30)},
        {"Lying.zip", lying},
        {"Nothing.zip", zubtest::storedZip({})}};
    for (const auto& [name, body] : cases) {
        zubtest::HttpRoute route;
        route.body = body;
        server.route("/mirror/" + name, route);
        EXPECT_FALSE(download(name, games / name)) << name;
        const auto entries = logger.takeAll();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().level, LogLevel::Warning) << name;
        EXPECT_TRUE(entries.back().message.starts_with("  <WARNING> the web mirror sent no ZIP archive for " +
                                                       (games / name).string() + ": "))
            << entries.back().message;
        EXPECT_TRUE(folderContent().empty()) << name;
    }
    // The same archive, whole, is taken.
    zubtest::HttpRoute whole;
    whole.body = good;
    server.route("/mirror/Good.zip", whole);
    EXPECT_TRUE(download("Good.zip", games / "Good.zip"));
    EXPECT_EQ(readFile(games / "Good.zip"), good);
}

// A mirror that announces a petabyte is refused before anything is written (the free space of the
// real disk decides).
TEST_F(WebMirrorTest, AnnouncedBodyLargerThanTheDiskIsRefusedBeforeWriting) {
    zubtest::HttpRoute huge;
    // Only 100000 bytes exist; the refusal has to rest on the announced length alone.
    huge.body = zubtest::noise(100000, 4);
    huge.announcedLength = 1000000000000000ull;
    server.route("/mirror/Huge.zip", huge);
    // A try block in place of EXPECT_THROW, as the message is needed too. 1000000000000000 / 2^30
    // is 931322.6, shown as 931322 gb.
    try {
        download("Huge.zip", games / "Huge.zip");
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("Huge.zip needs 1000000000000000 bytes (931322 gb), but only "), std::string::npos)
            << message;
        EXPECT_NE(message.find(" are free on the disk of " + games.string()), std::string::npos) << message;
    }
    const auto log = zubtest::takeMessages(logger);
    // The refusal is the only entry: it comes even before the line that announces the download and
    // its size.
    ASSERT_EQ(log.size(), 1u) << join(log, "\n");
    EXPECT_TRUE(log[0].starts_with("  <ERROR> downloading " + server.url("/mirror/Huge.zip") +
                                   " from the web mirror failed: Huge.zip needs "))
        << log[0];
    EXPECT_TRUE(folderContent().empty());
}

struct SpaceCase {
    std::string label;
    bool sendLength;
    std::vector<std::string> progress; // the progress lines before the refusal
    std::string needed;
};
std::ostream& operator<<(std::ostream& os, const SpaceCase& c) { return os << c.label; }

class WebMirrorSpace : public WebMirrorTest, public ::testing::WithParamInterface<SpaceCase> {};

// 1.5 MiB free for a body of 3 MiB: refused at once when announced, else once the written body
// would pass the free space.
TEST_P(WebMirrorSpace, BodyLargerThanTheFreeSpaceFailsTheGame) {
    const SpaceCase& c = GetParam();
    zubtest::HttpRoute route;
    route.body = zubtest::zipOfSize(3 * 1048576, 8);
    route.sendLength = c.sendLength;
    server.route("/mirror/Big.zip", route);
    DownloadLimits limits;
    // Takes the place of the real disk's free space, so the outcome does not hang on the machine.
    // These are 1572864 bytes, which the message shows as 1 mb.
    limits.freeSpace = 1048576 + 524288;
    try {
        download("Big.zip", games / "Big.zip", limits);
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what())
                      .find("Big.zip needs " + c.needed + ", but only 1572864 bytes (1 mb) are free on the disk of " +
                            games.string()),
                  std::string::npos)
            << failure.what();
    }
    auto log = zubtest::takeMessages(logger);
    ASSERT_FALSE(log.empty());
    log.pop_back(); // the failure
    EXPECT_EQ(log, c.progress);
    EXPECT_TRUE(folderContent().empty());
}

// Announced, 3145728 bytes are compared with 1572864 before any progress line. Unannounced, the
// first chunk of 1048576 fits and is logged; with the second the body would reach 2097152, so the
// download stops there and can only say at least.
INSTANTIATE_TEST_SUITE_P(
    Web, WebMirrorSpace,
    ::testing::Values(SpaceCase{"announced", true, {}, "3145728 bytes (3 mb)"},
                      SpaceCase{"unannounced", false,
                                {"  Downloading Big.zip of unknown size", "    [1048576 bytes received]"},
                                "at least 2097152 bytes (2 mb)"}),
    [](const auto& info) { return info.param.label; });

struct TimeCase {
    std::string label;
    std::optional<std::uint64_t> announced; // none: no Content-Length
    std::string limit;
};
std::ostream& operator<<(std::ostream& os, const TimeCase& c) { return os << c.label; }

class WebMirrorTime : public WebMirrorTest, public ::testing::WithParamInterface<TimeCase> {};

// A body that trickles on at 5 KB/s, above the low-speed limit, is ended by the time limit: 1 s
// plus the announced 100000 bytes at 100000 bytes/s, or 1 s without a length.
TEST_P(WebMirrorTime, TricklingBodyEndsAtTheTimeLimit) {
    const TimeCase& c = GetParam();
    zubtest::HttpRoute route;
    route.body = "PK";
    route.sendLength = c.announced.has_value();
    route.announcedLength = c.announced;
    route.trickleBytes = 256;
    server.route("/mirror/Endless.zip", route);
    DownloadLimits limits;
    // One byte per second, so the low-speed limit stays out of the way and the time limit alone
    // can end the transfer.
    limits.lowSpeedBytesPerSecond = 1;
    limits.baseTimeSeconds = 1;
    limits.expectedBytesPerSecond = 100000;
    limits.unsizedTimeSeconds = 1;
    try {
        download("Endless.zip", games / "Endless.zip", limits);
        ADD_FAILURE() << "no failure";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find("Endless.zip took longer than its time limit of " + c.limit),
                  std::string::npos)
            << failure.what();
    }
    const auto log = zubtest::takeMessages(logger);
    EXPECT_TRUE(log.back().starts_with("  <ERROR> downloading " + server.url("/mirror/Endless.zip") +
                                       " from the web mirror failed: Endless.zip took longer"))
        << log.back();
    EXPECT_TRUE(folderContent().empty());
}

// Announced: 1 + 100000 / 100000 = 2 s. In that time about 10 KB of the 100000 bytes arrive, so
// the body cannot be complete before the limit. Unannounced: the 1 s of unsizedTimeSeconds.
INSTANTIATE_TEST_SUITE_P(Web, WebMirrorTime,
                         ::testing::Values(TimeCase{"announced", 100000, "2 s"},
                                           TimeCase{"unannounced", std::nullopt, "1 s"}),
                         [](const auto& info) { return info.param.label; });

TEST_F(WebMirrorTest, NamesThatLeaveTheMirrorFolderAreRefused) {
    // Each name is empty or has a part that is empty, a single dot or two dots; the slash in front
    // of Root.zip makes an empty first part. The dots may stand anywhere: a/../../Escape.zip is
    // refused though it starts with a plain folder.
    for (const std::string name : {"../Escape.zip", "a/../../Escape.zip", "./Here.zip", "/Root.zip", "", "a//b.zip"}) {
        EXPECT_THROW(download(name, games / "Escape.zip"), ConversionError) << name;
    }
    // Here the name is fine and the target is not: a path ending in .. names a folder, not a file.
    EXPECT_THROW(download("Fine.zip", games / ".."), ConversionError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(folderContent().empty());
}

// ---- Torrent ----------------------------------------------------------------------------------

// A collection, the program's cache folder with the torrent tool folder; aria2c runs in a sandbox
// of its own.
class TorrentTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        collection = tmp / "collection";
        cache = tmp / "program" / "cache";
        games = torrentGamesFolder(collection);
        tools = torrentToolFolder(cache);
        fs::create_directories(games);
        sandbox.emplace(tmp / "aria2-home");
        // PATH may be unset, and a string must not be built from a null pointer. The value is kept
        // because fakeAria2c puts its folder in front of it.
        const char* path = std::getenv("PATH");
        originalPath = path ? path : "";
    }
    void TearDown() override {
        server.stop();
        sandbox.reset();
        TempDirTest::TearDown();
    }

    // The torrent's files, the seed the server serves them from, the torrent and its index.
    void makeTorrentFiles(const fs::path& into) {
        // The order matters: aria2c numbers a torrent's files from 1, and the index below has to
        // give the same numbers. Sizes and content differ, so that a wrong file cannot pass for
        // the wanted one.
        files = {{"First Game (1990).zip", zubtest::noise(40000, 1)},
                 {"Wanted Game (1991).zip", zubtest::noise(70000, 2)},
                 {"Other.zip", zubtest::noise(30000, 3)}};
        for (const auto& file : files) writeFile(tmp / "seed" / "ZubDOS" / file.name, file.content);
        server.serveFolder("/seed/", tmp / "seed");
        // The web seed address ends at /seed/; the torrent's name and the file's path are added to
        // it, which is why the files lie in seed/ZubDOS.
        writeFile(into / "ZubDOS.torrent", zubtest::makeTorrent("ZubDOS", files, server.url("/seed/")));
        writeFile(into / "index.txt", "1:ZubDOS/First Game (1990).zip\n2:ZubDOS/Wanted Game (1991).zip\n"
                                      "3:ZubDOS/Other.zip\n");
    }

    // A stand-in aria2c first on the PATH: records its arguments, writes the selected file as told
    // by --index-out (relative to --dir) unless told not to, and exits with the given status.
    void fakeAria2c(int status, bool writeFile_ = true) {
        const fs::path script = fakeBin() / "aria2c";
        std::string text = "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                           (tmp / "args.txt").string() + "\"\n";
        // The pattern for out cuts the shortest match: --index-out=5=../Game.zip leaves
        // ../Game.zip, and with --dir the file lands beside the DOWNLOAD folder. The redirection
        // works only if DOWNLOAD exists, so downloadTorrent has to create it first. The underscore
        // keeps the parameter from hiding the writeFile function called below.
        if (writeFile_)
            text += "for a in \"$@\"; do case \"$a\" in --index-out=*) out=\"${a#--index-out=*=}\";; "
                    "--dir=*) dir=\"${a#--dir=}\";; esac; done\nprintf 'game bytes' > \"$dir/$out\"\n";
        text += "echo '[#1 0B/10B(0%) CN:1 DL:0B]'\nexit " + std::to_string(status) + "\n";
        writeFile(script, text);
        fs::permissions(script, fs::perms::owner_all);
        // Put in front of the original PATH and not of the current one, so a call after hidePath
        // or a second call starts afresh.
        environment.set("PATH", fakeBin().string() + ":" + originalPath);
    }

    fs::path fakeBin() const { return tmp / "bin"; }

    std::vector<std::string> recordedArgs() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(tmp / "args.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    void hidePath() {
        fs::create_directories(tmp / "empty-bin");
        environment.set("PATH", (tmp / "empty-bin").string());
    }

    std::ostringstream out;
    Logger logger{out};
    zubtest::LocalHttpServer server;
    std::optional<zubtest::Aria2Sandbox> sandbox;
    zubtest::ScopedEnvironment environment; // PATH
    std::string originalPath;
    std::vector<zubtest::TorrentFile> files;
    fs::path collection, cache, games, tools;
};

TEST_F(TorrentTest, CommandLineIsTheToolsOwn) {
    // The ../ in --index-out counts from --dir: the archive goes to the games folder itself, and
    // whatever else aria2c writes there stays in DOWNLOAD, which can be removed as a whole.
    const auto args = aria2cArguments("/opt/aria2c", "12", "Game (1990).zip", collection, cache);
    EXPECT_EQ(args, (std::vector<std::string>{"/opt/aria2c", "--select-file=12", "--index-out=12=../Game (1990).zip",
                                              "--dir=" + (games / "DOWNLOAD").string(), "--file-allocation=none",
                                              "--allow-overwrite=true", "--seed-time=0",
                                              tools.string() + "/ZubDOS.torrent"}));
    EXPECT_EQ(games, collection / "Zub" / "ZubDOS");
    EXPECT_EQ(toolFolder(collection), collection / "Zub" / "util");
    EXPECT_EQ(tools, tmp / "program" / "cache" / "aria");
}

// Debian's aria2c fetches one file of a real multi-file torrent from its web seed; the tools come
// out of the collection's util.zip (aria.zip inside), unpacked by our own ZIP code into the cache
// folder. The collection gains the archive and nothing else.
TEST_F(TorrentTest, RealAria2cFetchesTheSelectedFileAfterInstallingTheTools) {
    ASSERT_TRUE(findAria2c(cache).has_value()) << "aria2c is not on the PATH";
    makeTorrentFiles(tmp / "pack" / "aria");
    zubtest::writeZip(tmp / "aria.zip", {{"aria/", ""},
                                         {"aria/index.txt", readFile(tmp / "pack" / "aria" / "index.txt")},
                                         {"aria/ZubDOS.torrent", readFile(tmp / "pack" / "aria" / "ZubDOS.torrent")}});
    zubtest::writeZip(toolFolder(collection) / "util.zip",
                      {{"unzip.txt", "other tools"}, {"aria.zip", readFile(tmp / "aria.zip")}});
    // Taken after util.zip is in place, so whatever differs later was done by the download.
    auto collectionBefore = zubtest::treeBytes(collection);

    const fs::path archive = games / "Wanted Game (1991).zip";
    // True does not say that the archive arrived: the TorrentOutcome cases with a failing tool
    // answer true as well. The last log line and the file itself tell.
    EXPECT_TRUE(downloadTorrent("Wanted Game (1991).zip", archive, collection, cache, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log.front(), "  <WARNING> Missing index.txt from ZubDOS util.zip, attempting extraction.");
    EXPECT_TRUE(contains(log, "  Downloading... Wanted Game (1991).zip"));
    EXPECT_EQ(log.back(), "  Download Succeeded!") << join(log, "\n");
    EXPECT_EQ(readFile(archive), files[1].content);
    // Only the archive lands in the games folder; the working folder is gone.
    EXPECT_EQ(zubtest::listTree(games), (std::vector<std::string>{"Wanted Game (1991).zip"}));
    EXPECT_EQ(readFile(tools / "index.txt"), readFile(tmp / "pack" / "aria" / "index.txt"));
    EXPECT_EQ(readFile(tools / "ZubDOS.torrent"), readFile(tmp / "pack" / "aria" / "ZubDOS.torrent"));
    EXPECT_EQ(zubtest::listTree(cache), (std::vector<std::string>{"aria/", "aria/ZubDOS.torrent", "aria/index.txt"}));
    // The expected state is the one before plus one archive, so any other change in the collection
    // fails the comparison.
    collectionBefore["Zub/ZubDOS/Wanted Game (1991).zip"] = files[1].content;
    EXPECT_EQ(zubtest::treeBytes(collection), collectionBefore);
    bool seeded = false;
    for (const auto& request : server.requests())
        seeded = seeded || request.target == "/seed/ZubDOS/Wanted%20Game%20%281991%29.zip";
    EXPECT_TRUE(seeded);
}

TEST_F(TorrentTest, WithoutIndexNorToolArchiveTheToolsCannotBeInstalled) {
    // The only false answer in these torrent tests: there is neither an index in the cache nor a
    // util.zip to take it from.
    EXPECT_FALSE(
        downloadTorrent("Wanted Game (1991).zip", games / "Wanted Game (1991).zip", collection, cache, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "  <WARNING> Missing index.txt from ZubDOS util.zip, attempting extraction.",
                       "  <ERROR> " + (collection / "Zub" / "util" / "util.zip").string() +
                           " not found; it holds the collection's torrent and its index",
                       "  <ERROR> Could not Install Torrent Tools!"}));
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

// A program named aria2c that comes with the collection (or that lies in the cache folder) is never
// run: without the system's aria2c the log says how to install it.
TEST_F(TorrentTest, WithoutAria2cTheLogSaysHowToInstallIt) {
    // With an index in the cache the unpacking step is skipped, so no tool archive is needed.
    writeFile(tools / "index.txt", "1:ZubDOS/Game.zip\n");
    const std::string planted = "#!/bin/sh\ntouch \"" + (tmp / "planted-ran").string() + "\"\n";
    for (const fs::path& folder : {toolFolder(collection) / "aria", tools}) {
        writeFile(folder / "aria2c", planted);
        fs::permissions(folder / "aria2c", fs::perms::owner_all);
    }
    hidePath();
    EXPECT_FALSE(findAria2c(cache).has_value());
    // The answer is true though nothing was fetched; the failure shows in the log only.
    EXPECT_TRUE(downloadTorrent("Game.zip", games / "Game.zip", collection, cache, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "  <ERROR> aria2c, the torrent download tool, was not found on the PATH. Install it (Debian, "
                       "Ubuntu: sudo apt install aria2; Fedora: sudo dnf install aria2; macOS: brew install aria2)"}));
    EXPECT_FALSE(fs::exists(tmp / "planted-ran"));
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

// With the system's aria2c on the PATH, that one runs, not the collection's.
TEST_F(TorrentTest, TheSystemsAria2cRunsNotTheCollections) {
    writeFile(tools / "index.txt", "1:ZubDOS/Game.zip\n");
    const fs::path planted = toolFolder(collection) / "aria" / "aria2c";
    writeFile(planted, "#!/bin/sh\ntouch \"" + (tmp / "planted-ran").string() + "\"\n");
    fs::permissions(planted, fs::perms::owner_all);
    fakeAria2c(0);
    EXPECT_EQ(findAria2c(cache), fakeBin() / "aria2c");
    EXPECT_TRUE(downloadTorrent("Game.zip", games / "Game.zip", collection, cache, logger));
    EXPECT_EQ(recordedArgs().front(), (fakeBin() / "aria2c").string());
    EXPECT_FALSE(fs::exists(tmp / "planted-ran"));
    EXPECT_EQ(zubtest::takeMessages(logger).back(), "  Download Succeeded!");
}

// A relative folder on the PATH would name a program of the current folder (a collection, say).
TEST_F(TorrentTest, RelativePathFoldersAreNotSearched) {
    // Executable like a real tool, so it is its folder alone that keeps it from being found.
    const fs::path planted = tmp / "relative" / "aria2c";
    writeFile(planted, "#!/bin/sh\n");
    fs::permissions(planted, fs::perms::owner_all);
    hidePath();
    std::optional<fs::path> found;
    {
        // Makes tmp the working folder, so that relative on the PATH would lead to the planted
        // program. The block ends the change before the check.
        const zubtest::ScopedWorkingFolder inTmp(tmp);
        // Two colons in a row leave an empty entry, which by custom also means the current folder.
        environment.set("PATH", "relative::" + (tmp / "empty-bin").string());
        found = findAria2c(cache);
    }
    // The text after the shift operator is evaluated only when the check fails, that is when found
    // holds a value.
    EXPECT_FALSE(found.has_value()) << found->string();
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
    EXPECT_TRUE(downloadTorrent("Game (1990).zip", archive, collection, cache, logger));
    const auto entries = logger.takeAll();
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries.front(), (Logger::Entry{LogLevel::Info, false, "  Downloading... Game (1990).zip"}));
    // The tool's output goes through the log; its progress readout rewrites its line.
    EXPECT_EQ(entries[1], (Logger::Entry{LogLevel::Info, true, "    [#1 0B/10B(0%) CN:1 DL:0B]"}));
    // Success needs both status 0 and a file. Download Had Issues! is logged at level Error though
    // its text carries no error mark.
    EXPECT_EQ(entries.back(), (Logger::Entry{c.status == 0 && c.writesFile ? LogLevel::Info : LogLevel::Error, false, c.message}));
    EXPECT_EQ(recordedArgs(),
              (std::vector<std::string>{(fakeBin() / "aria2c").string(), "--select-file=5",
                                        "--index-out=5=../Game (1990).zip", "--dir=" + (games / "DOWNLOAD").string(),
                                        "--file-allocation=none", "--allow-overwrite=true", "--seed-time=0",
                                        tools.string() + "/ZubDOS.torrent"}));
    EXPECT_EQ(fs::exists(archive), c.archiveKept);
    EXPECT_FALSE(fs::exists(games / "DOWNLOAD"));
}

// 9 is aria2c's status for a full disk and gets its own message; 3 stands for the other failures.
// The last case ends with status 0 but writes nothing, and is still a failure.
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
    // The folder is there before the run and holds a file that is not the download's, so it may
    // not be removed afterwards as in the other tests.
    writeFile(games / "DOWNLOAD" / "mine.txt", "keep me");
    EXPECT_TRUE(downloadTorrent("Game.zip", games / "Game.zip", collection, cache, logger));
    const auto log = zubtest::takeMessages(logger);
    EXPECT_EQ(log.front(), "  <WARNING> " + (games / "DOWNLOAD").string() + " already exists, will not remove when done.");
    EXPECT_EQ(log.back(), "  Download Succeeded!");
    EXPECT_EQ(readFile(games / "DOWNLOAD" / "mine.txt"), "keep me");
}

// The entries numbered 3 and 8 both contain Doom.zip, as Final Doom.zip ends in it; the later one
// wins, so number 8 is selected. The Quake line after them does not match and changes nothing. The
// output name is still the one asked for.
TEST_F(TorrentTest, LastIndexLineNamingTheArchiveDecides) {
    // CR LF lines and blanks around the number are read as well.
    writeFile(tools / "index.txt", "3:ZubDOS/Doom.zip\r\n 8 :ZubDOS/Final Doom.zip\r\n9:ZubDOS/Quake.zip\r\n");
    fakeAria2c(0);
    EXPECT_TRUE(downloadTorrent("Doom.zip", games / "Doom.zip", collection, cache, logger));
    const auto args = recordedArgs();
    ASSERT_GE(args.size(), 3u);
    EXPECT_EQ(args[0], (fakeBin() / "aria2c").string());
    EXPECT_EQ(args[1], "--select-file=8");
    EXPECT_EQ(args[2], "--index-out=8=../Doom.zip");
}

TEST_F(TorrentTest, UnusableIndexLinesAndNamesFailTheGameWithoutRunningTheTool) {
    // x2 is not a number, and 3=4 would upset the --index-out=number=path form, where the equals
    // sign separates the two.
    writeFile(tools / "index.txt", "1:Known.zip\nx2:Lettered.zip\n3=4:Odd.zip\n");
    fakeAria2c(0);
    // Three kinds: names whose line is absent or has no usable number, names with a folder in
    // them, with either slash, and the two dots and the empty name, which are no file names.
    for (const std::string name : {"Unknown.zip", "Lettered.zip", "Odd.zip", "../Known.zip", "sub/Known.zip",
                                   "sub\\Known.zip", "..", ""})
        EXPECT_THROW(downloadTorrent(name, games / "x.zip", collection, cache, logger), ConversionError) << name;
    EXPECT_FALSE(fs::exists(tmp / "args.txt"));
    EXPECT_TRUE(zubtest::listTree(games).empty());
}

TEST(CallProcess, RunsWithoutAShellAndAnswersTheExitStatus) {
    std::ostringstream out;
    Logger logger(out);
    // The argument reaches the program as one word, shell characters and all.
    EXPECT_EQ(callProcess({"/bin/echo", "a; exit 7 $(true) | b"}, logger), 0);
    EXPECT_EQ(callProcess({"/bin/sh", "-c", "echo out; echo err >&2; exit 9"}, logger), 9);
    // Output lines are logged as Info behind four blanks, error lines as Error behind two. The
    // first line would read otherwise if a shell had split the echo argument at the semicolon.
    EXPECT_EQ(logger.takeAll(), (std::vector<Logger::Entry>{{LogLevel::Info, false, "    a; exit 7 $(true) | b"},
                                                            {LogLevel::Info, false, "    out"},
                                                            {LogLevel::Error, false, "  err"}}));
    // A program that cannot be started throws, so the caller can tell this from a program that ran
    // and failed.
    EXPECT_THROW(callProcess({"/nonexistent/aria2c"}, logger), std::runtime_error);
}

} // namespace
