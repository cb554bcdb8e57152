// The metadata side of a conversion on a generated collection of 7,000 games. Each step runs in a
// forked child that times only the step itself, so that what it needs first (the caches, the
// parsed metadata) costs nothing and every run starts with fresh memory; the gamelist is filled
// once with processGame, and each writeXml run is a child of the process that holds it. Each step
// is set next to a plain command that reads or lists the same data in the same run: the fastest
// the disk and the page cache could serve it. The collection is read once beforehand so that all
// of it is in the page cache, and the disks are synced after every step that wrote.

#include "metadatabench.h"

#include "collectiondata.h"
#include "measure.h"
#include "report.h"

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "targets/target.h"
#include "metadata/metadatahandler.h"
#include "base/logger.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <chrono>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

// What we promise for the metadata side of a conversion.
constexpr double maxParseSeconds = 1.0;
constexpr double maxBuildSeconds = 2.0;
constexpr double maxLoadSeconds = 0.3;
constexpr double maxWriteSeconds = 0.5;

const std::string& collection = zub::ZUBDOS;
constexpr std::array<const char*, 4> cacheNames = {"frontPicCache", "fanartFrontPicCache", "titlePicCache",
                                                   "gameplayPicCache"};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double cpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Wall and processor time of one stretch of work. The processor time shows how much of the wall
// time went to other programs on a busy machine.
class Stopwatch {
public:
    Stopwatch() : wall_(Clock::now()), cpu_(cpuSeconds()) {}
    double wall() const { return secondsSince(wall_); }
    double cpu() const { return cpuSeconds() - cpu_; }

private:
    Clock::time_point wall_;
    double cpu_;
};

// The largest resident set of this process so far, in MiB (0 when the system does not tell).
double peakRssSoFarMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0; // in kB
    return 0;
}

// The program's messages would drown the report: they go nowhere (the logger still queues them,
// as it does for the window).
struct QuietLogger {
    std::ostream nowhere{nullptr};
    zub::Logger logger{nowhere};
};

std::vector<fs::path> cacheFiles(const fs::path& programDir) {
    std::string id;
    for (char c : collection)
        if (c != ' ') id += c;
    std::vector<fs::path> files;
    for (const char* name : cacheNames) files.push_back(programDir / "cache" / ("." + id + "-" + name));
    return files;
}

double entries(const zub::ImageCaches& caches) {
    return static_cast<double>(caches.frontPicCache.size() + caches.fanartFrontPicCache.size() +
                               caches.titlePicCache.size() + caches.gameplayPicCache.size());
}

void readFully(const fs::path& file) {
    std::vector<char> buffer(1 << 20);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// Brings the metadata XML and every entry of the image folders into the page and entry caches.
void warmSystemCaches(const CollectionInfo& info) {
    readFully(info.metadataFile);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(info.imageRoot, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
    }
}

// ---- The children ----------------------------------------------------------------------------------

// A whole file in one buffer of pugixml's, filled by one read: the least any reader of it must do.
// The caller owns the buffer and frees it with pugixml's deallocation function.
std::pair<char*, size_t> readFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + file.string());
    const size_t size = fs::file_size(file);
    char* buffer = static_cast<char*>(pugi::get_memory_allocation_function()(std::max<size_t>(size, 1)));
    size_t done = 0;
    while (buffer && done < size) {
        const ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!buffer || done != size) {
        if (buffer) pugi::get_memory_deallocation_function()(buffer);
        throw std::runtime_error("cannot read " + file.string());
    }
    return {buffer, size};
}



// What every child reports first: the wall and processor time of the step it measures, and its
// peak memory when the step ends (what it loaded first included, what it does afterwards not).
enum StepValue { Wall, Cpu, PeakRss };

enum CacheValue { CacheEntries = PeakRss + 1 };

// Scans the image folders and writes the cache files: {wall, cpu, peak RSS, map entries}.
std::vector<double> buildCaches(const fs::path& programDir, const CollectionInfo& info) {
    QuietLogger quiet;
    const Stopwatch watch;
    const zub::ImageCaches caches = zub::buildCache(programDir, info.collectionDir, collection, quiet.logger);
    const double wall = watch.wall(), cpu = watch.cpu();
    return {wall, cpu, peakRssSoFarMb(), entries(caches)};
}

// Reads the cache files: {wall, cpu, peak RSS, map entries}.
std::vector<double> loadCaches(const fs::path& programDir, const CollectionInfo& info) {
    return buildCaches(programDir, info); // the same call; the files are there now
}

enum FloorValue { CacheReadSeconds, ReadSeconds, XmlSeconds, GamesSeconds };

