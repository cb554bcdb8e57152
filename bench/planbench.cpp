/*
 * Times the planning of a conversion over a generated collection and checks the numbers of the
 * plan against what the generator wrote. The collection is built once and reused while its marker
 * file exists; one request naming all its games is then planned again and again. Both the
 * generator and the check derive file sizes from the same constants, so a change to one has to be
 * made in the other.
 */
#include "planbench.h"

#include "report.h"

#include "collections/collection.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "converters/plan.h"
#include "base/ziparchive.h"
#include "collectionwriter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

constexpr int games = 7000;
constexpr int filesPerGame = 40;
constexpr double targetSeconds = 5.0;

std::string shortName(int i) { return "game" + std::to_string(i); }
std::string title(int i) { return "Generated Game " + std::to_string(i) + " (1990)"; }

// Starts from an empty folder, so nothing of a half-built collection survives. File f of each
// archive holds 100 + f bytes, a rule the check in runPlanBench repeats.
void generate(const fs::path& collection) {
    fs::remove_all(collection);
    const fs::path gamesDir = zub::getCollectionGamesDir(collection, zub::ZUBDOS);
    const fs::path confDir = zub::getCollectionGamesConfDir(collection, zub::ZUBDOS);
    fs::create_directories(collection / "xml" / "all");
    fs::create_directories(collection / "Images");
    zubcollection::writeMetadataXml(collection, {}, zub::ZUBDOS, {"<?xml version=\"1.0\"?>", "LaunchBox", "\n"});
    std::cout << "  generating " << games << " archives in " << gamesDir.string() << "\n";
    for (int i = 0; i < games; ++i) {
        zubcollection::writeFile(confDir / shortName(i) / (title(i) + ".bat"), "@echo off\r\n");
        zub::ZipWriter zip(gamesDir / (title(i) + ".zip"));
        for (int f = 0; f < filesPerGame; ++f)
            zip.addData(shortName(i) + "/FILE" + std::to_string(f) + ".DAT", std::string(100 + f, 'x'), false);
        zip.close();
    }
    // Written last, so an interrupted generation leaves no marker and the next start builds the
    // collection again.
    std::ofstream(collection / ".complete") << games << "\n";
}

} // namespace

int runPlanBench(const fs::path& dataDir, bool regenerate, int runs) {
    const fs::path collection = dataDir / "plan-collection";
    if (regenerate || !fs::exists(collection / ".complete")) generate(collection);
    const fs::path output = dataDir / "plan-output";
    fs::create_directories(output);

    zub::ConversionRequest request;
    request.scriptDir = dataDir;
    request.collectionVersion = zub::ZUBDOS;
    request.collectionDir = collection;
    request.outputDir = output;
    request.target = zub::Target::batocera;
    for (int i = 0; i < games; ++i) request.games.emplace_back(shortName(i));

    std::vector<double> wall, cpu;
    std::uint64_t unpacked = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        // The plan is the only work between the clock readings; the request is built once outside
        // the loop.
        const zub::ConversionPlan plan = zub::planConversion(request);
        cpu.push_back(static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC);
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        unpacked = plan.unpackedBytes;
        if (plan.present != games || plan.failing != 0) {
            std::cout << "FAILED: the plan found " << plan.present << " of " << games << " archives\n";
            return 1;
        }
    }
    // Per game 40 * 100 + (0 + 1 + ... + 39) = 4,780 bytes, times 7,000 games makes 33,460,000.
    std::uint64_t expected = 0;
    for (int f = 0; f < filesPerGame; ++f) expected += 100 + f;
    expected *= games;
    // With zero runs unpacked is still 0, so this returns before the medians would index empty
    // vectors.
    if (unpacked != expected) {
        std::cout << "FAILED: the plan counts " << unpacked << " unpacked bytes, the archives hold " << expected << "\n";
        return 1;
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    // For an even number of runs this is the upper of the two middle times: the third smallest of
    // four.
    const double median = wall[wall.size() / 2];
    std::cout << format("  plan of %s archives: %.2f s (processor %.2f s), target %.1f s: %s\n",
                        withThousands(games).c_str(), median, cpu[cpu.size() / 2], targetSeconds,
                        median < targetSeconds ? "met" : "MISSED");
    return 0;
}

} // namespace zubbench
