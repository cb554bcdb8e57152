// GCC 12 takes the digit grouping of withThousands (report.h), inlined into this file, for a copy
// of overlapping bytes: a false alarm that -Werror would turn into a failed build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

#include "scalebench.h"

#include "measure.h"
#include "report.h"
#include "smallcollection.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

// What we promise for a collection of thousands of small games.
constexpr double maxRatioToCopy = 1.5;
// Applies to converting again into a folder that already holds every game.
constexpr double maxRerunSeconds = 1.0;
// Checked for the default run and, where the program has the option, for --jobs 1 as well.
constexpr double maxPeakMemoryMb = 100.0;
// That is 0.02 per game: 3,000 traced games may make 60 such calls in all.
constexpr double maxFsyncsPerGame = 1.0 / 50;

// System calls per game of a Batocera conversion of this collection, measured on the converter of
// December 2026 before the work on large collections; each may now be at most half of it.
constexpr double baselineOpenatPerGame = 34;
// Halved for the target, as the other two baselines are: 66 allows at most 33 calls per game.
constexpr double baselineNewfstatatPerGame = 66;
constexpr double baselineGetdentsPerGame = 12;

// The games converted under strace: the first ones of the collection. Tracing every system call
// slows the program down several times over, and a few thousand games give steady figures per game
// (the whole collection's came out 3 % lower: the game index, built for every game, weighs less).
constexpr size_t tracedGames = 3000;

using Clock = std::chrono::system_clock;