// The parts of loading the caches and of reading the metadata that no way of doing them can skip,
// each timed on its own in a fresh process: reading the four cache files (one read each), reading
// the metadata XML (one read), pugixml's parse of it (in place) and finding its Game elements.
std::vector<double> readingFloors(const fs::path& programDir, const CollectionInfo& info) {
    std::vector<double> values(GamesSeconds + 1);
    Stopwatch watch;
    for (const fs::path& file : cacheFiles(programDir)) pugi::get_memory_deallocation_function()(readFile(file).first);
    values[CacheReadSeconds] = watch.wall();
    watch = Stopwatch();
    const auto [buffer, size] = readFile(info.metadataFile);
    values[ReadSeconds] = watch.wall();
    watch = Stopwatch();
    pugi::xml_document document;
    if (!document.load_buffer_inplace_own(buffer, size, pugi::parse_default | pugi::parse_ws_pcdata_single,
                                          pugi::encoding_utf8))
        throw std::runtime_error("cannot parse " + info.metadataFile.string());
    values[XmlSeconds] = watch.wall();
    watch = Stopwatch();
    const size_t games = document.select_nodes("//Game").size();
    values[GamesSeconds] = watch.wall();
    if (games == 0) throw std::runtime_error("no Game element in " + info.metadataFile.string());
    return values;
}

// Touches every page of 64 MiB of fresh memory: {wall seconds}. Programs that fill large buffers
// or many small allocations pay this on top of their own work; on some virtual machines it is
// many times what it costs elsewhere.
std::vector<double> touchFreshMemory() {
    constexpr size_t size = 64u << 20;
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::runtime_error("cannot map memory");
    const Stopwatch watch;
    const long page = ::sysconf(_SC_PAGESIZE);
    for (size_t offset = 0; offset < size; offset += static_cast<size_t>(page)) static_cast<volatile char*>(memory)[offset] = 1;
    const double seconds = watch.wall();
    ::munmap(memory, size);
    return {seconds};
}

enum ParseValue { Records = PeakRss + 1, WithPicture, LookupSeconds };

// Reads the metadata with the caches loaded: {wall, cpu, peak RSS, records, records with a
// picture}, then the picture lookups of every record again, timed on their own.
std::vector<double> parseMetadata(const fs::path& programDir, const CollectionInfo& info) {
    QuietLogger quiet;
    const zub::ImageCaches caches = zub::buildCache(programDir, info.collectionDir, collection, quiet.logger);
    zub::MetadataHandler handler(programDir, info.collectionDir, collection, caches, quiet.logger);
    std::vector<double> values(LookupSeconds + 1);
    {
        const Stopwatch watch;
        handler.parseXmlMetadata();
        values[Wall] = watch.wall();
        values[Cpu] = watch.cpu();
        values[PeakRss] = peakRssSoFarMb();
    }
    const auto& records = handler.metadatas;
    values[Records] = static_cast<double>(records.size());
    values[WithPicture] = static_cast<double>(
        std::count_if(records.begin(), records.end(), [](const auto& entry) { return entry.second.frontPic.has_value(); }));

    const Stopwatch watch;
    size_t found = 0;
    for (const auto& [key, record] : records) {
        auto picture = zub::findPics(record.name, caches);
        if (!picture) picture = zub::findPics(record.dosname, caches);
        found += picture.has_value();
    }
    values[LookupSeconds] = watch.wall();
    if (found != static_cast<size_t>(values[WithPicture])) throw std::runtime_error("the picture lookups disagree");
    return values;
}

// What the gamelist child reports: the processGame loop, then one group of values per writeXml run.
enum GamelistValue { ProcessSeconds, Entries, FirstRun };
enum WriteRunValue { WriteWall, WriteCpu, WritePeakRss, SerializeSeconds, GamelistBytes, CatSeconds, CopySeconds, RunValues };

