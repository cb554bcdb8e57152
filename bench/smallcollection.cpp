/*
 * Builds a reproducible collection of 7000 made-up DOS games on disk, or recognises one already
 * there and reports its totals. Names, texts and sizes derive from one fixed seed and the game
 * number, so the list of games can be recomputed wherever it is needed instead of being stored.
 * Generation runs in a child process: metadata, configuration and covers come first, then the
 * archives on several threads, and last a manifest holding the fingerprint and the file sizes. The
 * manifest doubles as the completion marker and is how the child's byte total reaches the parent.
 * Its sizes are positional, so writing and checking must list the files in the same order.
 */
#include "smallcollection.h"

#include "benchdata.h"
#include "measure.h"
#include "random.h"

#include "base/ziparchive.h"
#include "collectionwriter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

using zubcollection::dosText;
using zubcollection::writeFile;

constexpr std::uint64_t KiB = 1024;

// The layout of the collection. Changing any of these changes the fingerprint, so an older
// collection on disk is regenerated rather than reused.
constexpr std::uint64_t seed = 0x5ca1'e5e1'11c0'11ecULL;
// Short names hold the number in four digits after up to four letters, so more than 10000 games
// would give names longer than eight characters.
constexpr int gameCount = 7000;
constexpr int coverEvery = 2;            // games 0, 2, 4, ...: a front cover
constexpr int pngCoverPercent = 30;      // of the covers; the others are JPEG
constexpr int regionCoverPercent = 20;   // covers in a region subfolder rather than the picture folder itself
constexpr int subtitlePercent = 25;      // titles with a subtitle after a colon
// Each variant is encoded once as JPEG and once as PNG, giving 24 pictures. The tone in
// coverPictures, 40 + v * 17, fits a byte up to v = 12, so more than 13 variants would wrap
// around.
constexpr int coverVariants = 12;        // distinct pictures of each format, shared out among the games
// Change this text when the word tables, the configuration texts, the metadata fields or the
// picture drawing change. None of those is part of the fingerprint, so a collection made from the
// old ones could otherwise still pass as complete.
constexpr const char* formatVersion = "zub-bench small ZubDOS collection v1";

const char* completeMarker = "COMPLETE";

// The eleven files of every game: entry below the game's folder, size range, and whether the bytes
// compress (packed sound and pictures do not).
struct FileShape {
    const char* entry;
    std::uint64_t minBytes, maxBytes;
    bool compressible;
};
// The order matters: generateArchive draws from one generator while walking this table, so moving
// or inserting an entry changes the bytes of those after it. The sized entries add up to between
// 56 and 134 KiB a game, 95 KiB in the middle of the ranges.
constexpr std::array<FileShape, 11> fileShapes = {{
    {"GAME.EXE", 20 * KiB, 40 * KiB, true},
    {"SETUP.EXE", 6 * KiB, 12 * KiB, true},
    {"SETUP.CFG", 0, 0, true}, // written as text, see below
    {"README.TXT", 2 * KiB, 8 * KiB, true},
    {"FILE_ID.DIZ", 0, 0, true}, // written as text, see below
    {"DATA/LEVEL1.DAT", 4 * KiB, 12 * KiB, true},
    {"DATA/LEVEL2.DAT", 4 * KiB, 12 * KiB, true},
    {"DATA/LEVEL3.DAT", 4 * KiB, 12 * KiB, true},
    {"DATA/TITLE.PCX", 8 * KiB, 16 * KiB, false},
    {"SOUND/MUSIC.MID", 2 * KiB, 6 * KiB, true},
    {"SOUND/EFFECTS.VOC", 6 * KiB, 16 * KiB, false},
}};

// Puts the layout parameters on a single line, which it must stay, because isComplete compares it
// with the first line of the manifest. A file shape appears as, for example,
// "GAME.EXE:20480-40960c", with "c" for compressible and "i" for incompressible.
std::string fingerprint() {
    std::ostringstream out;
    out << formatVersion << " seed=" << seed << " games=" << gameCount << " cover=" << coverEvery << ":"
        << pngCoverPercent << ":" << regionCoverPercent << ":" << coverVariants << " subtitle=" << subtitlePercent
        << " files=";
    for (const FileShape& shape : fileShapes)
        out << shape.entry << ":" << shape.minBytes << "-" << shape.maxBytes << (shape.compressible ? "c" : "i") << ",";
    return out.str();
}

