/*
 * Builds two kinds of on-disk test collection and reports the size of the first. Everything
 * derives from a game's number: specOf turns it into names and a year, kindOf into a content type,
 * and both are recomputed whenever needed, so no list of games is stored. prepareZubCollection has
 * generateAll write the collection in a child process, then writes a marker file with the expected
 * archive sizes; the parent learns the result only by checking that marker against the disk.
 * Totals are then read back from the archives, fresh or reused. prepareIndexCollection writes just
 * the configuration side, with a simpler marker.
 */
#include "zubcollection.h"

#include "benchdata.h"
#include "measure.h"
#include "random.h"

#include "base/ziparchive.h"
#include "collectionwriter.h"

#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

using zubcollection::dosText;
using zubcollection::writeFile;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t KiB = 1024;

// The layout of the collection. Changing any of these changes the fingerprint, so an older
// collection on disk is regenerated rather than reused.
constexpr std::uint64_t seed = 0x20b5'c011'ec7e'd05e;
constexpr int gameCount = 220;
constexpr int movieEvery = 12;        // games 0, 12, 24, ...: one or two large stored movie files
constexpr int cdEvery = 6;            // games 3, 9, 15, ...: a CD image
constexpr std::uint64_t movieBytesMin = 60 * MiB, movieBytesMax = 110 * MiB;
constexpr std::uint64_t cdBytesMin = 24 * MiB, cdBytesMax = 40 * MiB;
constexpr int smallFilesMin = 150, smallFilesMax = 300; // games of small files
constexpr int extraFilesMin = 20, extraFilesMax = 60;   // beside the movies and CD images
constexpr std::uint64_t smallFileMin = 5 * KiB, smallFileMax = 60 * KiB;
constexpr const char* formatVersion = "zub-bench ZubDOS collection v1";

// Written last in both collections, so an interrupted run leaves none or an unfinished one. In the
// benchmark collection it holds manifestText; in an index collection it is empty and only its
// existence counts.
const char* completeMarker = "COMPLETE";

// The declaration order matters: generateAll sorts by the numeric value to start the largest
// archives first.
enum class Kind { Movie, Cd, SmallFiles };

// The two tests cannot both match, since a multiple of 12 leaves remainder 0 when divided by 6,
// not 3. With 220 games this gives 19 movie games (0 to 216), 37 CD games (3 to 219) and 164 games
// of small files.
Kind kindOf(int game) {
    if (game % movieEvery == 0) return Kind::Movie;
    if (game % cdEvery == 3) return Kind::Cd;
    return Kind::SmallFiles;
}

// Must stay on one line, because isComplete compares it with the first line of the marker. It
// covers only the constants above: a change in generating code, say in cdImage, leaves it as it
// was, and then formatVersion has to change for old collections to be rebuilt.
std::string fingerprint() {
    std::ostringstream out;
    out << formatVersion << " seed=" << seed << " games=" << gameCount << " movie=" << movieEvery << ":"
        << movieBytesMin << "-" << movieBytesMax << " cd=" << cdEvery << ":" << cdBytesMin << "-" << cdBytesMax
        << " small=" << smallFilesMin << "-" << smallFilesMax << "x" << smallFileMin << "-" << smallFileMax
        << " extra=" << extraFilesMin << "-" << extraFilesMax;
    return out.str();
}

const std::array<const char*, 24> adjectives = {"Dark",   "Lost",    "Golden", "Secret",  "Hidden",  "Eternal",
                                                "Crimson", "Silent", "Savage", "Mighty",  "Cosmic",  "Iron",
                                                "Crystal", "Super",  "Turbo",  "Ancient", "Frozen",  "Burning",
                                                "Last",    "Black",  "Silver", "Mystic",  "Haunted", "Atomic"};
// Each noun has at least five letters, which specOf relies on to get short names of eight
// characters.
const std::array<const char*, 24> nouns = {"Dragon",  "Quest",   "Knight",  "Shadow",  "Castle",  "Empire",
                                           "Legend",  "Warrior", "Galaxy",  "Dungeon", "Racer",   "Island",
                                           "Pirate",  "Robot",   "Sword",   "Thunder", "Planet",  "Tower",
                                           "Wizard",  "Jungle",  "Mission", "Odyssey", "Frontier", "Temple"};

