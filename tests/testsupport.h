#pragma once

#include "collectionwriter.h"

#include "base/platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace zub {
class Logger;
}

namespace zubtest {

// A generated settings value: up to `maxPieces` pieces drawn from what a settings line treats
// specially ("=", "#", "%" and escapes, line breaks, blanks, control characters) and from ordinary
// and multi-byte characters; `withNul` adds the NUL byte to the pieces.
std::string randomSettingValue(std::mt19937& random, size_t maxPieces, bool withNul = false);

// Takes the logged messages off the queue; a message marked "<ERROR>" or "<WARNING>", or starting with
// one of the given prefixes (warnings without a marker), must have been logged at that level.
std::vector<std::string> takeMessages(zub::Logger& logger, const std::vector<std::string>& warningPrefixes = {});

// Sets environment variables while it lives and then puts back what each held before (or removes
// it), so that a test leaves the process's environment as it found it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value);
    void unset(const std::string& name);

private:
    void save(const std::string& name);
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The environment DOSBox runs headless in, with its settings folder below `home`.
std::unique_ptr<ScopedEnvironment> headlessDosbox(const std::filesystem::path& home);

// The environment of a user whose home folder is `home` and who sets no XDG base folder.
std::unique_ptr<ScopedEnvironment> userHome(const std::filesystem::path& home);

// A child process of a test: zub::ChildProcess, with the report of a sanitizer (AddressSanitizer,
// LeakSanitizer, UndefinedBehaviorSanitizer) in what it prints failing the running test. A program of
// ours built with the sanitizers reports on standard error, often only when it exits (a leak), and
// then exits with a status of its own; a test that expects a failure of the program (status 1)
// would otherwise pass over it. Every child a test starts goes through this class.
class Child {
public:
    explicit Child(const std::vector<std::string>& args);

    // As zub::ChildProcess::readLines; both streams are searched for a report.
    std::vector<std::string> readLines(const std::function<void(const std::string&)>& onOutputLine);
    // As zub::ChildProcess::wait; the sanitizers' own exit status (see sanitizerExitStatus) fails the
    // test too when no report was read.
    int wait();
    void signal(int number) { process_.signal(number); }

private:
    std::string program_;
    zub::ChildProcess process_;
    bool reported_ = false;
};

// The report of a sanitizer among the lines a program printed: from its first line on (at most 60
// lines), or empty when there is none.
std::string sanitizerReport(const std::vector<std::string>& lines);

// The exit status the sanitizers end a program with after a report: "exitcode=" of ASAN_OPTIONS
// (./zub test --sanitize sets it for every sanitizer); absent outside a sanitizer run.
std::optional<int> sanitizerExitStatus();

// The longest a test may run before ctest ends it as hung (ZUB_TEST_TIMEOUT of the build, in
// seconds), and the longest a test waits for one thing to happen: a little less, so that a hang
// fails the wait with its own message before ctest ends the test.
int testTimeoutSeconds();
int hangWaitMilliseconds();

// Adds or removes the write permissions of every folder of a tree (files keep theirs): without
// them no entry can be made, renamed or removed, except by root.
void setFoldersWritable(const std::filesystem::path& root, bool writable);

// Makes a folder the working folder while it lives, then goes back to the one before.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::filesystem::path& folder);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::filesystem::path previous_;
};

// A fresh folder per test, removed afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path tmp;
};

using zubcollection::readFile;
using zubcollection::writeFile;

// Entry name to content; a name ending in "/" is a folder entry.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
void writeZip(const std::filesystem::path& archive, const ZipEntries& entries);

// A ZIP archive of one stored entry of `size` zero bytes (below 4 GiB), written as a sparse file:
// it reads back whole but takes next to no disk space, whatever its size.
void writeSparseZerosZip(const std::filesystem::path& archive, const std::string& entryName, std::uint64_t size);
// The same for a plain file of zeros.
void writeSparseZeros(const std::filesystem::path& file, std::uint64_t size);

// Copies the sample collection the build generates (ZUB_SAMPLES_DIR/<folder>) to `to`, made afresh.
// A test that converts a sample, or could change it, works on its own copy: tests run in parallel,
// and a conversion changes its collection (it removes a game's empty archive, for one).
void copySample(const std::string& folder, const std::filesystem::path& to);

// Relative paths of every file and folder below root ("dir/" for folders), sorted.
std::vector<std::string> listTree(const std::filesystem::path& root);

// Every file below a folder with its bytes and modification time, by relative path; the files named
// in `bytesOnly` (a gamelist every run writes) with their bytes only.
using TreeSnapshot = std::map<std::string, std::pair<std::string, std::filesystem::file_time_type>>;
TreeSnapshot snapshotTree(const std::filesystem::path& root, const std::vector<std::string>& bytesOnly = {});

// A tree's contents by relative path: folders ("dir/") as empty entries, files by their bytes.
using TreeContents = std::map<std::string, std::string>;
TreeContents treeBytes(const std::filesystem::path& root);

// What a finished output folder holds: as treeBytes, but each zip by the paths and bytes of its
// entries ("a.zip!dir/FILE"; a zip's own bytes carry the time it was written), unpacked below
// `scratch`. With `outputText` given, every occurrence of it in a file reads "{OUT}", so that trees
// written into different folders compare equal.
TreeContents outputTree(const std::filesystem::path& root, const std::filesystem::path& scratch,
                        const std::string& outputText = "");

// One game of a collection's metadata XML.
using GameRecord = zubcollection::GameRecord;

// Writes the metadata file of a collection ("xml/all/MS-DOS.xml" for the DOS collection).
void writeMetadataXml(const std::filesystem::path& collection, const std::vector<GameRecord>& games,
                      const std::string& collectionVersion = "ZubDOS v6");

} // namespace zubtest