// Words from this table, the nouns and the subtitles end up unchanged in archive and batch file
// names through longName, so none may contain a "/".
const std::array<const char*, 32> adjectives = {
    "Dark",    "Lost",    "Golden",  "Secret",  "Hidden", "Eternal", "Crimson", "Silent", "Savage",  "Mighty", "Cosmic",
    "Iron",    "Crystal", "Super",   "Turbo",   "Ancient", "Frozen", "Burning", "Last",   "Black",   "Silver", "Mystic",
    "Haunted", "Atomic",  "Electric", "Wild",   "Grand",  "Little",  "Space",   "Night",  "Fatal",   "Royal"};
const std::array<const char*, 32> nouns = {
    "Dragon", "Quest",   "Knight",  "Shadow",  "Castle",   "Empire", "Legend", "Warrior", "Galaxy", "Dungeon", "Racer",
    "Island", "Pirate",  "Robot",   "Sword",   "Thunder",  "Planet", "Tower",  "Wizard",  "Jungle", "Mission", "Odyssey",
    "Frontier", "Temple", "Commando", "Fortress", "Pinball", "Chess", "Tank",  "Rally",   "Hero",   "Maze"};
const std::array<const char*, 12> subtitles = {
    "The Return",      "Revenge of the Ancients", "Director's Cut", "Special Edition",   "The Lost Levels",
    "Deluxe",          "Gold Edition",            "The Final Battle", "Back in Time",    "The Sequel",
    "Into the Abyss",  "Shareware Episode"};
const std::array<const char*, 16> companies = {
    "Apogee Software", "Epic MegaGames", "Sierra On-Line",   "Origin Systems", "MicroProse",  "Psygnosis",
    "Accolade",        "Gremlin Graphics", "Ocean Software", "Interplay",      "Spectrum HoloByte", "Broderbund",
    "Softdisk",        "Id Software",    "Delphine Software", "Coktel Vision"};
const std::array<const char*, 14> genres = {
    "Action",   "Adventure",       "Role-Playing", "Strategy",  "Simulation", "Racing / Driving", "Puzzle",
    "Platform", "Shooter",         "Sports",       "Board Game", "Educational", "Action; Adventure",
    "Platform; Shooter"};
// One sentence holds a bare "&", which XML cannot contain unescaped. It goes into the notes as it
// stands, so the notes are raw text and not XML.
const std::array<const char*, 10> sentences = {
    "You take the part of a lone hero sent to put an end to an ancient evil.",
    "Over thirty levels of fast action await, each harder than the one before.",
    "The game supports the Sound Blaster, the AdLib and the Roland MT-32.",
    "Collect the keys, avoid the traps and find the exit before the time runs out.",
    "A shareware episode was released first, and two more episodes were sold by mail order.",
    "Plan your moves carefully: every decision changes the course of the story.",
    "Its smooth scrolling was a first on the PC & earned it praise from the press.",
    "Save your progress at any time and return to the adventure later.",
    "Up to four players take turns at the same keyboard.",
    "The enhanced version adds new music, new levels and a level editor."};

// What specOf derives for one game. The configuration, archive, metadata and cover steps all work
// from it, which keeps their names in agreement.
struct GameSpec {
    int number = 0;
    std::string shortName;
    std::string title;
    std::string year;
    std::string longName;
    std::string developer;
    std::string publisher;
    std::string genre;
    std::string notes;
    bool hasCover = false;
    std::string coverFile; // relative to Images/MS-DOS/Box - Front
    int coverVariant = 0;
};

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A picture name as the collection's pictures are named: the title with the characters a file
// name cannot hold turned into "_".
std::string pictureName(std::string title) {
    for (char& c : title)
        if (c == ':' || c == '\'' || c == '?' || c == '*' || c == '/') c = '_';
    return title;
}