struct GameSpec {
    int number;
    Kind kind;
    std::string shortName; // 8 characters: letters of the noun and the number
    std::string title;
    std::string year;
    std::string longName; // "title (year)"
};

// The generator is seeded from the number alone, so a game gets the same names whichever function
// asks and in whatever order. The draws (adjective, noun, year) must keep their sequence or the
// names and years change. Number 7 with "Lost", "Dragon" and 1993 gives shortName "drago007",
// title "Lost Dragon 8" and longName "Lost Dragon 8 (1993)".
GameSpec specOf(int number) {
    Random rng(seed ^ (0x100u + static_cast<unsigned>(number)));
    GameSpec spec{number, kindOf(number), "", "", "", ""};
    const std::string adjective = rng.pick(adjectives);
    const std::string noun = rng.pick(nouns);
    std::string letters;
    for (char c : noun.substr(0, 5)) letters += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    char shortName[16];
    // Three digits keep the name at eight characters up to number 999; prepareIndexCollection,
    // which may go higher, puts its own short name in place of this one. The number also keeps
    // names apart when two games draw the same noun.
    std::snprintf(shortName, sizeof shortName, "%s%03d", letters.c_str(), number);
    spec.shortName = shortName;
    spec.title = adjective + " " + noun + " " + std::to_string(number + 1);
    spec.year = std::to_string(rng.between(1985, 1999));
    spec.longName = spec.title + " (" + spec.year + ")";
    return spec;
}

// The cue sheet's name is used both for the archive entry and in the imgmount line, and binName
// both for the image entry and inside the cue sheet. Building them here keeps each pair equal.
std::string cueName(const GameSpec& game) { return game.title + " (Disc 1).cue"; }
std::string binName(const GameSpec& game) { return game.title + " (Track 01).bin"; }

// The imgmount path has to match what generateArchive packs: the archive's top folder is
// shortName, with the cue sheet in its "cd" folder.
std::vector<std::string> autoexec(const GameSpec& game) {
    if (game.kind == Kind::Cd)
        return {"@echo off", "mount c .\\ZubDOS\\ -freesize 1000",
                "imgmount d \".\\ZubDOS\\" + game.shortName + "\\cd\\" + cueName(game) + "\" -t cdrom", "c:",
                "cd " + game.shortName, "GAME.EXE", "exit"};
    return {"@echo off", "mount c .\\ZubDOS\\", "c:", "cd " + game.shortName, "GAME.EXE", "exit"};
}

std::string dosboxConf(const GameSpec& game) {
    std::vector<std::string> lines = {
        "# DOSBox 0.74 configuration of " + game.longName,
        "[sdl]", "fullscreen=false", "fullresolution=original", "windowresolution=original", "output=surface",
        "autolock=true", "mapperfile=mapper.map", "usescancodes=true",
        "[dosbox]", "machine=svga_s3", "memsize=16",
        "[render]", "frameskip=0", "aspect=false", "scaler=normal2x",
        "[cpu]", "core=auto", "cputype=auto", "cycles=auto",
        "[mixer]", "nosound=false", "rate=44100", "blocksize=1024", "prebuffer=20",
        "[sblaster]", "sbtype=sb16", "sbbase=220", "irq=7", "dma=1", "hdma=5",
        "[dos]", "xms=true", "ems=true", "umb=true",
        "[autoexec]",
    };
    const auto lines2 = autoexec(game);
    // The launch lines go at the very end because [autoexec] is the last section in the list
    // above.
    lines.insert(lines.end(), lines2.begin(), lines2.end());
    return dosText(lines);
}

// Uses the names as they stand in the spec, so a caller that replaces shortName must do so before
// calling this.
std::string launchBatch(const GameSpec& game) {
    return zubcollection::launchBatch(game.shortName, game.longName, zubcollection::LaunchBatchForm::minimal);
}

// A CD image: runs of sectors of compressed media (most of it) and of plain game data.
std::string cdImage(Random& rng, std::uint64_t size, const std::vector<std::string>& words) {
    std::string image;
    image.reserve(size);
    while (image.size() < size) {
        // The last run is cut to the space left, so the image ends at the requested size and the
        // cue sheet's whole sectors still fit. The 70 percent below applies to runs, not bytes, so
        // the compressible share varies between images.
        const std::uint64_t run = std::min(size - image.size(), rng.between(256, 3072) * KiB);
        image += rng.percent(70) ? incompressible(rng, run) : compressible(rng, run, words);
    }
    return image;
}

