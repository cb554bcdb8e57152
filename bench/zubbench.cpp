// zub-bench: how fast zub::extractZip unpacks game archives, next to unzip and to a plain cp -r of
// the same tree (the disk's write speed), and how much memory it needs; then a whole conversion of
// a generated ZubDOS collection and its DOSBox Pure and MiSTer zips next to unzip, cp -r and
// zip -r -6 (see conversionbench.h); then how fast the metadata side of a conversion runs (picture
// caches, metadata XML, gamelist, game index; see metadatabench.h); then a conversion of a
// collection of thousands of small games (see scalebench.h). Run through ./zub bench; --only picks
// one part.
//
// Every measurement writes into its own fresh folder under <data>/out on the same filesystem, the
// disks are synced before each one and the trees are deleted after it. The archives are read once
// beforehand so every contender starts with them in the page cache. Times are medians over the runs.

#include "benchdata.h"
#include "conversionbench.h"
#include "measure.h"
#include "metadatabench.h"
#include "planbench.h"
#include "report.h"
#include "scalebench.h"

#include "base/ziparchive.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace zubbench;

namespace {

// What we promise for extraction.
constexpr double maxRatioToUnzip = 0.35;
constexpr double maxRatioToCopy = 2.0;
constexpr double maxPeakMemoryMb = 64.0;

struct Options {
    int runs = 3;
    bool regenerate = false;
    std::string dataDir = ZUB_BENCH_DATA_DIR;
    std::string set = "all";
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::string only = "all";
};

// Reads every archive once so that all contenders find them in the page cache.
void warmPageCache(const std::vector<ArchiveInfo>& archives) {
    std::vector<char> buffer(1 << 20);
    for (const auto& archive : archives) {
        const int fd = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

std::string stemOf(const ArchiveInfo& archive) { return archive.path.stem().string(); }

void printRow(const char* name, const Series& series, std::uint64_t bytes, bool showRss) {
    const double med = series.median();
    const auto [lo, hi] = std::minmax_element(series.seconds.begin(), series.seconds.end());
    std::cout << format("  %-20s %8.2f s %8.2f s %8.2f s %9.0f", name, med, *lo, *hi,
                        static_cast<double>(bytes) / MiB / med);
    if (showRss) std::cout << format(" %10.1f", series.peakRssMb);
    std::cout << "\n";
}

void printTarget(const std::string& what, const std::string& value, bool met) {
    std::cout << format("  %-26s %-12s %s\n", what.c_str(), value.c_str(), met ? "met" : "MISSED");
}

// Prints the outcome of comparing our tree with unzip's; returns 0 when they are the same.
int reportComparison(const TreeComparison& cmp) {
    if (cmp.differenceCount > 0) {
        std::cout << "\nFAILED: our extracted tree differs from unzip's in " << cmp.differenceCount << " places:\n";
        for (const auto& d : cmp.differences) std::cout << "  " << d << "\n";
        std::cout << std::flush;
        return 1;
    }
    std::cout << "  correctness: our tree equals unzip's (" << withThousands(cmp.files) << " files, "
              << withThousands(cmp.folders) << " folders, " << format("%.0f", static_cast<double>(cmp.bytes) / MiB)
              << " MB compared byte for byte; "
              << (cmp.mtimeDifferences == 0 ? std::string("modification times identical")
                                            : withThousands(cmp.mtimeDifferences) + " modification times differ")
              << ")" << std::endl;
    return 0;
}

int runExtraction(const Options& options) {
    const fs::path dataDir = fs::absolute(options.dataDir);
    auto archives = prepareArchives(dataDir, options.regenerate, options.threads);
    if (options.set != "all") {
        const ArchiveKind keep = options.set == "stored" ? ArchiveKind::Stored : ArchiveKind::Deflated;
        std::erase_if(archives, [&](const ArchiveInfo& a) { return a.kind != keep; });
    }

    std::uint64_t files = 0, folders = 0, dataBytes = 0, archiveBytes = 0;
    std::uint64_t storedCount = 0, storedBytes = 0, deflatedCount = 0, deflatedFiles = 0, deflatedBytes = 0;
    for (const auto& a : archives) {
        files += a.files;
        folders += a.folders;
        dataBytes += a.dataBytes;
        archiveBytes += a.archiveBytes;
        if (a.kind == ArchiveKind::Stored) {
            ++storedCount;
            storedBytes += a.dataBytes;
        } else {
            ++deflatedCount;
            deflatedFiles += a.files;
            deflatedBytes += a.dataBytes;
        }
    }
    std::cout << "\n"
              << archives.size() << " archives (" << format("%.0f", static_cast<double>(archiveBytes) / MiB)
              << " MB on disk): " << withThousands(files) << " files in " << withThousands(folders) << " folders, "
              << format("%.0f", static_cast<double>(dataBytes) / MiB) << " MB uncompressed\n"
              << "  " << storedCount << " with large stored files of incompressible data ("
              << format("%.0f", static_cast<double>(storedBytes) / MiB) << " MB)\n"
              << "  " << deflatedCount << " with " << withThousands(deflatedFiles)
              << " small deflated files in nested folders ("
              << format("%.0f", static_cast<double>(deflatedBytes) / MiB) << " MB)\n"
              << options.runs << " runs of each measurement, medians compared\n\n";

    const fs::path outRoot = dataDir / "out";
    removeTree(outRoot);
    fs::create_directories(outRoot);
    warmPageCache(archives);
    // The memory a forked child of this program holds before it does anything; our peak includes it.
    const double forkBaselineMb = runForked([] { return 0; }, "idle child").peakRssMb;

    Series ours, unzip, copy;
    for (int r = 1; r <= options.runs; ++r) {
        const fs::path oursDir = outRoot / ("ours-" + std::to_string(r));
        const fs::path unzipDir = outRoot / ("unzip-" + std::to_string(r));
        const fs::path copyDir = outRoot / ("copy-" + std::to_string(r));
        // Only the first run keeps unzip's tree until ours is written, to compare the two; in the other
        // runs both extractions start with nothing else in <data>/out, right after a deletion and a sync.
        const bool compare = r == 1;

        std::vector<std::vector<std::string>> unzipCommands;
        for (const auto& archive : archives)
            unzipCommands.push_back({"unzip", "-q", "-o", archive.path.string(), "-d", (unzipDir / stemOf(archive)).string()});
        fs::create_directories(unzipDir); // unzip -d creates only the last level
        syncDisks();
        unzip.add(runCommands(unzipCommands));
        if (!compare) removeTree(unzipDir);

        syncDisks();
        ours.add(runForked(
            [&] {
                for (const auto& archive : archives) zub::extractZip(archive.path, oursDir / stemOf(archive));
                return 0;
            },
            "extractZip"));
        if (compare) {
            // In a child too, so listing 20,000 files never swells the memory later children start with.
            try {
                runForked([&] { return reportComparison(compareTrees(unzipDir, oursDir)); }, "comparing the trees");
            } catch (const std::exception& e) {
                std::cerr << "zub-bench: " << e.what() << "\n";
                removeTree(outRoot);
                return 1;
            }
            removeTree(unzipDir);
        }

        // The machine's write speed for the same tree; its source is our tree, just written.
        syncDisks();
        copy.add(runCommands({{"cp", "-r", oursDir.string(), copyDir.string()}}));
        removeTree(copyDir);
        removeTree(oursDir);

        std::cout << format("run %d/%d: ours %.2f s, unzip %.2f s, cp -r %.2f s\n", r, options.runs,
                            ours.seconds.back(), unzip.seconds.back(), copy.seconds.back())
                  << std::flush;
    }
    removeTree(outRoot);
    syncDisks();

    const double oursToUnzip = ours.median() / unzip.median();
    const double oursToCopy = ours.median() / copy.median();
    std::cout << "\n"
              << format("  %-20s %10s %10s %10s %9s %10s\n", "", "median", "min", "max", "MB/s", "peak RSS");
    printRow("ours (extractZip)", ours, dataBytes, true);
    printRow("unzip -q -o", unzip, dataBytes, true);
    printRow("cp -r", copy, dataBytes, true);
    std::cout << "\n"
              << format("  ours / unzip   %.2fx\n", oursToUnzip) << format("  ours / cp -r   %.2fx\n", oursToCopy)
              << format("  our peak RSS   %.1f MB (a forked idle child of this program: %.1f MB)\n", ours.peakRssMb,
                        forkBaselineMb)
              << "\nTargets:\n";
    printTarget(format("ours <= %.2fx unzip", maxRatioToUnzip), format("%.2fx", oursToUnzip),
                oursToUnzip <= maxRatioToUnzip);
    printTarget(format("ours <= %.0fx cp -r", maxRatioToCopy), format("%.2fx", oursToCopy), oursToCopy <= maxRatioToCopy);
    printTarget(format("peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", ours.peakRssMb),
                ours.peakRssMb < maxPeakMemoryMb);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"zub-bench: times zub::extractZip against unzip and cp -r on generated game archives, a whole "
                 "conversion and its zips against unzip, cp -r and zip -r -6 on a generated collection, then the "
                 "picture caches, the metadata XML, the gamelist and the game index on generated collections"};
    Options options;
    app.add_option("--runs", options.runs, "measurements of each kind; the median counts")->check(CLI::Range(1, 99));
    app.add_flag("--regenerate", options.regenerate,
                 "generate the archives and the collection anew even when complete ones exist");
    app.add_option("--data", options.dataDir, "folder for the generated data and the trees written from it")
        ->capture_default_str();
    app.add_option("--set", options.set, "which archives to extract: all, stored or deflated")
        ->check(CLI::IsMember({"all", "stored", "deflated"}))
        ->capture_default_str();
    app.add_option("--threads", options.threads, "threads generating the archives")->check(CLI::Range(1, 64));
    app.add_option("--only", options.only,
                   "measure one part: extract (archive extraction), convert (conversion and re-zips), metadata "
                   "(metadata side and game index), plan (space estimate) or scale (a collection of thousands of "
                   "small games); default: all five")
        ->check(CLI::IsMember({"extract", "convert", "metadata", "plan", "scale"}));
    CLI11_PARSE(app, argc, argv);

    try {
        const bool all = options.only == "all";
        int status = 0;
        if (all || options.only == "extract") {
            if (all) std::cout << "=== Extraction ===\n";
            status = std::max(status, runExtraction(options));
        }
        // The conversion and scale parts run the built program on generated collections.
        ConversionBenchOptions conversion;
        conversion.dataDir = options.dataDir;
        conversion.appDir = ZUB_APP_DIR;
        conversion.regenerate = options.regenerate;
        conversion.runs = options.runs;
        conversion.threads = options.threads;
        if (all || options.only == "convert") {
            if (all) std::cout << "\n=== Conversion ===\n";
            status = std::max(status, runConversionBench(conversion));
        }
        if (all || options.only == "metadata") {
            if (all) std::cout << "\n=== Metadata ===\n";
            status = std::max(status, runMetadataBench(options.dataDir, options.regenerate, options.runs));
            status = std::max(status, runIndexBench(options.dataDir, options.runs));
        }
        if (all || options.only == "plan") {
            if (all) std::cout << "\n=== Space estimate ===\n";
            status = std::max(status, zubbench::runPlanBench(options.dataDir, options.regenerate, options.runs));
        }
        if (all || options.only == "scale") {
            if (all) std::cout << "\n=== Scale ===\n";
            status = std::max(status, runScaleBench(conversion));
        }
        return status;
    } catch (const std::exception& e) {
        std::cerr << "zub-bench: " << e.what() << "\n";
        return 1;
    }
}
