#pragma once

// Timing child processes, and checking that two extracted trees are the same.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zubbench {

struct Measurement {
    double seconds = 0;        // wall time from starting the first child to reaping the last
    double peakRssMb = 0;      // largest peak resident set of the children, in MiB
};

// Runs work in a forked child process and waits for it. work returns the child's exit status;
// an exception escaping it is printed and counts as status 1. Throws std::runtime_error when the
// child fails, so a broken run is never reported as a time.
Measurement runForked(const std::function<int()>& work, const std::string& what);

// Runs work in a forked child process that times the part it cares about itself: work returns
// numbers (its own timings, counts to check), which come back through a pipe. Failures are
// handled as in runForked.
struct ChildReport {
    std::vector<double> values; // what work returned
    double peakRssMb = 0;       // peak resident set of the child, in MiB
};
ChildReport runForkedReporting(const std::function<std::vector<double>()>& work, const std::string& what);

// Runs each command (no shell) one after the other, waiting for each. Throws std::runtime_error
// naming the command when one cannot start or does not exit with status 0. With standardOutput
// given, the commands write their standard output into that file ("/dev/null" discards it); with
// workingDir given, they run in that folder.
Measurement runCommands(const std::vector<std::vector<std::string>>& commands,
                        const std::filesystem::path& standardOutput = {}, const std::filesystem::path& workingDir = {});

// Flushes dirty pages to disk so one measurement's write-back does not slow the next.
void syncDisks();

// Removes a tree if present.
void removeTree(const std::filesystem::path& tree);

double median(std::vector<double> values);

// The times of one kind of measurement, with the largest peak memory among them.
struct Series {
    std::vector<double> seconds;
    double peakRssMb = 0;

    void add(const Measurement& m) {
        seconds.push_back(m.seconds);
        if (m.peakRssMb > peakRssMb) peakRssMb = m.peakRssMb;
    }
    double median() const { return zubbench::median(seconds); }
    bool empty() const { return seconds.empty(); }
};

// A copy of the program folder as <dataDir>/<name>, without the window and without what a run
// writes there, so that the game index and picture caches of a generated collection never mix with
// those of the sample collection. Throws std::runtime_error when the build has no zubconverter-cli.
std::filesystem::path privateProgramFolder(const std::filesystem::path& dataDir, const std::filesystem::path& appDir,
                                           const std::string& name);
// Removes the game index and the picture caches of such a copy, so that the next run costs what a
// first run costs.
void forgetCollection(const std::filesystem::path& app);

struct TreeComparison {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t bytes = 0;
    std::uint64_t mtimeDifferences = 0; // files present in both whose modification times differ
    std::vector<std::string> differences; // first few differences in names, types, sizes or bytes
    std::uint64_t differenceCount = 0;
};

// Compares two trees: the same relative names with the same types, and files with the same bytes.
TreeComparison compareTrees(const std::filesystem::path& expected, const std::filesystem::path& actual);

// Runs job(i) for every i below count on `threads` threads. `print` writes one line to standard
// output without mixing it with the other threads' lines. After a job throws, its message is
// printed, no further job starts, and this throws std::runtime_error(failure) once all threads end.
using PrintLine = std::function<void(const std::string&)>;
void runJobs(size_t count, unsigned threads, const std::function<void(size_t i, const PrintLine& print)>& job,
             const std::string& failure);

} // namespace zubbench