// Fills a gamelist with processGame for every game into an empty output folder, as a conversion
// does, once; then writes it `runs` times, each time from a child of its own (the tree is shared
// with it, untouched) into a fresh output folder, with the same file read by cat and copied by cp
// after each write. Also times the part of writeXml that lays out the text (serializeGamelist),
// from another child.
std::vector<double> writeGamelists(const fs::path& programDir, const CollectionInfo& info, const fs::path& outRoot,
                                   int runs) {
    QuietLogger quiet;
    const zub::ImageCaches caches = zub::buildCache(programDir, info.collectionDir, collection, quiet.logger);
    zub::MetadataHandler handler(programDir, info.collectionDir, collection, caches, quiet.logger);
    handler.parseXmlMetadata();
    const fs::path outputDir = outRoot / "output";
    for (const char* folder : {"downloaded_images", "manuals"}) fs::create_directories(outputDir / folder);
    zub::Gamelist gamelist;
    zub::MetadataHandler::initXml(outputDir, gamelist);

    std::vector<double> values(FirstRun);
    const Stopwatch watch;
    for (const auto& [key, record] : handler.metadatas) {
        const std::string genre = zub::MetadataHandler::buildGenre(&record, handler.fixGenres);
        handler.processGame(record.dosname, gamelist, genre, outputDir, true, true, zub::Target::batocera, collection, false,
                            std::nullopt, std::nullopt);
    }
    values[ProcessSeconds] = watch.wall();
    const auto games = gamelist.document_element().children("game");
    values[Entries] = static_cast<double>(std::distance(games.begin(), games.end()));

    const fs::path copy = outRoot / "gamelist-copy.xml";
    for (int r = 1; r <= runs; ++r) {
        const fs::path runDir = outRoot / ("output-" + std::to_string(r));
        fs::create_directories(runDir);
        syncDisks();
        const ChildReport written = runForkedReporting(
            [&]() -> std::vector<double> {
                Stopwatch write;
                zub::MetadataHandler::writeXml(runDir, gamelist);
                const double wall = write.wall(), cpu = write.cpu();
                return {wall, cpu, peakRssSoFarMb()};
            },
            "writeXml");
        // The layout alone, in a fresh child too: after writeXml the same process would find its
        // memory already there.
        const ChildReport laidOut = runForkedReporting(
            [&]() -> std::vector<double> {
                const Stopwatch layout;
                const std::string text = zub::MetadataHandler::serializeGamelist(gamelist);
                const double seconds = layout.wall();
                if (text.size() != fs::file_size(runDir / "gamelist.xml"))
                    throw std::runtime_error("the gamelist sizes disagree");
                return {seconds};
            },
            "serializeGamelist");
        const fs::path file = runDir / "gamelist.xml";
        const auto bytes = static_cast<double>(fs::file_size(file));
        syncDisks();
        const double cat = runCommands({{"cat", file.string()}}, "/dev/null").seconds;
        syncDisks();
        const double cp = runCommands({{"cp", file.string(), copy.string()}}).seconds;
        removeTree(copy);
        removeTree(runDir);
        values.insert(values.end(), {written.values.at(Wall), written.values.at(Cpu), written.values.at(PeakRss),
                                     laidOut.values.at(0), bytes, cat, cp});
        std::cout << format("writeXml run %d/%d: %.3f s\n", r, runs, written.values.at(0)) << std::flush;
    }
    removeTree(outputDir);
    return values;
}

// ---- The report ------------------------------------------------------------------------------------

struct Step {
    Step(const char* name_, double limit_, const char* baselineName_)
        : name(name_), limit(limit_), baselineName(baselineName_) {}

    const char* name;
    double limit; // the target: less than this many seconds
    const char* baselineName;
    std::vector<double> seconds;
    std::vector<double> cpu;
    std::vector<double> baseline;
    double peakRssMb = 0;

    void add(const ChildReport& report) {
        seconds.push_back(report.values.at(Wall));
        cpu.push_back(report.values.at(Cpu));
        peakRssMb = std::max(peakRssMb, report.values.at(PeakRss));
    }
    double time() const { return median(seconds); }
    double ratio() const { return time() / median(baseline); }
};

void printStep(const Step& step) {
    const auto [lo, hi] = std::minmax_element(step.seconds.begin(), step.seconds.end());
    std::cout << format("  %-28s %8.3f s %8.3f s %8.3f s %8.3f s %9.1f\n", step.name, step.time(), *lo, *hi,
                        median(step.cpu), step.peakRssMb);
}

void printPart(const char* name, double seconds, const std::string& note = {}) {
    std::cout << format("    %-44s %8.3f s", name, seconds) << (note.empty() ? "" : "  " + note) << "\n";
}

std::string count(double value) { return withThousands(static_cast<std::uint64_t>(value)); }

} // namespace

