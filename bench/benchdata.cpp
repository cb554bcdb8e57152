/*
 * Builds a reproducible set of ZIP archives for a benchmark and reports what each one holds.
 * prepareArchives reuses the set on disk when its marker file matches the current constants and
 * file sizes; otherwise it clears the folder and has a child process fill it again. The child
 * hands nothing back in memory, so the marker, written after the last archive, tells the parent
 * that the set is whole. Each archive draws from its own generator, seeded from the fixed seed and
 * its number, so thread timing does not alter the contents. allJobs fixes the order for
 * generating, checking and reporting alike.
 */
#include "benchdata.h"
#include "measure.h"

#include "random.h"
#include "base/ziparchive.h"

#include <zip.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace zubbench {

// Takes one draw for every eight bytes and one more for a tail. For size 20 the loop writes bytes
// 0 to 15 with two draws, then a third draw supplies the last 4 bytes; size 0 draws nothing.
std::string incompressible(Random& rng, std::uint64_t size) {
    std::string data(size, '\0');
    std::uint64_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const std::uint64_t v = rng.next();
        std::memcpy(data.data() + i, &v, 8);
    }
    if (i < size) {
        const std::uint64_t v = rng.next();
        std::memcpy(data.data() + i, &v, size - i);
    }
    return data;
}

std::vector<std::string> makeVocabulary(Random& rng) {
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
        std::string word;
        const auto length = rng.between(2, 9);
        for (std::uint64_t k = 0; k < length; ++k) word += static_cast<char>('a' + rng.between(0, 25));
        if (rng.between(0, 5) == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        words.push_back(std::move(word));
    }
    return words;
}

// Data that deflates to roughly a third of its size, like the texts, scripts and level tables of old
// games: runs of words interleaved with blocks of small-valued bytes.
std::string compressible(Random& rng, std::uint64_t size, const std::vector<std::string>& words) {
    // A block is started only while data is short of size but runs to its own end, so the text can
    // overshoot by more than the spare 64 bytes; the string then grows by itself.
    std::string data;
    data.reserve(size + 64);
    while (data.size() < size) {
        if (rng.between(0, 9) < 6) {
            const auto lines = rng.between(4, 30);
            for (std::uint64_t l = 0; l < lines; ++l) {
                const auto count = rng.between(3, 12);
                for (std::uint64_t w = 0; w < count; ++w) {
                    if (w) data += ' ';
                    // The remainder needs a vocabulary that is not empty.
                    data += words[rng.next() % words.size()];
                }
                data += "\r\n";
            }
        } else {
            const auto length = rng.between(256, 4096);
            const auto palette = rng.between(2, 24);
            std::uint64_t written = 0;
            while (written < length) {
                const char value = static_cast<char>(rng.between(0, palette));
                const auto run = rng.between(1, 12);
                data.append(run, value);
                // The last run may pass length by up to 11 bytes: 255 written of 256 plus a run of
                // 12 gives 267.
                written += run;
            }
        }
    }
    // Cuts the overshoot, so the caller gets exactly size bytes even if that splits a word or a CR
    // LF pair.
    data.resize(size);
    return data;
}

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t KiB = 1024;

// The layout of the data set. Changing any of these changes the fingerprint, so an older set on disk
// is regenerated rather than reused.
constexpr std::uint64_t seed = 0x5a0b'd05c'0117'ec7e;
constexpr int storedArchiveCount = 3;
constexpr std::array<std::uint64_t, 3> storedFileSizes = {96 * MiB, 64 * MiB, 40 * MiB};
constexpr int deflatedArchiveCount = 8;
constexpr int filesPerDeflatedArchive = 2500;
constexpr std::uint64_t smallFileMin = 5 * KiB;
constexpr std::uint64_t smallFileMax = 60 * KiB;
// Indexes topNames and extensions in generateDeflated, which have 8 entries each; foldersPerTop
// likewise indexes the 6 subNames. Raising either needs longer tables there.
constexpr int topFolders = 8;       // folders under each game's own folder
constexpr int foldersPerTop = 6;    // folders one level further down
// The fingerprint covers these constants, not the code that uses them, so a change to how the data
// is made needs a new text here for old sets to be replaced.
constexpr const char* formatVersion = "zub-bench data v1";

const char* completeMarker = "COMPLETE";