// The small files of a game, in nested folders (folders listed before what they hold).
void addSmallFiles(zub::ZipWriter& writer, Random& rng, const std::string& top, int count,
                   const std::vector<std::string>& words) {
    static constexpr std::array<const char*, 6> folders = {"DATA", "LEVELS", "SOUND", "GFX", "TEXT", "MAPS"};
    static constexpr std::array<const char*, 6> extensions = {".DAT", ".LVL", ".VOC", ".PCX", ".TXT", ".MAP"};
    // Three slots for each top folder: the folder itself, PART1 and PART2. Slot 7, for example, is
    // 7 / 3 = 2 and 7 % 3 = 1, so SOUND/PART1/ with .VOC files. A slot that draws no files still
    // gets its directory entry.
    std::vector<int> perFolder(folders.size() * 3, 0);
    for (int i = 0; i < count; ++i) ++perFolder[rng.next() % perFolder.size()];
    int serial = 0;
    for (size_t f = 0; f < perFolder.size(); ++f) {
        const size_t kind = f / 3;
        const std::string folder = top + folders[kind] + "/" + (f % 3 == 0 ? "" : "PART" + std::to_string(f % 3) + "/");
        writer.addDirectory(folder);
        for (int i = 0; i < perFolder[f]; ++i) {
            char name[32];
            // The serial runs on across all folders of the game, so no file name repeats, and the
            // result fits the DOS 8.3 form, as in F00012.VOC.
            std::snprintf(name, sizeof name, "F%05d%s", ++serial, extensions[kind]);
            // One small file in ten is packed game data that does not compress.
            const std::uint64_t size = rng.between(smallFileMin, smallFileMax);
            writer.addData(folder + name, rng.percent(10) ? incompressible(rng, size) : compressible(rng, size, words),
                           true);
        }
    }
}

// Each archive has its own generator, seeded from the game number with a different offset than in
// specOf. Its content therefore depends neither on the thread that writes it nor on the order of
// the jobs. Adding or moving a draw changes what follows it in the archive.
void generateArchive(const fs::path& archive, const GameSpec& game, const std::vector<std::string>& words) {
    Random rng(seed ^ (0x10000u + static_cast<unsigned>(game.number)));
    const std::string top = game.shortName + "/";
    zub::ZipWriter writer(archive);
    writer.addDirectory(top);
    writer.addData(top + "GAME.EXE", "MZ" + compressible(rng, rng.between(40, 400) * KiB, words), true);
    writer.addData(top + "SETUP.CFG", dosText({"CARD=SB16", "PORT=220", "IRQ=7", "DMA=1"}), true);
    writer.addData(top + "README.TXT", compressible(rng, rng.between(2, 20) * KiB, words), true);
    switch (game.kind) {
    case Kind::Movie: {
        writer.addDirectory(top + "MOVIES/");
        // The drawn size is for the movies together, not for each: 100 MiB in two parts gives
        // INTRO1.FLI and INTRO2.FLI of 50 MiB. The false argument stores them uncompressed, while
        // the small files pass true to be deflated.
        const std::uint64_t total = rng.between(movieBytesMin, movieBytesMax);
        const int parts = rng.percent(50) ? 2 : 1;
        for (int p = 0; p < parts; ++p)
            writer.addData(top + "MOVIES/INTRO" + std::to_string(p + 1) + ".FLI", incompressible(rng, total / parts),
                           false);
        addSmallFiles(writer, rng, top, static_cast<int>(rng.between(extraFilesMin, extraFilesMax)), words);
        break;
    }
    case Kind::Cd:
        writer.addDirectory(top + "cd/");
        writer.addData(top + "cd/" + cueName(game),
                       dosText({"FILE \"" + binName(game) + "\" BINARY", "  TRACK 01 MODE1/2048", "    INDEX 01 00:00:00"}),
                       true);
        // The mask rounds the size down to whole 2048-byte sectors, as the cue sheet's MODE1/2048
        // declares: 24 MiB + 5000 bytes becomes 24 MiB + 4096. The lower limit is itself a
        // multiple of 2048, so rounding cannot go below it.
        writer.addData(top + "cd/" + binName(game), cdImage(rng, rng.between(cdBytesMin, cdBytesMax) & ~(2047ull), words),
                       false);
        addSmallFiles(writer, rng, top, static_cast<int>(rng.between(extraFilesMin, extraFilesMax)), words);
        break;
    case Kind::SmallFiles:
        addSmallFiles(writer, rng, top, static_cast<int>(rng.between(smallFilesMin, smallFilesMax)), words);
        break;
    }
    writer.close();
}