// Reads every regular file of the collection to its end and drops the data, so that the first
// timed run does not pay for disk reads the later ones are spared. A file that cannot be opened is
// skipped, since this only prepares the measurement.
void warmPageCache(const fs::path& collection) {
    std::vector<char> buffer(1 << 20);
    for (const auto& entry : fs::recursive_directory_iterator(collection)) {
        if (!entry.is_regular_file()) continue;
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
}

// Removes the trees, their top folders on several threads at once: where every freed block is
// discarded on the spot, deleting some hundred thousand files one after the other takes minutes.
void removeTrees(const std::vector<fs::path>& trees) {
    // The direct children of each tree are the units of work. They are collected before any
    // deletion starts, so no folder is being listed while its entries disappear. Trees that do not
    // exist add nothing.
    std::vector<fs::path> parts;
    for (const fs::path& tree : trees)
        if (fs::is_directory(tree))
            for (const auto& entry : fs::directory_iterator(tree)) parts.push_back(entry.path());
    runJobs(parts.size(), 8, [&](size_t i, const PrintLine&) { removeTree(parts[i]); }, "removing the output trees failed");
    // The jobs removed only the children; this takes the emptied top folders themselves.
    for (const fs::path& tree : trees) removeTree(tree);
}

// Tries the folders of PATH in their order and returns the first match that may be executed, or
// nothing when PATH is unset or no folder has the program.
std::optional<fs::path> findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        const fs::path candidate = fs::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// A file that cannot be opened reads as an empty string. Callers notice through what they look
// for: checkResult, for one, then throws because there is no result line.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments of one conversion, as a list rather than a shell line. By default it takes the
// whole collection; the run under strace passes --selection in place of --all.
std::vector<std::string> convertCommand(const fs::path& cli, const fs::path& collection, const fs::path& output,
                                        const std::vector<std::string>& extra = {"--all"}) {
    std::vector<std::string> command = {cli.string(), "convert",  "--collection", collection.string(),
                                        "--output",   output.string(), "--target", "batocera"};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

// What a finished Batocera output folder holds, counted in a child so that listing some hundred
// thousand files never swells the memory later children start with: game folders, gamelist
// entries, gamelist entries with a picture, pictures, and the bytes of the whole tree.
struct OutputCounts {
    // The counts cross from the child to the parent as doubles, which hold whole numbers exactly
    // up to 2^53.
    std::uint64_t gameFolders = 0, gamelistGames = 0, gamelistImages = 0, pictures = 0, bytes = 0;
};

// The child returns its five counts in a fixed order and the parent reads them back by position,
// so a new count needs a change in both lists and in the size check between them.
OutputCounts countOutput(const fs::path& output) {
    const ChildReport report = runForkedReporting(
        [&] {
            OutputCounts counts;
            for (const auto& entry : fs::directory_iterator(output))
                if (entry.is_directory() && entry.path().extension() == ".pc") ++counts.gameFolders;
            const fs::path pictures = output / "downloaded_images";
            // Without this test a missing picture folder would throw; it counts as zero pictures,
            // which is right for a collection without covers.
            if (fs::is_directory(pictures))
                for (const auto& entry : fs::directory_iterator(pictures))
                    if (entry.is_regular_file()) ++counts.pictures;
            pugi::xml_document gamelist;
            const pugi::xml_parse_result parsed = gamelist.load_file((output / "gamelist.xml").c_str());
            if (!parsed) throw std::runtime_error("cannot read " + (output / "gamelist.xml").string());
            for (const pugi::xml_node game : gamelist.child("gameList").children("game")) {
                ++counts.gamelistGames;
                const std::string image = game.child("image").text().as_string();
                if (!image.empty()) {
                    ++counts.gamelistImages;
                    // Image paths are resolved against the output folder. Counting alone would not
                    // notice an entry that names a file which does not exist.
                    if (!fs::is_regular_file(output / image))
                        throw std::runtime_error("the gamelist names the missing picture " + image);
                }
            }
            for (const auto& entry : fs::recursive_directory_iterator(output))
                if (entry.is_regular_file()) counts.bytes += entry.file_size();
            return std::vector<double>{static_cast<double>(counts.gameFolders), static_cast<double>(counts.gamelistGames),
                                       static_cast<double>(counts.gamelistImages), static_cast<double>(counts.pictures),
                                       static_cast<double>(counts.bytes)};
        },
        "counting the output of " + output.string());
    const auto& v = report.values;
    // Guards the indexing below against a child that reported fewer values.
    if (v.size() != 5) throw std::runtime_error("counting the output of " + output.string() + " failed");
    return {static_cast<std::uint64_t>(v[0]), static_cast<std::uint64_t>(v[1]), static_cast<std::uint64_t>(v[2]),
            static_cast<std::uint64_t>(v[3]), static_cast<std::uint64_t>(v[4])};
}

// Throws unless the output holds every game of the collection, and a picture for each game with a cover.
void checkOutput(const OutputCounts& counts, const SmallCollectionInfo& info, const std::string& run) {
    // Only the first mismatch found is reported, in the order folders, gamelist entries, pictures.
    // Pictures must match the number of covers twice, as files and as gamelist entries, so neither
    // a stray file nor an entry without its picture goes unnoticed.
    const std::uint64_t games = info.games.size();
    std::string problem;
    if (counts.gameFolders != games)
        problem = std::to_string(counts.gameFolders) + " game folders";
    else if (counts.gamelistGames != games)
        problem = "a gamelist of " + std::to_string(counts.gamelistGames) + " games";
    else if (counts.gamelistImages != info.covers || counts.pictures != info.covers)
        problem = std::to_string(counts.pictures) + " pictures (" + std::to_string(counts.gamelistImages) +
                  " in the gamelist)";
    if (!problem.empty())
        throw std::runtime_error(run + " wrote " + problem + " for " + std::to_string(games) + " games with " +
                                 std::to_string(info.covers) + " covers");
}

// Throws unless the result line of a run's log counts the games converted and skipped as expected.
void checkResult(const std::string& log, size_t converted, size_t skipped, const std::string& run) {
    // Matches "Result: 1 game converted, 0 skipped" as well as the plural. Being static, the
    // expression is compiled only once.
    static const std::regex result(R"(Result: (\d+) games? converted, (\d+) skipped)");
    std::smatch found;
    if (!std::regex_search(log, found, result)) throw std::runtime_error(run + " printed no result line");
    if (std::stoull(found[1]) != converted || std::stoull(found[2]) != skipped)
        throw std::runtime_error(run + " did not convert " + std::to_string(converted) + " games and skip " +
                                 std::to_string(skipped) + ": " + found.str());
}

// The calls column of strace -c's summary, by system call name.
std::map<std::string, std::uint64_t> parseStraceSummary(const std::string& text) {
    // A row has five words, or six when some calls failed: "12.50 0.001 3 400 openat" and "12.50
    // 0.001 3 400 20 openat" both have the calls in the fourth word and the name in the last.
    std::map<std::string, std::uint64_t> calls;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;) words.push_back(word);
        // "% time seconds usecs/call calls [errors] syscall"; the header and the rules are skipped.
        if (words.size() < 5 || words[0] == "%" || words[0].starts_with("-")) continue;
        // The closing sum would otherwise be stored as a system call named "total".
        if (words.back() == "total") break;
        calls[words.back()] += std::stoull(words[3]);
    }
    return calls;
}

