// Every contender writes into its own fresh folder under <data>/convert-out on the same
// filesystem; the disks are synced before each measurement and the trees are deleted after it. The
// archives are read once beforehand so every contender starts with them in the page cache.
//
// The converter is the real zubconverter-cli, run from a copy of the program folder under <data>
// so that its game index and picture caches for the generated collection never mix with those of
// the sample collection in build/app. Its game index and caches are removed before each run: a
// run costs what a first run on a collection costs.

#include "conversionbench.h"

#include "measure.h"
#include "report.h"
#include "zubcollection.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "targets/target.h"
#include "base/logger.h"
#include "base/ziparchive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

// What we promise for a conversion.
constexpr double maxRatioToUnzip = 0.4;
constexpr double maxRatioToCopy = 2.2;
constexpr double maxRatioToZip = 0.6;
// The memory and time limits are compared with <, the ratio limits with <=, so a peak of exactly
// 100.0 MB misses while a ratio of exactly 0.6 is met.
constexpr double maxPeakMemoryMb = 100.0;
constexpr double maxIndexSeconds = 1.0;
constexpr int indexGames = 7000;

// A series whose output is measured too.
struct SizedSeries : Series {
    // Each run overwrites this, so it ends up holding the last run's size, while the times of all
    // runs are kept.
    std::uint64_t bytes = 0; // output size (zips)
};

// Reads each archive to its end in 1 MiB pieces and throws the bytes away. An archive that cannot
// be opened is passed over, as this step only prepares the measurements and judges nothing.
void warmPageCache(const std::vector<ZubGame>& games) {
    std::vector<char> buffer(1 << 20);
    for (const auto& game : games) {
        const int fd = ::open(game.archive.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Both end of file (0) and a read error (-1) end the loop.
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// Adds up file lengths, not the disk blocks they occupy, so the result does not depend on the
// filesystem's block size. A missing root throws.
std::uint64_t treeBytes(const fs::path& root) {
    std::uint64_t bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) bytes += entry.file_size();
    return bytes;
}

std::vector<fs::path> subfolders(const fs::path& root) {
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory()) folders.push_back(entry.path());
    // Directory iteration has no defined order; sorting gives both zip contenders the same folders
    // in the same order in every run.
    std::sort(folders.begin(), folders.end());
    return folders;
}

// Zips each folder with zipFolder into <into>/<folder name>.zip, in a child process.
Measurement zipOurs(const std::vector<fs::path>& folders, const fs::path& into) {
    // The output folder is made by the parent before runForked starts its clock, so it is not part
    // of the measured time.
    fs::create_directories(into);
    return runForked(
        [&] {
            // The extension is appended, not swapped: the folder "doom.pc" becomes "doom.pc.zip".
            // zipTheirs forms its names the same way, so the two output folders match name for
            // name.
            for (const auto& folder : folders) zub::zipFolder(folder, into / (folder.filename().string() + ".zip"));
            // This becomes the child's exit status. An exception from zipFolder makes runForked
            // end the child with status 1 instead, and the parent then throws.
            return 0;
        },
        "zipFolder");
}

// Starts one zip process per folder, so the measured time includes those process starts. env -C
// enters the folder first and zip packs ".", which keeps the names in the archive relative to the
// game folder. Because of that change of directory the archive path has to be absolute, which it
// is since runConversionBench makes dataDir absolute.
Measurement zipTheirs(const std::vector<fs::path>& folders, const fs::path& into) {
    fs::create_directories(into);
    std::vector<std::vector<std::string>> commands;
    for (const auto& folder : folders)
        commands.push_back({"env", "-C", folder.string(), "zip", "-q", "-r", "-6",
                            (into / (folder.filename().string() + ".zip")).string(), "."});
    return runCommands(commands);
}

// unzip -t of every archive of a folder: every zip we wrote must be valid for Info-ZIP too.
void testZips(const fs::path& folder) {
    std::vector<std::vector<std::string>> commands;
    // unzip exits with a non-zero status for a damaged archive and runCommands throws on that, so
    // a single bad zip ends the whole benchmark.
    for (const auto& entry : fs::directory_iterator(folder)) commands.push_back({"unzip", "-tqq", entry.path().string()});
    runCommands(commands, "/dev/null");
}

// compareZips adds one measurement to each side per call, so entries at the same position come
// from the same run and the same folders.
struct ZipComparison {
    SizedSeries ours, theirs;
};

// Times both on the same folders; the first run also checks our archives with unzip -t.
void compareZips(const char* label, const std::vector<fs::path>& folders, const fs::path& outRoot, bool check,
                 ZipComparison& result) {
    // The label keeps the DOSBox Pure and MiSTer output apart, and the suffix keeps the two
    // contenders apart.
    const fs::path oursDir = outRoot / (std::string(label) + "-ours");
    const fs::path theirsDir = outRoot / (std::string(label) + "-zip");
    // Writes still pending from earlier steps would otherwise compete for the disk during the
    // measurement that follows.
    syncDisks();
    result.ours.add(zipOurs(folders, oursDir));
    result.ours.bytes = treeBytes(oursDir);
    // The check runs after the clock has stopped and before the tree is removed, so it costs no
    // measured time and still finds the archives.
    if (check) testZips(oursDir);
    removeTree(oursDir);
    syncDisks();
    result.theirs.add(zipTheirs(folders, theirsDir));
    result.theirs.bytes = treeBytes(theirsDir);
    removeTree(theirsDir);
}

void printRow(const std::string& name, const Series& series, bool showRss, const std::string& extra = {}) {
    // Both iterators are dereferenced below, so a series needs at least one measurement before it
    // can be printed.
    const auto [lo, hi] = std::minmax_element(series.seconds.begin(), series.seconds.end());
    std::cout << format("  %-36s %8.2f s %8.2f s %8.2f s", name.c_str(), series.median(), *lo, *hi);
    // The blank stands in for the memory column at the same width: one space, nine characters of
    // number and three for " MB" make 13, so whatever follows stays in its column.
    std::cout << (showRss ? format(" %9.1f MB", series.peakRssMb) : std::string(13, ' '));
    std::cout << extra << "\n";
}

// Only prints the verdict. A missed target changes neither benchmark's return value.
void printTarget(const std::string& what, const std::string& value, bool met) {
    std::cout << format("  %-40s %-14s %s\n", what.c_str(), value.c_str(), met ? "met" : "MISSED");
}

// A stream without a buffer discards whatever is written to it. Members are initialised in
// declaration order, so nowhere has to stay above logger, which is constructed from it.
struct QuietLogger {
    std::ostream nowhere{nullptr};
    zub::Logger logger{nowhere};
};

} // namespace