int runMetadataBench(const fs::path& dataDirArgument, bool regenerate, int runs) {
    const fs::path dataDir = fs::absolute(dataDirArgument);
    const CollectionInfo info = prepareCollection(dataDir, regenerate);
    std::cout << "\n"
              << "Collection: " << withThousands(info.games) << " games in " << info.metadataFile.filename().string()
              << " (" << megabytes(info.metadataBytes) << "), " << withThousands(info.titleHits)
              << " with pictures named after the title, " << withThousands(info.shortNameHits)
              << " after the short name, " << withThousands(info.games - info.titleHits - info.shortNameHits)
              << " without; " << withThousands(info.manuals) << " with a manual\n"
              << "  " << withThousands(info.pictures) << " empty pictures in the 4 image folders and "
              << info.pictureFolders << " region subfolders\n"
              << runs << " runs of each measurement, medians compared\n\n";

    const fs::path outRoot = dataDir / "out";
    removeTree(outRoot);
    const fs::path programDir = outRoot / "program";
    fs::create_directories(programDir);
    warmSystemCaches(info);
    const std::vector<fs::path> cacheFileList = cacheFiles(programDir);

    Step build{"buildCache, no cache files", maxBuildSeconds, "find <image folders> -maxdepth 2"};
    Step load{"buildCache, cache files", maxLoadSeconds, "cat <the 4 cache files>"};
    Step parse{"parseXmlMetadata", maxParseSeconds, "cat MS-DOS.xml"};
    Step write{"writeXml", maxWriteSeconds, "cat gamelist.xml"};
    std::vector<double> copySeconds, processSeconds, loadReadSeconds, readSeconds, xmlSeconds, gamesSeconds,
        lookupSeconds, serializeSeconds, touchSeconds;
    // Per run: the step's time less the parts timed on their own in the same run.
    std::vector<double> loadRest, parseRest, writeRest;
    double buildEntries = 0, loadEntries = 0, records = 0, withPicture = 0, gameEntries = 0;
    std::uintmax_t cacheBytes = 0, gamelistBytes = 0;

    for (int r = 1; r <= runs; ++r) {
        touchSeconds.push_back(runForkedReporting(touchFreshMemory, "touching fresh memory").values.at(0));

        // Building: the first start with this collection, so no cache folder at all.
        removeTree(programDir / "cache");
        syncDisks();
        build.baseline.push_back(
            runCommands({{"find", info.imageRoot.string(), "-mindepth", "1", "-maxdepth", "2"}}, "/dev/null").seconds);
        syncDisks();
        const ChildReport built = runForkedReporting([&] { return buildCaches(programDir, info); }, "buildCache");
        build.add(built);
        buildEntries = built.values.at(CacheEntries);
        cacheBytes = 0;
        std::vector<std::string> catCaches = {"cat"};
        for (const fs::path& file : cacheFileList) {
            cacheBytes += fs::file_size(file);
            catCaches.push_back(file.string());
        }

        // Loading: every later start.
        syncDisks();
        load.baseline.push_back(runCommands({catCaches}, "/dev/null").seconds);
        const ChildReport loaded = runForkedReporting([&] { return loadCaches(programDir, info); }, "loading the caches");
        load.add(loaded);
        loadEntries = loaded.values.at(CacheEntries);

        parse.baseline.push_back(runCommands({{"cat", info.metadataFile.string()}}, "/dev/null").seconds);
        const ChildReport parsed =
            runForkedReporting([&] { return parseMetadata(programDir, info); }, "parseXmlMetadata");
        parse.add(parsed);
        records = parsed.values.at(Records);
        withPicture = parsed.values.at(WithPicture);
        lookupSeconds.push_back(parsed.values.at(LookupSeconds));

        const ChildReport floors =
            runForkedReporting([&] { return readingFloors(programDir, info); }, "reading the files alone");
        loadReadSeconds.push_back(floors.values.at(CacheReadSeconds));
        readSeconds.push_back(floors.values.at(ReadSeconds));
        xmlSeconds.push_back(floors.values.at(XmlSeconds));
        gamesSeconds.push_back(floors.values.at(GamesSeconds));
        loadRest.push_back(load.seconds.back() - loadReadSeconds.back());
        parseRest.push_back(parse.seconds.back() - readSeconds.back() - xmlSeconds.back() - gamesSeconds.back() -
                            lookupSeconds.back());

        std::cout << format("run %d/%d: build caches %.3f s, load caches %.3f s, parseXmlMetadata %.3f s\n", r, runs,
                            build.seconds.back(), load.seconds.back(), parse.seconds.back())
                  << std::flush;
    }

    // The gamelist is made once (processGame for 7,000 games takes a while) and written `runs` times.
    const ChildReport gamelists =
        runForkedReporting([&] { return writeGamelists(programDir, info, outRoot, runs); }, "the gamelist");
    processSeconds.push_back(gamelists.values.at(ProcessSeconds));
    gameEntries = gamelists.values.at(Entries);
    for (int r = 0; r < runs; ++r) {
        const auto at = [&](int value) { return gamelists.values.at(static_cast<size_t>(FirstRun + r * RunValues + value)); };
        write.seconds.push_back(at(WriteWall));
        write.cpu.push_back(at(WriteCpu));
        serializeSeconds.push_back(at(SerializeSeconds));
        writeRest.push_back(write.seconds.back() - serializeSeconds.back());
        gamelistBytes = static_cast<std::uintmax_t>(at(GamelistBytes));
        write.baseline.push_back(at(CatSeconds));
        copySeconds.push_back(at(CopySeconds));
        write.peakRssMb = std::max(write.peakRssMb, at(WritePeakRss));
    }
    removeTree(outRoot);
    syncDisks();

    // The results must be what the collection holds, or the times mean nothing.
    const double expectedPictures = static_cast<double>(info.titleHits + info.shortNameHits);
    std::vector<std::string> wrong;
    if (loadEntries != buildEntries)
        wrong.push_back("the loaded caches hold " + count(loadEntries) + " entries, the built ones " + count(buildEntries));
    if (records != static_cast<double>(info.games))
        wrong.push_back("parseXmlMetadata made " + count(records) + " records of " + withThousands(info.games) + " games");
    if (withPicture != expectedPictures)
        wrong.push_back(count(withPicture) + " records have a picture, " + count(expectedPictures) + " should");
    if (gameEntries != records)
        wrong.push_back("the gamelist holds " + count(gameEntries) + " entries for " + count(records) + " records");

    std::cout << "\n"
              << format("  %-28s %10s %10s %10s %10s %9s\n", "", "median", "min", "max", "cpu", "peak RSS");
    for (const Step* step : {&build, &load, &parse, &write}) printStep(*step);
    bool busy = false;
    for (const Step* step : {&build, &load, &parse, &write}) busy = busy || median(step->cpu) < 0.8 * step->time();
    std::cout << "  (cpu: the median processor time of the step"
              << (busy ? "; well below the wall time: the machine was busy with other work" : "")
              << ";\n   peak RSS: MB of the process by the end of the step, what it loaded before included)\n";

    std::cout << "\n  The same data read or listed by plain commands:\n";
    printPart(build.baselineName, median(build.baseline), withThousands(info.pictures) + " pictures");
    printPart(load.baselineName, median(load.baseline), megabytes(cacheBytes) + ", " + count(buildEntries) + " entries");
    printPart(parse.baselineName, median(parse.baseline), megabytes(info.metadataBytes));
    printPart(write.baselineName, median(write.baseline), megabytes(gamelistBytes));
    printPart("cp gamelist.xml (writing the same bytes)", median(copySeconds), megabytes(gamelistBytes));
    printPart("touching 64 MB of fresh memory", median(touchSeconds), "(page faults; every large buffer pays this)");

    std::cout << "\n  Parts of the work that no way of doing it can skip, timed one by one in the same runs\n"
              << "  (the rest: the step's time less these parts, run by run):\n"
              << "  loading the caches:\n";
    printPart("reading the 4 cache files (one read each)", median(loadReadSeconds));
    printPart("the rest: splitting lines, keys, paths, maps", median(loadRest));
    std::cout << "  parseXmlMetadata:\n";
    printPart("reading MS-DOS.xml (one read)", median(readSeconds));
    printPart("pugixml's parse of it, in place", median(xmlSeconds));
    printPart("finding the Game elements", median(gamesSeconds));
    printPart("picture lookups of the records", median(lookupSeconds),
              "(" + count(records) + " records, " + count(withPicture) + " found)");
    printPart("the rest: reading, copies, records", median(parseRest));
    std::cout << "  writeXml:\n";
    printPart("laying out the text (serializeGamelist)", median(serializeSeconds));
    printPart("the rest: writing the file", median(writeRest));
    std::cout << "  before writeXml, not timed by it:\n";
    printPart(("processGame for each of the " + count(gameEntries) + " games").c_str(), median(processSeconds));

    std::cout << "\nTargets:\n";
    for (const Step* step : {&parse, &build, &load, &write}) {
        const std::string what = std::string(step->name) + format(" < %g s", step->limit);
        std::cout << format("  %-36s %8.3f s  %-7s %6.1fx %s\n", what.c_str(), step->time(),
                            step->time() < step->limit ? "met" : "MISSED", step->ratio(), step->baselineName);
    }
    if (!wrong.empty()) {
        std::cout << "\nFAILED:\n";
        for (const auto& text : wrong) std::cout << "  " << text << "\n";
        std::cout << std::flush;
        return 1;
    }
    std::cout << "  correctness: " << count(records) << " records, " << count(withPicture)
              << " with the picture the collection holds for them; built and loaded caches hold the same "
              << count(buildEntries) << " entries; " << count(gameEntries) << " gamelist entries" << std::endl;
    return 0;
}

} // namespace zubbench