// Derives a game from its number alone, with a generator of its own, so the result is the same in
// whatever order or process it is called. The constant above the low 32 bits separates this stream
// from those of the archive (2) and the metadata (3). The order of the draws is part of the
// result: a new draw in the middle changes the fields after it.
GameSpec specOf(int number) {
    Random rng(seed ^ (0x1'0000'0000ULL + static_cast<std::uint64_t>(number)));
    GameSpec game;
    game.number = number;
    const std::string adjective = rng.pick(adjectives);
    const std::string noun = rng.pick(nouns);
    // Short names as the collection has them: at most eight characters, lower case.
    char shortName[16];
    // Noun "Dragon" and number 42 give "drag0042"; "Maze" gives "maze0042". The number keeps the
    // names distinct when games share a noun.
    std::snprintf(shortName, sizeof shortName, "%s%04d", lower(noun.substr(0, 4)).c_str(), number);
    game.shortName = shortName;
    // The tables give just 1024 pairs of adjective and noun for 7000 games, so the running number
    // is what makes titles, and the file names built from them, unique.
    game.title = adjective + " " + noun + " " + std::to_string(number + 1);
    if (rng.percent(subtitlePercent)) game.title += std::string(": ") + rng.pick(subtitles);
    game.year = std::to_string(rng.between(1983, 1999));
    game.longName = game.title + " (" + game.year + ")";
    game.developer = rng.pick(companies);
    game.publisher = rng.percent(60) ? game.developer : std::string(rng.pick(companies));
    game.genre = rng.pick(genres);
    const std::uint64_t count = rng.between(3, 6);
    for (std::uint64_t i = 0; i < count; ++i) game.notes += (i ? " " : "") + std::string(rng.pick(sentences));
    game.hasCover = number % coverEvery == 0;
    if (game.hasCover) {
        const bool png = rng.percent(pngCoverPercent);
        const bool region = rng.percent(regionCoverPercent);
        // The region folder is put in front after pictureName has run, since that would turn its
        // "/" into "_". A title "Dark Dragon 1: Deluxe" becomes "Dark Dragon 1_ Deluxe-01.jpg".
        game.coverFile = (region ? "North America/" : "") + pictureName(game.title) + "-01" + (png ? ".png" : ".jpg");
        // Index into the list from coverPictures, where JPEGs are at even and PNGs at odd places:
        // a draw of 5 gives 10 for the JPEG and 11 for the PNG. The parity must match the
        // extension chosen above.
        game.coverVariant = static_cast<int>(rng.between(0, coverVariants - 1)) * 2 + (png ? 1 : 0);
    }
    return game;
}

// Recomputes the list on each call. Since specOf depends on nothing but the number, the child that
// generates and the parent that checks get equal lists in equal order.
std::vector<GameSpec> allGames() {
    std::vector<GameSpec> games;
    games.reserve(gameCount);
    for (int i = 0; i < gameCount; ++i) games.push_back(specOf(i));
    return games;
}

fs::path gamesDir(const fs::path& collection) { return collection / "Zub" / "ZubDOS"; }
fs::path archivePath(const fs::path& collection, const GameSpec& game) {
    return gamesDir(collection) / (game.longName + ".zip");
}
fs::path confDir(const fs::path& collection, const GameSpec& game) {
    return gamesDir(collection) / "!dos" / game.shortName;
}
fs::path coverFolder(const fs::path& collection) { return collection / "Images" / "MS-DOS" / "Box - Front"; }
fs::path metadataFile(const fs::path& collection) { return collection / "xml" / "all" / "MS-DOS.xml"; }

// The autoexec part changes into the folder named after the short name, which is the top folder
// generateArchive gives the archive, and starts the GAME.EXE found there.
std::string dosboxConf(const GameSpec& game) {
    return dosText({"# DOSBox 0.74 configuration of " + game.longName, "[sdl]", "fullscreen=false",
                    "fullresolution=original", "output=surface", "autolock=true", "[dosbox]", "machine=svga_s3",
                    "memsize=16", "[render]", "frameskip=0", "aspect=false", "scaler=normal2x", "[cpu]", "core=auto",
                    "cputype=auto", "cycles=auto", "[mixer]", "nosound=false", "rate=44100", "[sblaster]",
                    "sbtype=sb16", "sbbase=220", "irq=7", "dma=1", "hdma=5", "[dos]", "xms=true", "ems=true",
                    "umb=true", "[autoexec]", "@echo off", "mount c .\\ZubDOS\\", "c:", "cd " + game.shortName,
                    "GAME.EXE", "exit"});
}