// Must stay on one line, because isComplete compares it with the first line of the marker.
std::string fingerprint() {
    std::ostringstream out;
    out << formatVersion << " seed=" << seed << " stored=" << storedArchiveCount << "x";
    for (auto size : storedFileSizes) out << size << ",";
    out << " deflated=" << deflatedArchiveCount << "x" << filesPerDeflatedArchive << " files=" << smallFileMin << "-"
        << smallFileMax << " folders=" << topFolders << "x" << foldersPerTop;
    return out.str();
}

std::string archiveName(ArchiveKind kind, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s-%02d.zip", kind == ArchiveKind::Stored ? "movies" : "games", number);
    return name;
}

// The offsets 0x1000 here and 0x2000 in generateDeflated keep the seeds of the two kinds apart:
// movies 3 uses seed ^ 0x1003, games 3 uses seed ^ 0x2003.
void generateStored(const fs::path& archive, int number) {
    Random rng(seed ^ (0x1000u + static_cast<unsigned>(number)));
    char top[32];
    std::snprintf(top, sizeof top, "MOVIES%02d", number);
    const std::string dir = std::string(top) + "/";
    zub::ZipWriter writer(archive);
    writer.addDirectory(dir);
    writer.addDirectory(dir + "VIDEO/");
    for (size_t i = 0; i < storedFileSizes.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "VIDEO/CLIP%02zu.BIN", i + 1);
        writer.addData(dir + name, incompressible(rng, storedFileSizes[i]), false);
    }
    writer.addData(dir + "README.TXT", "Full motion video for disc " + std::to_string(number) + ".\r\n", true);
    writer.close();
}

void generateDeflated(const fs::path& archive, int number, const std::vector<std::string>& words) {
    Random rng(seed ^ (0x2000u + static_cast<unsigned>(number)));
    static constexpr std::array<const char*, 8> topNames = {"DATA", "LEVELS", "SOUND", "GFX", "TEXT", "MAPS", "SAVE",
                                                            "MUSIC"};
    static constexpr std::array<const char*, 6> subNames = {"A", "B", "C", "D", "E", "F"};
    static constexpr std::array<const char*, 8> extensions = {".DAT", ".LVL", ".VOC", ".PCX",
                                                              ".TXT", ".MAP", ".SAV", ".MID"};
    char game[32];
    std::snprintf(game, sizeof game, "GAME%02d", number);

    // Folders in the order zip -r lists them: each folder, then what it holds.
    std::vector<std::string> folders;
    // Runs parallel to folders and holds an index into extensions. Entry 0 is the game folder, 1
    // is DATA, 2 to 7 are its parts, and 8 is LEVELS with the value 1, so files there and in its
    // parts end in .LVL.
    std::vector<int> extension;
    folders.push_back(std::string(game) + "/");
    extension.push_back(0);
    for (int t = 0; t < topFolders; ++t) {
        const std::string topDir = folders[0] + topNames[static_cast<size_t>(t)] + "/";
        folders.push_back(topDir);
        extension.push_back(t);
        for (int s = 0; s < foldersPerTop; ++s) {
            folders.push_back(topDir + "PART" + subNames[static_cast<size_t>(s)] + "/");
            extension.push_back(t);
        }
    }
    // Spread the files over the folders at random, then write them folder by folder.
    std::vector<int> perFolder(folders.size(), 0);
    // Shares 2500 files among 1 + 8 * 7 = 57 folders, about 44 each. The total is exact; a single
    // folder may get none and still receives its directory entry.
    for (int i = 0; i < filesPerDeflatedArchive; ++i) ++perFolder[rng.next() % folders.size()];

    zub::ZipWriter writer(archive);
    int serial = 0;
    for (size_t f = 0; f < folders.size(); ++f) {
        writer.addDirectory(folders[f]);
        for (int i = 0; i < perFolder[f]; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "F%06d%s", ++serial, extensions[static_cast<size_t>(extension[f])]);
            writer.addData(folders[f] + name, compressible(rng, rng.between(smallFileMin, smallFileMax), words), true);
        }
    }
    writer.close();
}

struct Job {
    ArchiveKind kind;
    int number;
};

std::vector<Job> allJobs() {
    std::vector<Job> jobs;
    // The big ones first so both threads stay busy to the end.
    for (int i = 1; i <= storedArchiveCount; ++i) jobs.push_back({ArchiveKind::Stored, i});
    for (int i = 1; i <= deflatedArchiveCount; ++i) jobs.push_back({ArchiveKind::Deflated, i});
    return jobs;
}