int runConversionBench(const ConversionBenchOptions& options) {
    // Some commands run in another working directory (zip through env -C, the MiSTer run in
    // outRoot), where a relative data path would point somewhere else.
    const fs::path dataDir = fs::absolute(options.dataDir);
    const ZubCollectionInfo info = prepareZubCollection(dataDir, options.regenerate, options.threads);
    std::cout << "\n"
              << info.games.size() << " games (" << format("%.0f", static_cast<double>(info.archiveBytes) / MiB)
              << " MB of archives): " << withThousands(info.files) << " files, "
              << format("%.0f", static_cast<double>(info.dataBytes) / MiB) << " MB uncompressed\n"
              << "  " << info.movieGames << " with large stored movie files, " << info.cdGames
              << " with a CD image (cue sheet and 24-40 MB track), " << info.smallFileGames
              << " of 150-300 small deflated files\n"
              << options.runs << " runs of each measurement, medians compared\n\n";

    const fs::path app = privateProgramFolder(dataDir, options.appDir, "app");
    const fs::path cli = app / "zubconverter-cli";
    const fs::path outRoot = dataDir / "convert-out";
    // Clears what an interrupted earlier benchmark may have left behind; a missing folder is no
    // error here.
    removeTree(outRoot);
    fs::create_directories(outRoot);
    warmPageCache(info.games);

    Series ours, unzip, copy, mister;
    ZipComparison pure, misterZips;
    std::uint64_t treeSize = 0;
    for (int r = 1; r <= options.runs; ++r) {
        // The counts, the archive tests and the tree size are done in the first run only, as later
        // runs repeat the same conversion.
        const bool check = r == 1;
        const fs::path unzipDir = outRoot / "unzip";
        const fs::path oursDir = outRoot / "batocera";
        const fs::path copyDir = outRoot / "copy";
        const fs::path misterDir = outRoot / "mister";

        // One unzip process per archive, all unpacking into the same folder. With -o a file that
        // already exists is overwritten; without it unzip would stop and ask.
        std::vector<std::vector<std::string>> unzipCommands;
        for (const auto& game : info.games)
            unzipCommands.push_back({"unzip", "-q", "-o", game.archive.string(), "-d", unzipDir.string()});
        fs::create_directories(unzipDir);
        syncDisks();
        unzip.add(runCommands(unzipCommands));
        removeTree(unzipDir);

        // Has to come before the disks are synced and the clock starts, so that deleting the old
        // index and caches is not charged to the converter.
        forgetCollection(app);
        fs::create_directories(oursDir);
        syncDisks();
        ours.add(runCommands({{cli.string(), "convert", "--collection", info.collectionDir.string(), "--output",
                               oursDir.string(), "--target", "batocera", "--all"}},
                             outRoot / "batocera.log"));
        std::vector<fs::path> gameFolders = subfolders(oursDir);
        // Only folders ending in ".pc" count as games; other folders in the output are left out of
        // both the count and the zips.
        std::erase_if(gameFolders, [](const fs::path& p) { return p.extension() != ".pc"; });
        // Guards against a conversion that looks fast because it skipped games. Both numbers must
        // agree exactly, or the benchmark stops.
        if (check && gameFolders.size() != info.games.size())
            throw std::runtime_error("the Batocera run wrote " + std::to_string(gameFolders.size()) +
                                     " game folders for " + std::to_string(info.games.size()) + " games");

        syncDisks();
        // copyDir must not exist yet: cp -r into an existing folder would put the tree one level
        // deeper. That is why it is removed after each run and never created beforehand.
        copy.add(runCommands({{"cp", "-r", oursDir.string(), copyDir.string()}}));
        removeTree(copyDir);
        if (check) treeSize = treeBytes(oursDir);

        // The DOSBox Pure zip is the Batocera game folder zipped as it is.
        compareZips("pure", gameFolders, outRoot, check, pure);
        // The converted tree is the source for cp -r as well as for both zip contenders, so it can
        // go only now.
        removeTree(oursDir);

        // The MiSTer zip holds the game folder once its images have moved out; --pre-extract leaves
        // those folders unzipped, in the TDL tree beside its two folders of its own: "(MANUALL" and
        // "(UTILITI".
        forgetCollection(app);
        // From here the steps mirror the Batocera run: fresh index and caches, empty output
        // folder, synced disks, one timed command, then the game count and the zips.
        fs::create_directories(misterDir);
        syncDisks();
        mister.add(runCommands({{cli.string(), "convert", "--collection", info.collectionDir.string(), "--output",
                                 misterDir.string(), "--target", "mister", "--pre-extract", "--all"}},
                               outRoot / "mister.log", outRoot)); // its launcher index writes name_mapping.txt here
        std::vector<fs::path> misterFolders = subfolders(misterDir / "TDL_VHD" / "games");
        std::erase_if(misterFolders, [](const fs::path& p) { return p.filename().string().starts_with("("); });
        if (check && misterFolders.size() != info.games.size())
            throw std::runtime_error("the MiSTer run left " + std::to_string(misterFolders.size()) +
                                     " game folders for " + std::to_string(info.games.size()) + " games");
        compareZips("mister", misterFolders, outRoot, check, misterZips);
        removeTree(misterDir);

        // Each back() is the measurement this run has just added, so the line shows single times,
        // not medians.
        std::cout << format("run %d/%d: batocera %.2f s, unzip %.2f s, cp -r %.2f s; DOSBox Pure zips %.2f s, "
                            "zip -r -6 %.2f s; MiSTer zips %.2f s, zip -r -6 %.2f s\n",
                            r, options.runs, ours.seconds.back(), unzip.seconds.back(), copy.seconds.back(),
                            pure.ours.seconds.back(), pure.theirs.seconds.back(), misterZips.ours.seconds.back(),
                            misterZips.theirs.seconds.back())
                  << std::flush;
    }
    removeTree(outRoot);
    syncDisks();

    // These are ratios of medians, not medians of per-run ratios. A conversion median of 4 s
    // against 10 s for unzip gives 0.4, which still meets the limit.
    const double toUnzip = ours.median() / unzip.median();
    const double toCopy = ours.median() / copy.median();
    const double pureRatio = pure.ours.median() / pure.theirs.median();
    const double misterRatio = misterZips.ours.median() / misterZips.theirs.median();
    const auto size = [](const SizedSeries& s) { return format("   %8.1f MB", static_cast<double>(s.bytes) / MiB); };
    std::cout << "\n"
              << format("  %-36s %10s %10s %10s %12s %11s\n", "", "median", "min", "max", "peak RSS", "output");
    printRow("Batocera conversion (zubconverter-cli)", ours, true,
             format("   %8.1f MB", static_cast<double>(treeSize) / MiB));
    printRow("unzip -q -o of the same archives", unzip, true);
    printRow("cp -r of the finished tree", copy, true);
    printRow("DOSBox Pure zips (zipFolder)", pure.ours, true, size(pure.ours));
    printRow("zip -r -6 of the same folders", pure.theirs, true, size(pure.theirs));
    printRow("MiSTer conversion, --pre-extract", mister, true);
    printRow("MiSTer zips (zipFolder)", misterZips.ours, true, size(misterZips.ours));
    printRow("zip -r -6 of the same folders", misterZips.theirs, true, size(misterZips.theirs));
    // Reaching this line proves the claim for the first run's archives, since testZips would have
    // thrown otherwise.
    std::cout << "  (DOSBox Pure and MiSTer zips: every archive passed unzip -t)\n\nTargets:\n";
    // The verdict uses the unrounded ratio while the text shows two decimals: 0.404 prints as
    // "0.40x" and is still MISSED.
    printTarget(format("conversion <= %.1fx unzip", maxRatioToUnzip), format("%.2fx", toUnzip),
                toUnzip <= maxRatioToUnzip);
    printTarget(format("conversion <= %.1fx cp -r", maxRatioToCopy), format("%.2fx", toCopy), toCopy <= maxRatioToCopy);
    printTarget(format("conversion peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", ours.peakRssMb),
                ours.peakRssMb < maxPeakMemoryMb);
    printTarget(format("DOSBox Pure zips <= %.1fx zip -r -6", maxRatioToZip), format("%.2fx", pureRatio),
                pureRatio <= maxRatioToZip);
    // Shows our size relative to zip's: 98 bytes against 100 gives 0.98 - 1, printed as "-2.00%".
    // Equal sizes meet the target.
    printTarget("DOSBox Pure zips no larger than zip's",
                format("%+.2f%%", 100.0 * (static_cast<double>(pure.ours.bytes) / static_cast<double>(pure.theirs.bytes) - 1)),
                pure.ours.bytes <= pure.theirs.bytes);
    printTarget(format("MiSTer zips <= %.1fx zip -r -6", maxRatioToZip), format("%.2fx", misterRatio),
                misterRatio <= maxRatioToZip);
    printTarget("MiSTer zips no larger than zip's",
                format("%+.2f%%", 100.0 * (static_cast<double>(misterZips.ours.bytes) /
                                               static_cast<double>(misterZips.theirs.bytes) - 1)),
                misterZips.ours.bytes <= misterZips.theirs.bytes);
    // One memory target covers both kinds of zips, so the larger of the two peaks decides.
    const double zipPeak = std::max(pure.ours.peakRssMb, misterZips.ours.peakRssMb);
    printTarget(format("zipping peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", zipPeak),
                zipPeak < maxPeakMemoryMb);
    printTarget(format("MiSTer conversion peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", mister.peakRssMb),
                mister.peakRssMb < maxPeakMemoryMb);
    // Wrong game counts, failing commands and bad archives have left through exceptions by now, so
    // only missed targets can remain.
    return 0;
}