// Writes the archive of a game; returns the uncompressed size of its files.
std::uint64_t generateArchive(const fs::path& archive, const GameSpec& game, const std::vector<std::string>& words) {
    // Seeded by the game's number and not shared between games, so an archive's contents do not
    // depend on which thread writes it or when.
    Random rng(seed ^ (0x2'0000'0000ULL + static_cast<std::uint64_t>(game.number)));
    const std::string top = game.shortName + "/";
    zub::ZipWriter writer(archive);
    writer.addDirectory(top);
    writer.addDirectory(top + "DATA/");
    writer.addDirectory(top + "SOUND/");
    std::uint64_t bytes = 0;
    for (const FileShape& shape : fileShapes) {
        const std::string entry = shape.entry;
        std::string data;
        // The two text entries have a size range of 0 to 0 in the table and take their length from
        // the text instead. They draw nothing from the generator.
        if (entry == "SETUP.CFG") {
            data = dosText({"CARD=SB16", "PORT=220", "IRQ=7", "DMA=1", "MUSIC=ADLIB"});
        } else if (entry == "FILE_ID.DIZ") {
            data = dosText({game.title, "(c) " + game.year + " " + game.publisher, "Shareware version.",
                            "Register to get all episodes!"});
        } else {
            const std::uint64_t size = rng.between(shape.minBytes, shape.maxBytes);
            data = shape.compressible ? compressible(rng, size, words) : incompressible(rng, size);
            // Overwrites the first two bytes with the signature of a DOS executable. The length
            // stays as drawn, and the smallest .EXE is 6 KiB, so there are two bytes to replace.
            if (entry.ends_with(".EXE")) data.replace(0, 2, "MZ");
        }
        // Must come before addData, which is handed the string by move.
        bytes += data.size();
        writer.addData(top + entry, std::move(data), shape.compressible);
    }
    writer.close();
    return bytes;
}

// Builds the whole metadata document in memory, one record a game in list order. The ID and the
// random fields come from a third stream per game, so they do not disturb the draws behind names
// and archives.
std::string metadataXml(const std::vector<GameSpec>& games) {
    zubcollection::MetadataXml xml(
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "LaunchBox", "\r\n", true});
    xml.reserve(games.size() * 2000);
    for (const GameSpec& game : games) {
        Random rng(seed ^ (0x3'0000'0000ULL + static_cast<std::uint64_t>(game.number)));
        // The ID has the 8-4-4-4-12 form of a UUID, 36 characters and the terminator. The fixed 4
        // and 8 in the format are the version and variant digits of a random UUID, so the masks
        // leave three random digits beside them.
        char id[40];
        std::snprintf(id, sizeof id, "%08llx-%04llx-4%03llx-8%03llx-%012llx",
                      static_cast<unsigned long long>(rng.next() & 0xffffffffULL),
                      static_cast<unsigned long long>(rng.next() & 0xffffULL),
                      static_cast<unsigned long long>(rng.next() & 0xfffULL),
                      static_cast<unsigned long long>(rng.next() & 0xfffULL),
                      static_cast<unsigned long long>(rng.next() & 0xffffffffffffULL));
        // The paths use backslashes, as Windows paths do, and must name the same short and long
        // name as confDir and the batch file written there.
        xml.game({{"ApplicationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\" + game.longName + ".bat"},
                  {"CommandLine", ""},
                  {"Completed", "false"},
                  {"DateAdded", "2021-03-14T10:20:30.0000000-07:00"},
                  {"DateModified", "2021-03-14T10:20:30.0000000-07:00"},
                  {"Developer", game.developer},
                  {"Emulator", ""},
                  {"Favorite", "false"},
                  {"ID", id},
                  {"Notes", game.notes},
                  {"Platform", "MS-DOS"},
                  {"Publisher", game.publisher},
                  {"Rating", "Not Rated"},
                  {"ReleaseDate", game.year + "-06-01T00:00:00-07:00"},
                  {"RootFolder", "Zub\\ZubDOS\\!dos\\" + game.shortName},
                  {"SortTitle", ""},
                  {"Source", ""},
                  {"StarRating", std::to_string(rng.between(0, 5))},
                  {"Title", game.title},
                  {"Version", ""},
                  {"PlayMode", rng.percent(80) ? "Single Player" : "Multiplayer"},
                  {"Region", "North America"},
                  {"Genre", game.genre},
                  {"MaxPlayers", rng.percent(80) ? "1" : "2"},
                  {"ReleaseType", "Released"}});
    }
    return xml.finish();
}