// System calls that do the same kind of work, judged by their sum, so that a program using open
// instead of openat is held to the same limit.
struct SyscallFamily {
    const char* label;
    // The first name is printed even when its count is zero; the others appear only when they were
    // called.
    std::vector<const char*> names;
    // The limit itself still meets the target.
    double maxPerGame;
};

std::string perGame(double value) { return format("%.3f", value); }

// The series needs at least one time, because the smallest and largest are dereferenced. Without
// the memory figure 13 spaces take its place, the width of " %9.1f MB", so that whatever follows
// stays in its column.
void printRow(const std::string& name, const Series& series, bool showRss, const std::string& extra = {}) {
    const auto [lo, hi] = std::minmax_element(series.seconds.begin(), series.seconds.end());
    std::cout << format("  %-40s %8.2f s %8.2f s %8.2f s", name.c_str(), series.median(), *lo, *hi);
    std::cout << (showRss ? format(" %9.1f MB", series.peakRssMb) : std::string(13, ' '));
    std::cout << extra << "\n";
}

// Only prints the verdict; a missed target does not change the exit status.
void printTarget(const std::string& what, const std::string& value, bool met) {
    std::cout << format("  %-46s %-14s %s\n", what.c_str(), value.c_str(), met ? "met" : "MISSED");
}

// Compares the trees of two runs byte for byte, in a child. A file's modification time may differ
// only where neither run set one, that is where each tree's time falls within its own run; a time
// taken from the game's archive must be the same in both. Prints what differs; returns the count.
std::uint64_t compareRuns(const fs::path& expected, Clock::time_point expectedStart, const fs::path& actual,
                          Clock::time_point actualStart) {
    // Whole seconds, to compare with st_mtime. Cutting off the fraction moves the start earlier,
    // so a file stamped 100 by a run that began at 100.7 still counts as written during it.
    const auto seconds = [](Clock::time_point t) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    };
    const long long expectedFrom = seconds(expectedStart), actualFrom = seconds(actualStart);
    const ChildReport report = runForkedReporting(
        [&] {
            const TreeComparison cmp = compareTrees(expected, actual);
            std::uint64_t differences = cmp.differenceCount;
            std::vector<std::string> shown = cmp.differences;
            std::uint64_t keptTimes = 0;
            // The second walk, with two lstat calls per file, is needed only when the comparison
            // saw times that differ.
            if (cmp.mtimeDifferences > 0) {
                for (const auto& entry : fs::recursive_directory_iterator(expected)) {
                    // lstat does not follow links, so only real files present in both trees are
                    // compared here; entries missing from the other tree, folders and links are
                    // passed over.
                    struct stat a {}, b {};
                    const fs::path relative = entry.path().lexically_relative(expected);
                    if (::lstat(entry.path().c_str(), &a) != 0 || !S_ISREG(a.st_mode) ||
                        ::lstat((actual / relative).c_str(), &b) != 0 || !S_ISREG(b.st_mode) ||
                        a.st_mtime == b.st_mtime)
                        continue;
                    // With runs started at 1000 and 1060, times of 1005 and 1071 are both of their
                    // own run and are tolerated. Times of 1005 and 500 are not: one run kept a
                    // time that the other did not.
                    if (a.st_mtime >= expectedFrom && b.st_mtime >= actualFrom) {
                        ++keptTimes;
                        continue;
                    }
                    ++differences;
                    // Limits the printed list, not the count: every difference still adds to the
                    // returned number.
                    if (shown.size() < 10) shown.push_back("different modification time: " + relative.generic_string());
                }
            }
            if (differences > 0) {
                std::cout << "\nFAILED: the tree of --jobs 1 differs from the default's in " << differences
                          << " places:\n";
                for (const auto& d : shown) std::cout << "  " << d << "\n";
            } else {
                std::cout << "  the trees of --jobs 1 and of the default are the same (" << withThousands(cmp.files)
                          << " files, " << withThousands(cmp.folders) << " folders, "
                          << format("%.0f", static_cast<double>(cmp.bytes) / MiB) << " MB compared byte for byte; "
                          << (keptTimes == 0 ? std::string("modification times identical")
                                             : withThousands(keptTimes) +
                                                   " modification times differ, all of files given the time they were "
                                                   "written")
                          << ")\n";
            }
            // The child writes to its own copy of the stream's buffer, which has to be emptied
            // before the child ends.
            std::cout << std::flush;
            return std::vector<double>{static_cast<double>(differences)};
        },
        "comparing the trees of --jobs 1 and of the default");
    // at() throws if the child returned no value, so a failed comparison cannot pass for equal
    // trees.
    return static_cast<std::uint64_t>(report.values.at(0));
}

} // namespace