std::string metadataXml(const std::vector<GameSpec>& games) {
    zubcollection::MetadataXml xml(
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>", "LaunchBox", "\r\n"});
    static constexpr std::array<const char*, 6> genres = {"Action", "Adventure", "Role-Playing", "Strategy",
                                                          "Simulation", "Racing / Driving"};
    for (const GameSpec& game : games) {
        // ApplicationPath has to name the batch file that generateAll writes for this game, with
        // the same short folder and long file name.
        xml.game({{"Title", game.title},
                  {"ApplicationPath", "Zub\\ZubDOS\\!dos\\" + game.shortName + "\\" + game.longName + ".bat"},
                  {"Platform", "MS-DOS"},
                  {"ReleaseDate", game.year + "-06-01T00:00:00-07:00"},
                  {"Developer", "Bench Softworks"},
                  {"Publisher", "Bench Softworks"},
                  {"Genre", genres[static_cast<size_t>(game.number) % genres.size()]},
                  {"Notes", "Game number " + std::to_string(game.number + 1) + " of the benchmark collection."},
                  {"MaxPlayers", "1"}});
    }
    return xml.finish();
}

// Gives the same list in the same order on each call. The marker depends on this, as its sizes
// carry no names and are matched to games by position.
std::vector<GameSpec> allGames() {
    std::vector<GameSpec> games;
    for (int i = 0; i < gameCount; ++i) games.push_back(specOf(i));
    return games;
}

fs::path archivePath(const fs::path& collection, const GameSpec& game) {
    return collection / "Zub" / "ZubDOS" / (game.longName + ".zip");
}

void generateAll(const fs::path& collection, unsigned threads) {
    const auto games = allGames();
    Random vocabularyRng(seed);
    // One vocabulary serves all archives. The jobs below share it by reference across threads, so
    // it must stay unmodified while they run.
    const auto words = makeVocabulary(vocabularyRng);
    const fs::path confDir = collection / "Zub" / "ZubDOS" / "!dos";
    for (const GameSpec& game : games) {
        writeFile(confDir / game.shortName / (game.longName + ".bat"), launchBatch(game));
        writeFile(confDir / game.shortName / "dosbox.conf", dosboxConf(game));
    }
    writeFile(collection / "Zub" / "emulators" / "dosbox" / "options.conf",
              dosText({"[sdl]", "fullscreen=true", "fullresolution=desktop", "output=overlay"}));
    writeFile(collection / "xml" / "all" / "MS-DOS.xml", metadataXml(games));
    fs::create_directories(collection / "Images" / "MS-DOS" / "Box - Front");
    fs::create_directories(collection / "Zub" / "Update" / "!dos");

    // The largest games first so that every thread stays busy to the end.
    std::vector<size_t> order(games.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices and leaves games in number order. Being stable, it yields 0, 12, 24 and so on
    // for the movies, then 3, 9, 15 for the CD games, then the rest.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return static_cast<int>(games[a].kind) < static_cast<int>(games[b].kind); });
    runJobs(
        order.size(), threads,
        [&](size_t i, const PrintLine& print) {
            // Here i is a place in the sorted order, not a game number, so it has to go through
            // order first.
            const GameSpec& game = games[order[i]];
            generateArchive(archivePath(collection, game), game, words);
            if (i % 20 == 19)
                print("  " + std::to_string(i + 1) + " of " + std::to_string(order.size()) + " archives written");
        },
        "generating the collection failed");
}

// The fingerprint line, then one archive size per line in allGames order. All archives must be
// written by now, since this form of file_size throws when a file is missing.
std::string manifestText(const fs::path& collection) {
    std::ostringstream out;
    out << fingerprint() << "\n";
    for (const GameSpec& game : allGames()) out << fs::file_size(archivePath(collection, game)) << "\n";
    return out.str();
}

// Accepts a collection only if the fingerprint matches and each archive has its recorded size.
// Contents are not read, and the configuration folders and XML are not looked at. A marker that is
// empty or cut short fails too, because a line or a number is then missing.
bool isComplete(const fs::path& collection) {
    std::ifstream in(collection / completeMarker);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != fingerprint()) return false;
    for (const GameSpec& game : allGames()) {
        std::uintmax_t size = 0;
        std::error_code ec;
        // The error code form is used so that a missing archive counts as incomplete instead of
        // throwing.
        if (!(in >> size) || fs::file_size(archivePath(collection, game), ec) != size || ec) return false;
    }
    return true;
}

// Adds one archive's figures to the running totals in info, so the caller must pass the same info
// for each game.
void summarize(const fs::path& archive, ZubCollectionInfo& info) {
    int code = 0;
    zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!raw) throw std::runtime_error("cannot open " + archive.string());
    // The archive is only read, so zip_discard, which closes without writing, is the right
    // release, also when the loop throws.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(raw, zip_discard);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw std::runtime_error("cannot read " + archive.string());
        const std::string_view name(st.name);
        // Names ending in a slash are directory entries and are not counted as files.
        if (name.empty() || name.back() != '/') {
            ++info.files;
            info.dataBytes += st.size;
        }
    }
    info.archiveBytes += fs::file_size(archive);
}

} // namespace