// Covers a few KB large: a framed gradient with stripes, drawn once per variant.
std::vector<std::string> coverPictures() {
    std::vector<std::string> pictures;
    for (int v = 0; v < coverVariants; ++v) {
        const auto tone = static_cast<unsigned char>(40 + v * 17);
        // The frame is four pixels wide. Inside it, bands of 12 rows are striped where the band
        // number modulo 4 equals the variant's: variant 5 has stripes at rows 12 to 23, 60 to 71
        // and 108 to 119. Within the frame the computed colours stay between 0 and 255, so the
        // casts lose nothing.
        const zubcollection::Pixels pixels = zubcollection::drawPixels(120, 160, [&](int x, int y) {
            if (x < 4 || y < 4 || x >= 116 || y >= 156) return zubcollection::Rgb{240, 240, 240};
            if ((y / 12) % 4 == v % 4)
                return zubcollection::Rgb{static_cast<unsigned char>(255 - tone), 200, static_cast<unsigned char>(x * 2)};
            return zubcollection::Rgb{tone, static_cast<unsigned char>(y + x / 2), static_cast<unsigned char>(200 - y)};
        });
        // JPEG first, then PNG: specOf computes coverVariant from this order.
        pictures.push_back(zubcollection::encodePicture(pixels, ".jpg"));
        pictures.push_back(zubcollection::encodePicture(pixels, ".png"));
    }
    return pictures;
}

// Every file generation writes, relative to the collection, for the completeness check.
std::vector<fs::path> writtenFiles(const fs::path& collection, const std::vector<GameSpec>& games) {
    // Keep this in step with generateAll: a file missing here goes unchecked, and one listed but
    // not written makes manifestText throw. With 7000 games and 3500 covers the list has 24,502
    // entries.
    std::vector<fs::path> files = {metadataFile(collection),
                                   collection / "Zub" / "emulators" / "dosbox" / "options.conf"};
    for (const GameSpec& game : games) {
        files.push_back(archivePath(collection, game));
        files.push_back(confDir(collection, game) / (game.longName + ".bat"));
        files.push_back(confDir(collection, game) / "dosbox.conf");
        if (game.hasCover) files.push_back(coverFolder(collection) / game.coverFile);
    }
    return files;
}

// Generates everything; returns the uncompressed size of the archives' files.
std::uint64_t generateAll(const fs::path& collection, unsigned threads) {
    const auto games = allGames();
    // The vocabulary is made once from the plain seed and then shared read-only by the archive
    // jobs. The per-game streams flip bits of the seed, so none of them starts from this same
    // value.
    Random vocabularyRng(seed);
    const auto words = makeVocabulary(vocabularyRng);
    const auto covers = coverPictures();
    // These files lie below the folder that holds the archives, so that folder exists by the time
    // the jobs open their first archive in it.
    for (const GameSpec& game : games) {
        writeFile(confDir(collection, game) / (game.longName + ".bat"),
                  zubcollection::launchBatch(game.shortName, game.longName));
        writeFile(confDir(collection, game) / "dosbox.conf", dosboxConf(game));
        if (game.hasCover)
            writeFile(coverFolder(collection) / game.coverFile, covers.at(static_cast<size_t>(game.coverVariant)));
    }
    writeFile(collection / "Zub" / "emulators" / "dosbox" / "options.conf",
              dosText({"[sdl]", "fullscreen=true", "fullresolution=desktop", "output=overlay"}));
    writeFile(metadataFile(collection), metadataXml(games));
    fs::create_directories(collection / "Zub" / "Update" / "!dos");
    // Atomic because the jobs add to it from several threads. The order of the additions does not
    // affect the sum.
    std::atomic<std::uint64_t> dataBytes{0};
    runJobs(
        games.size(), threads,
        [&](size_t i, const PrintLine& print) {
            dataBytes += generateArchive(archivePath(collection, games[i]), games[i], words);
            // Reports by index: job 2999 prints "3000 of 7000". With several threads, some
            // archives with lower numbers may still be in progress at that point.
            if (i % 1000 == 999)
                print("  " + std::to_string(i + 1) + " of " + std::to_string(games.size()) + " archives written");
        },
        "generating the small-game collection failed");
    return dataBytes;
}