int runIndexBench(const fs::path& dataDirArgument, int runs) {
    const fs::path dataDir = fs::absolute(dataDirArgument);
    const fs::path collection = prepareIndexCollection(dataDir, indexGames);
    const fs::path programDir = dataDir / "index-app";
    std::vector<double> seconds;
    double peak = 0;
    double entries = 0;
    for (int r = 0; r < runs; ++r) {
        // An index saved by the previous run would be loaded instead of built, so the whole
        // program folder goes before each run.
        removeTree(programDir);
        // A fresh child per run keeps one run's memory out of the next one's peak. The time and
        // the entry count come back through runForkedReporting's pipe.
        const ChildReport report = runForkedReporting(
            [&] {
                QuietLogger quiet;
                const auto version = zub::validCollectionPath(collection);
                if (!version) throw std::runtime_error(collection.string() + " is not taken for a collection");
                // The clock starts inside the child and after the path check, so neither the fork
                // nor validCollectionPath is part of the result.
                const auto start = std::chrono::steady_clock::now();
                const zub::GameIndex index = zub::loadGameIndex(collection, programDir, *version, quiet.logger);
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                // The pipe carries doubles only; a count such as 7000 is represented exactly, so
                // the cast back to int below loses nothing.
                return std::vector<double>{took, static_cast<double>(index.size())};
            },
            "building the game index");
        seconds.push_back(report.values.at(0));
        // Keeps the count of the latest run, which is the one compared after the loop.
        entries = report.values.at(1);
        peak = std::max(peak, report.peakRssMb);
    }
    removeTree(programDir);
    const double took = median(seconds);
    std::cout << "\nGame index of " << indexGames << " configuration folders (launch batch file and "
              << "dosbox.conf each), no index file yet:\n"
              << format("  %-36s %8.3f s (median of %d), peak RSS %.1f MB\n", "loadGameIndex", took, runs, peak);
    printTarget(format("index build < %.0f s", maxIndexSeconds), format("%.3f s", took), took < maxIndexSeconds);
    // Unlike a missed time limit, a wrong number of games makes the function return 1.
    if (static_cast<int>(entries) != indexGames) {
        std::cout << "\nFAILED: the index holds " << entries << " games, not " << indexGames << "\n" << std::flush;
        return 1;
    }
    return 0;
}

} // namespace zubbench