// Generates every archive; returns normally only when all were written. Runs in the child.
void generateAll(const fs::path& archiveDir, unsigned threads) {
    const auto jobs = allJobs();
    // A generator of its own, finished with before the jobs start. Afterwards the jobs share the
    // words read-only, so they need no lock.
    Random vocabularyRng(seed);
    const auto words = makeVocabulary(vocabularyRng);
    runJobs(
        jobs.size(), threads,
        [&](size_t i, const PrintLine& print) {
            const Job& job = jobs[i];
            const fs::path path = archiveDir / archiveName(job.kind, job.number);
            if (job.kind == ArchiveKind::Stored)
                generateStored(path, job.number);
            else
                generateDeflated(path, job.number, words);
            print("  wrote " + path.filename().string() + " (" + std::to_string(fs::file_size(path) / MiB) + " MB)");
        },
        "generating the archives failed");
}

std::string manifestText(const fs::path& archiveDir) {
    std::ostringstream out;
    out << fingerprint() << "\n";
    for (const Job& job : allJobs()) {
        const std::string name = archiveName(job.kind, job.number);
        out << name << " " << fs::file_size(archiveDir / name) << "\n";
    }
    return out.str();
}

bool isComplete(const fs::path& archiveDir) {
    std::ifstream in(archiveDir / completeMarker);
    if (!in) return false;
    std::string line;
    if (!std::getline(in, line) || line != fingerprint()) return false;
    size_t listed = 0;
    std::string name;
    std::uintmax_t size = 0;
    // Splitting at white space works because archiveName puts none in a name.
    while (in >> name >> size) {
        std::error_code ec;
        // A missing file sets ec, so it counts as incomplete rather than throwing. Sizes are
        // compared, contents are not.
        if (fs::file_size(archiveDir / name, ec) != size || ec) return false;
        ++listed;
    }
    // Catches a marker cut short after some valid lines: 5 matches for 11 jobs is not complete.
    return listed == allJobs().size();
}

void summarize(ArchiveInfo& info) {
    int code = 0;
    zip_t* raw = zip_open(info.path.c_str(), ZIP_RDONLY, &code);
    if (!raw) throw std::runtime_error("cannot open " + info.path.string());
    // Nothing is changed, so the archive is discarded rather than closed, on the error path too.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(raw, zip_discard);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            throw std::runtime_error("cannot read " + info.path.string());
        const std::string_view name(st.name);
        if (!name.empty() && name.back() == '/') {
            ++info.folders;
        } else {
            ++info.files;
            info.dataBytes += st.size;
        }
    }
    info.archiveBytes = fs::file_size(info.path);
}

} // namespace

std::vector<ArchiveInfo> prepareArchives(const fs::path& dataDir, bool regenerate, unsigned threads) {
    const fs::path archiveDir = dataDir / "archives";
    if (regenerate || !isComplete(archiveDir)) {
        std::cout << "Generating the benchmark archives in " << archiveDir.string() << " ..." << std::endl;
        // Deletes whatever is in the folder, marker included, so leftovers of an older set cannot
        // mix with the new one.
        fs::remove_all(archiveDir);
        fs::create_directories(archiveDir);
        runForked(
            [&] {
                generateAll(archiveDir, threads);
                // The stream opens, and so creates an empty marker, before manifestText runs. If
                // that throws, the empty file fails the fingerprint test.
                std::ofstream(archiveDir / completeMarker) << manifestText(archiveDir);
                return 0;
            },
            "generating the archives in " + archiveDir.string());
        // Checked again from disk, which also catches a marker write that failed without an
        // exception.
        if (!isComplete(archiveDir))
            throw std::runtime_error("generating the archives in " + archiveDir.string() + " failed");
    } else {
        std::cout << "Reusing the benchmark archives in " << archiveDir.string()
                  << " (--regenerate makes them anew)" << std::endl;
    }

    std::vector<ArchiveInfo> archives;
    for (const Job& job : allJobs()) {
        ArchiveInfo info{archiveDir / archiveName(job.kind, job.number), job.kind};
        summarize(info);
        archives.push_back(info);
    }
    return archives;
}

} // namespace zubbench