// The manifest: the fingerprint, the uncompressed size of the archives' files, then the size of
// every file written, one a line.
std::string manifestText(const fs::path& collection, std::uint64_t dataBytes) {
    // Uses the throwing file_size, so a file that is missing right after generation ends in an
    // error instead of a manifest with a wrong size.
    std::ostringstream out;
    out << fingerprint() << "\n" << dataBytes << "\n";
    for (const fs::path& file : writtenFiles(collection, allGames())) out << fs::file_size(file) << "\n";
    return out.str();
}

// Accepts the collection when the fingerprint matches and each listed file has its recorded size.
// Contents are not read, so a change that keeps the size goes unnoticed. A missing, empty or
// cut-off manifest counts as incomplete.
bool isComplete(const fs::path& collection) {
    std::ifstream in(collection / completeMarker);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != fingerprint()) return false;
    std::uint64_t dataBytes = 0;
    if (!(in >> dataBytes)) return false;
    for (const fs::path& file : writtenFiles(collection, allGames())) {
        std::uintmax_t size = 0;
        std::error_code ec;
        // The overload with an error code makes a missing file mean "incomplete" instead of
        // throwing, so the caller can generate the collection again.
        if (!(in >> size) || fs::file_size(file, ec) != size || ec) return false;
    }
    return true;
}

// Expects a manifest that isComplete has accepted. It does not check the fingerprint again, and
// without a readable manifest it returns 0.
std::uint64_t recordedDataBytes(const fs::path& collection) {
    std::ifstream in(collection / completeMarker);
    std::string line;
    std::uint64_t dataBytes = 0;
    std::getline(in, line);
    in >> dataBytes;
    return dataBytes;
}

} // namespace

SmallCollectionInfo prepareSmallCollection(const fs::path& dataDir, bool regenerate, unsigned threads) {
    const fs::path collection = dataDir / "small";
    SmallCollectionInfo info;
    info.collectionDir = collection;
    if (regenerate || !isComplete(collection)) {
        std::cout << "Generating the small-game collection in " << collection.string() << " ..." << std::endl;
        const auto start = std::chrono::steady_clock::now();
        // Removing the old tree takes its marker along, so an interrupted run cannot leave an old
        // manifest beside new files.
        removeTree(collection);
        fs::create_directories(collection);
        // Variables set in the child are lost when it ends, so the total leaves it through the
        // manifest.
        runForked(
            [&] {
                const std::uint64_t dataBytes = generateAll(collection, threads);
                // Written last, since its presence stands for a finished collection. The file is
                // opened before the text is built; if building it throws, an empty marker remains,
                // which isComplete rejects.
                std::ofstream(collection / completeMarker) << manifestText(collection, dataBytes);
                return 0;
            },
            "generating the small-game collection in " + collection.string());
        // Checks from the parent what reached the disk. This also catches a manifest that could
        // not be written, as the stream's state is not tested in the child.
        if (!isComplete(collection))
            throw std::runtime_error("generating the small-game collection in " + collection.string() + " failed");
        info.generationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } else {
        std::cout << "Reusing the small-game collection in " << collection.string() << " (--regenerate makes it anew)"
                  << std::endl;
    }
    // Runs for new and reused collections alike. The names are recomputed from the seed, while the
    // archive sizes are read from disk.
    for (const GameSpec& game : allGames()) {
        info.games.push_back({game.shortName, game.longName, game.title, game.hasCover});
        if (game.hasCover) ++info.covers;
        info.archiveBytes += fs::file_size(archivePath(collection, game));
    }
    // The eleven files per archive come to 77,000 in total; the three directory entries of an
    // archive are not counted.
    info.files = static_cast<std::uint64_t>(gameCount) * fileShapes.size();
    info.dataBytes = recordedDataBytes(collection);
    return info;
}

} // namespace zubbench
