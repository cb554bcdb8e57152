#pragma once

// The whole conversion on a generated ZubDOS collection (see zubcollection.h): a Batocera run of
// zubconverter-cli next to unzip of the same archives and cp -r of the finished tree, the DOSBox
// Pure and MiSTer zips next to zip -r -6 of the same folders, and the game index of 7,000 games.

#include <filesystem>

namespace zubbench {

struct ConversionBenchOptions {
    std::filesystem::path dataDir;
    std::filesystem::path appDir; // the program folder the build lays out (holds zubconverter-cli)
    bool regenerate = false;
    int runs = 3;
    unsigned threads = 1; // generating the collection
};

// Prints the figures and a met/MISSED line per target; returns 1 when a result was wrong.
int runConversionBench(const ConversionBenchOptions& options);

// Times the game index build of 7,000 games; returns 1 when the index is wrong.
int runIndexBench(const std::filesystem::path& dataDir, int runs);

} // namespace zubbench