// Prepares the collection, then repeats a round of first conversion, the same with one worker,
// plain copy and rerun; afterwards traces one more conversion and prints the medians and targets.
// Returns 1 when the tree of --jobs 1 differs from the default's. Output that fails its checks
// throws instead, and missed targets are only reported.
int runScaleBench(const ScaleBenchOptions& options) {
    const fs::path dataDir = fs::absolute(options.dataDir);
    const SmallCollectionInfo info = prepareSmallCollection(dataDir, options.regenerate, options.threads);
    const size_t games = info.games.size();
    std::cout << "\n"
              << withThousands(games) << " small games (" << format("%.0f", static_cast<double>(info.archiveBytes) / MiB)
              << " MB of archives): " << withThousands(info.files) << " files, "
              << format("%.0f", static_cast<double>(info.dataBytes) / MiB) << " MB uncompressed, "
              << withThousands(info.covers) << " front covers\n";
    if (info.generationSeconds)
        std::cout << format("  generated in %.0f s on %u threads\n", *info.generationSeconds, options.threads);
    std::cout << options.runs << " runs of each measurement, medians compared\n\n";

    const fs::path app = privateProgramFolder(dataDir, options.appDir, "scale-app");
    const fs::path cli = app / "zubconverter-cli";
    const fs::path outRoot = dataDir / "scale-out";
    // Clears what a run that ended early may have left. The copy in particular needs a target that
    // does not exist yet.
    removeTrees({outRoot});
    fs::create_directories(outRoot);
    // Done after the clean-up and before the first measurement, so that all rounds start with the
    // archives already read.
    warmPageCache(info.collectionDir);

    // Whether the program takes --jobs: its help lists the option.
    runCommands({{cli.string(), "convert", "--help"}}, outRoot / "help.txt");
    // Without the option the single-worker runs, their comparison and their targets are left out.
    const bool hasJobs = readText(outRoot / "help.txt").find("--jobs") != std::string::npos;

    // A first run into a fresh folder: no game index, no picture caches.
    const auto firstRun = [&](const fs::path& output, const std::vector<std::string>& extra, const fs::path& log) {
        // The order matters: the remembered state and the old output go first, then the disks are
        // synced, so that the clean-up's writes are not charged to the conversion that follows.
        forgetCollection(app);
        removeTree(output);
        fs::create_directories(output);
        syncDisks();
        return runCommands({convertCommand(cli, info.collectionDir, output, extra)}, log);
    };

    Series ours, copy, rerun, single;
    // Filled in the first round and used again for the output size in the result table.
    OutputCounts counts;
    int status = 0;
    for (int r = 1; r <= options.runs; ++r) {
        // Later rounds repeat the same commands, so the costly checks are made once. They run
        // between the timed commands, not within them.
        const bool check = r == 1;
        const fs::path oursDir = outRoot / "batocera";
        const fs::path copyDir = outRoot / "copy";
        const fs::path singleDir = outRoot / "jobs1";

        // Taken before the output folder is even created, so no file written by this run can be
        // older. It has to be the system clock, because compareRuns sets it against modification
        // times.
        const Clock::time_point oursStart = Clock::now();
        ours.add(firstRun(oursDir, {"--all"}, outRoot / "batocera.log"));
        if (check) {
            counts = countOutput(oursDir);
            checkOutput(counts, info, "the Batocera run");
            std::cout << "  checked: " << withThousands(counts.gameFolders) << " game folders, a gamelist of "
                      << withThousands(counts.gamelistGames) << " games, " << withThousands(counts.pictures)
                      << " pictures\n";
        }

        if (hasJobs) {
            // One worker, into a folder of its own; the first run compares its tree with the default's
            // before anything else touches either.
            const Clock::time_point singleStart = Clock::now();
            single.add(firstRun(singleDir, {"--all", "--jobs", "1"}, outRoot / "jobs1.log"));
            if (check) {
                checkOutput(countOutput(singleDir), info, "the run with --jobs 1");
                // A difference is remembered rather than thrown, so the measurements still finish
                // and are reported.
                if (compareRuns(oursDir, oursStart, singleDir, singleStart) > 0) status = 1;
            }
        }

        syncDisks();
        // cp -r into an existing folder would put the tree inside it, as copy/batocera; the
        // removal at the end of each round keeps the target absent.
        copy.add(runCommands({{"cp", "-r", oursDir.string(), copyDir.string()}}));

        // The same conversion again: every game is there already.
        syncDisks();
        // Goes into the folder just converted and does not forget the collection first, so it
        // measures only finding that nothing is left to do.
        rerun.add(runCommands({convertCommand(cli, info.collectionDir, oursDir)}, outRoot / "rerun.log"));
        // A rerun that converted games again would not be the case the target is about, so it must
        // report 0 converted and all skipped.
        if (check) checkResult(readText(outRoot / "rerun.log"), 0, games, "the rerun");
        // Only now, since both the copy and the rerun need the converted tree.
        removeTrees({oursDir, copyDir, singleDir});

        std::cout << format("run %d/%d: batocera %.2f s, cp -r %.2f s, rerun %.2f s", r, options.runs,
                            ours.seconds.back(), copy.seconds.back(), rerun.seconds.back());
        if (hasJobs) std::cout << format(", --jobs 1 %.2f s", single.seconds.back());
        std::cout << "\n" << std::flush;
    }

    // System calls of one first run of the first games, under strace.
    std::optional<std::map<std::string, std::uint64_t>> calls;
    std::string straceNote;
    // A collection smaller than the limit is traced whole.
    const size_t traced = std::min(tracedGames, games);
    double straceSeconds = 0;
    if (const auto strace = findOnPath("strace")) {
        const fs::path selection = outRoot / "traced-selection.txt";
        {
            // The enclosing block closes the file, so that all names are written out before the
            // converter reads them.
            std::ofstream out(selection, std::ios::binary);
            for (size_t i = 0; i < traced; ++i) out << info.games[i].longName << "\n";
        }
        const fs::path summary = outRoot / "strace.txt";
        const fs::path straceDir = outRoot / "strace";
        // Same starting point as a first run. The output folder is new here, so there is nothing
        // to remove.
        forgetCollection(app);
        fs::create_directories(straceDir);
        syncDisks();
        // -f includes threads and child processes, -c counts calls instead of listing them, and -o
        // keeps the summary apart from the converter's own output, which checkResult reads from
        // the log.
        std::vector<std::string> command = {strace->string(), "-f", "-c", "-o", summary.string()};
        const auto convert = convertCommand(cli, info.collectionDir, straceDir, {"--selection", selection.string()});
        command.insert(command.end(), convert.begin(), convert.end());
        // Tracing is optional: where it is not permitted or goes wrong, the reason becomes a note
        // in the report and the other measurements still count.
        try {
            straceSeconds = runCommands({command}, outRoot / "strace.log").seconds;
            checkResult(readText(outRoot / "strace.log"), traced, 0, "the run under strace");
            calls = parseStraceSummary(readText(summary));
            // An empty summary would read as zero calls and meet every target.
            if (calls->empty()) throw std::runtime_error("strace wrote no summary into " + summary.string());
        } catch (const std::exception& e) {
            // calls may already hold the empty map when the exception arrives; resetting it makes
            // the report below print the note instead of figures.
            calls.reset();
            straceNote = std::string("strace could not trace the conversion (") + e.what() + "): not measured";
        }
        removeTrees({straceDir});
    } else {
        straceNote = "strace not installed: not measured";
    }
    // Takes the logs along. When an exception ends the benchmark earlier they stay in scale-out
    // for inspection, until the next start clears it.
    removeTree(outRoot);
    syncDisks();

    // Medians of 12 s and 10 s give 1.20x, within the limit of 1.5.
    const double toCopy = ours.median() / copy.median();
    std::cout << "\n" << format("  %-40s %10s %10s %10s %12s %11s\n", "", "median", "min", "max", "peak RSS", "output");
    printRow("Batocera conversion (zubconverter-cli)", ours, true,
             format("   %8.1f MB", static_cast<double>(counts.bytes) / MiB));
    if (hasJobs) printRow("the same with --jobs 1", single, true);
    printRow("cp -r of the finished tree", copy, true);
    printRow("rerun finding every game converted", rerun, true);
    std::cout << format("  conversion / cp -r  %.2fx\n", toCopy);
    // Here the default is the divisor: 30 s with one worker against 10 s gives 3.00x.
    if (hasJobs)
        std::cout << format("  --jobs 1 / default  %.2fx (the speed-up of the default)\n", single.median() / ours.median());
    else
        std::cout << "  --jobs not available: not measured\n";

    // The limits for the last three families come to 17, 33 and 6 calls per game, half of what was
    // measured before.
    const std::vector<SyscallFamily> families = {
        {"fsync family", {"fsync", "fdatasync", "syncfs", "sync", "sync_file_range"}, maxFsyncsPerGame},
        {"openat", {"openat", "open", "creat"}, baselineOpenatPerGame / 2},
        {"newfstatat", {"newfstatat", "statx", "stat", "lstat", "fstat"}, baselineNewfstatatPerGame / 2},
        {"getdents64", {"getdents64", "getdents"}, baselineGetdentsPerGame / 2},
    };
    if (calls) {
        std::cout << "\nSystem calls per game, one first run of the first " << withThousands(traced) << " of "
                  << withThousands(games) << " games under strace -f -c (" << format("%.0f s", straceSeconds)
                  << "; the game index of the whole collection counts towards them):\n";
        for (const SyscallFamily& family : families) {
            std::uint64_t total = 0;
            std::string byName;
            for (const char* name : family.names) {
                const auto found = calls->find(name);
                // The summary lists only calls that were made, so a missing name means none.
                const std::uint64_t n = found == calls->end() ? 0 : found->second;
                total += n;
                // The family's first name always, the others when the run made any.
                if (n > 0 || name == family.names.front())
                    byName += format("%s%s %s", byName.empty() ? "" : ", ", name, perGame(static_cast<double>(n) / static_cast<double>(traced)).c_str());
            }
            std::cout << format("  %-14s %9s  (%s; %s calls in all)\n", family.label,
                                perGame(static_cast<double>(total) / static_cast<double>(traced)).c_str(), byName.c_str(),
                                withThousands(total).c_str());
        }
    } else {
        std::cout << "\n" << straceNote << "\n";
    }

    std::cout << "\nTargets:\n";
    printTarget(format("conversion <= %.1fx cp -r", maxRatioToCopy), format("%.2fx", toCopy), toCopy <= maxRatioToCopy);
    printTarget(format("rerun <= %.0f s", maxRerunSeconds), format("%.2f s", rerun.median()),
                rerun.median() <= maxRerunSeconds);
    // Without a trace these targets get no line at all, rather than one that looks met or missed.
    if (calls) {
        for (const SyscallFamily& family : families) {
            std::uint64_t total = 0;
            for (const char* name : family.names)
                if (const auto found = calls->find(name); found != calls->end()) total += found->second;
            const double value = static_cast<double>(total) / static_cast<double>(traced);
            printTarget(format("%s <= %.2f per game", family.label, family.maxPerGame), perGame(value),
                        value <= family.maxPerGame);
        }
    }
    // Unlike the limits above, memory must stay below its figure: exactly 100 MB is a miss.
    printTarget(format("conversion peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", ours.peakRssMb),
                ours.peakRssMb < maxPeakMemoryMb);
    if (hasJobs) {
        printTarget(format("--jobs 1 peak memory < %.0f MB", maxPeakMemoryMb), format("%.1f MB", single.peakRssMb),
                    single.peakRssMb < maxPeakMemoryMb);
        printTarget("--jobs 1 and default trees the same", status == 0 ? "same" : "differ", status == 0);
    }
    return status;
}

} // namespace zubbench