ZubCollectionInfo prepareZubCollection(const fs::path& dataDir, bool regenerate, unsigned threads) {
    const fs::path collection = dataDir / "zubdos";
    if (regenerate || !isComplete(collection)) {
        std::cout << "Generating the benchmark collection in " << collection.string() << " ..." << std::endl;
        // Removes the old marker along with the old archives, so nothing from an earlier run can
        // pass the check below.
        removeTree(collection);
        fs::create_directories(collection);
        runForked(
            [&] {
                generateAll(collection, threads);
                // Has to come after generateAll returns, since it measures the finished archives
                // and declares the collection complete.
                std::ofstream(collection / completeMarker) << manifestText(collection);
                return 0;
            },
            "generating the collection in " + collection.string());
        // Variables set in the child process do not reach this one, so success is judged from the
        // files on disk.
        if (!isComplete(collection))
            throw std::runtime_error("generating the collection in " + collection.string() + " failed");
    } else {
        std::cout << "Reusing the benchmark collection in " << collection.string() << " (--regenerate makes it anew)"
                  << std::endl;
    }
    ZubCollectionInfo info;
    info.collectionDir = collection;
    for (const GameSpec& game : allGames()) {
        info.games.push_back({archivePath(collection, game), game.shortName});
        summarize(info.games.back().archive, info);
        if (game.kind == Kind::Movie) ++info.movieGames;
        else if (game.kind == Kind::Cd) ++info.cdGames;
        else ++info.smallFileGames;
    }
    return info;
}

// The game count is part of the folder name, so each size is kept and reused separately. There is
// no fingerprint here: an existing marker is enough for reuse, even after the constants or
// configuration text have changed.
fs::path prepareIndexCollection(const fs::path& dataDir, int games) {
    const fs::path collection = dataDir / ("index-" + std::to_string(games));
    const fs::path marker = collection / completeMarker;
    if (fs::exists(marker)) return collection;
    removeTree(collection);
    const fs::path confDir = collection / "Zub" / "ZubDOS" / "!dos";
    for (int i = 0; i < games; ++i) {
        GameSpec game = specOf(i);
        char shortName[16];
        // Replaces the short name from specOf with one that stays at eight characters up to
        // 9,999,999, such as g0000007 for game 7. The long name is kept, so the batch file is
        // still named by title and year.
        std::snprintf(shortName, sizeof shortName, "g%07d", i);
        game.shortName = shortName;
        writeFile(confDir / game.shortName / (game.longName + ".bat"), launchBatch(game));
        writeFile(confDir / game.shortName / "dosbox.conf", dosboxConf(game));
    }
    writeFile(collection / "xml" / "all" / "MS-DOS.xml", "<LaunchBox/>\r\n");
    fs::create_directories(collection / "Images");
    writeFile(marker, "");
    return collection;
}

} // namespace zubbench
