/*
 * Runs work in child processes and measures its wall time and peak memory, and supplies the file
 * tree and thread helpers the benchmarks build on. Each measurement forks, lets the child run a
 * function or exec a command, and collects it with wait4, whose resource usage belongs to that
 * child and not to the whole benchmark. A child reports failure through its exit status, which the
 * parent turns into a std::runtime_error, so a failed run yields no figures. Functions that must
 * hand back numbers send them as raw doubles through a pipe.
 */
#include "measure.h"

#include <thread>

#include <mutex>

#include <atomic>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zubbench {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is used because changes to the system time cannot move it.
double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits for one child; returns its wait status and fills its resource usage.
int reap(pid_t pid, rusage& usage) {
    int status = 0;
    // A signal can interrupt the wait before the child has ended, in which case it is simply
    // repeated. The usage also covers children that the child itself has waited for.
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed: " + std::string(std::strerror(errno)));
    }
    return status;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

// The exit code means something only after a normal exit, so WIFEXITED is tested first; death by a
// signal counts as failure.
bool succeeded(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// ru_maxrss is in KiB on Linux.
double toMb(long maxRssKb) { return static_cast<double>(maxRssKb) / 1024.0; }

// For error messages only: arguments are not quoted, so the result is not a command to paste into
// a shell.
std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args) text += (text.empty() ? "" : " ") + arg;
    return text;
}

// size stays 0 for anything but a regular file, and mtime is in whole seconds, so smaller time
// differences go unnoticed.
struct Node {
    char type; // 'f' file, 'd' folder, 'l' link, '?' other
    std::uintmax_t size;
    long long mtime;
};

std::map<std::string, Node> listTree(const fs::path& root) {
    std::map<std::string, Node> nodes;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // The status of the entry itself, not of what it points to; a link would otherwise be
        // listed as a file or folder.
        const auto status = it->symlink_status();
        Node node{'?', 0, 0};
        if (fs::is_regular_file(status)) {
            node.type = 'f';
            node.size = it->file_size();
        } else if (fs::is_directory(status)) {
            node.type = 'd';
        } else if (fs::is_symlink(status)) {
            node.type = 'l';
        }
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0) node.mtime = static_cast<long long>(st.st_mtime);
        // Names relative to the root make two trees comparable: "/a/x/f" under "/a" and "/b/x/f"
        // under "/b" both become "x/f". The map also puts the differences in name order.
        nodes.emplace(it->path().lexically_relative(root).generic_string(), node);
    }
    return nodes;
}

// The caller supplies the buffers so that they are reused from file to file. bufB must be at least
// as large as bufA, because it receives as many bytes as were read into bufA.
bool sameBytes(const fs::path& a, const fs::path& b, std::vector<char>& bufA, std::vector<char>& bufB) {
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    while (same) {
        const ssize_t na = ::read(fa, bufA.data(), bufA.size());
        ssize_t nb = 0;
        // Read the same amount from the other side (short reads are possible in principle).
        while (na > 0 && nb < na) {
            const ssize_t n = ::read(fb, bufB.data() + nb, static_cast<size_t>(na - nb));
            if (n <= 0) break;
            nb += n;
        }
        // Catches a read error on the first file, a second file that ends early, and differing
        // bytes.
        if (na < 0 || na != nb || std::memcmp(bufA.data(), bufB.data(), static_cast<size_t>(na)) != 0) {
            same = false;
            break;
        }
        // The first file has ended, so the second must have ended too: one more byte there means
        // it is longer. Two empty files come straight here and are equal.
        if (na == 0) {
            char extra;
            same = ::read(fb, &extra, 1) == 0;
            break;
        }
    }
    if (fa >= 0) ::close(fa);
    if (fb >= 0) ::close(fb);
    return same;
}

} // namespace

Measurement runForked(const std::function<int()>& work, const std::string& what) {
    // fork copies unwritten output buffers, so text left in them could be printed by both
    // processes.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Stays 1 if work throws, so that the parent sees a failure.
        int status = 1;
        try {
            status = work();
        } catch (const std::exception& e) {
            std::cerr << "zub-bench: " << what << ": " << e.what() << std::endl;
        }
        std::cerr.flush();
        // Ends the child without running exit handlers or static destructors, which belong to the
        // parent. That also skips flushing, hence the explicit flush before it.
        std::_Exit(status);
    }
    rusage usage{};
    const int status = reap(pid, usage);
    // Taken after the wait, so the time covers the fork and the end of the child as well as the
    // work.
    const double seconds = secondsSince(start);
    if (!succeeded(status)) throw std::runtime_error(what + " failed (" + describeStatus(status) + ")");
    return {seconds, toMb(usage.ru_maxrss)};
}

ChildReport runForkedReporting(const std::function<std::vector<double>()>& work, const std::string& what) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe: " + std::string(std::strerror(errno)));
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error("cannot fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        int status = 1;
        try {
            // Parent and child are the same program, so the doubles can cross the pipe as plain
            // memory.
            const std::vector<double> values = work();
            const char* data = reinterpret_cast<const char*>(values.data());
            size_t left = values.size() * sizeof(double);
            status = 0;
            // A pipe may accept only part of the data, so the loop goes on from where the last
            // write stopped. Status becomes 1 again if the rest cannot be sent.
            while (left > 0) {
                const ssize_t n = ::write(fds[1], data, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    status = 1;
                    break;
                }
                data += n;
                left -= static_cast<size_t>(n);
            }
        } catch (const std::exception& e) {
            std::cerr << "zub-bench: " << what << ": " << e.what() << std::endl;
        }
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    ::close(fds[1]);
    // The pipe is emptied before the child is waited for: a child with more data than the pipe
    // holds would block in write while the parent blocked in wait4. End of file can arrive only
    // because the parent has closed its own writing end.
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    rusage usage{};
    const int status = reap(pid, usage);
    if (!succeeded(status)) throw std::runtime_error(what + " failed (" + describeStatus(status) + ")");
    ChildReport report;
    // The number of values follows from the bytes received: 16 bytes make 2 doubles.
    report.values.resize(bytes.size() / sizeof(double));
    std::memcpy(report.values.data(), bytes.data(), report.values.size() * sizeof(double));
    report.peakRssMb = toMb(usage.ru_maxrss);
    return report;
}

Measurement runCommands(const std::vector<std::vector<std::string>>& commands, const fs::path& standardOutput,
                        const fs::path& workingDir) {
    Measurement result;
    // One clock runs across all commands, which run one after another, so the time is their total
    // including process starts.
    const auto start = Clock::now();
    for (const auto& command : commands) {
        std::vector<char*> argv;
        // execvp takes non-const pointers but does not change the strings. They belong to command,
        // which outlives argv.
        for (const auto& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // fork rather than posix_spawn: a vfork-style child would carry this process's peak memory
        // into the command's.
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error("cannot fork: " + std::string(std::strerror(errno)));
        if (pid == 0) {
            if (!standardOutput.empty()) {
                // O_TRUNC applies to each command, so with several commands the file ends up with
                // the last one's output. dup2 clears close-on-exec on the copy, so standard output
                // survives the exec while fd itself is closed.
                const int fd = ::open(standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
                    std::fprintf(stderr, "zub-bench: cannot open %s: %s\n", standardOutput.c_str(), std::strerror(errno));
                    std::_Exit(127);
                }
            }
            // Comes after opening the output file, so a relative output path still refers to the
            // original directory.
            if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) {
                std::fprintf(stderr, "zub-bench: cannot enter %s: %s\n", workingDir.c_str(), std::strerror(errno));
                std::_Exit(127);
            }
            ::execvp(argv[0], argv.data());
            // Reached only when execvp fails, since on success it does not return.
            std::fprintf(stderr, "zub-bench: cannot start %s: %s\n", argv[0], std::strerror(errno));
            std::_Exit(127);
        }
        rusage usage{};
        const int status = reap(pid, usage);
        if (!succeeded(status)) throw std::runtime_error(joined(command) + " failed (" + describeStatus(status) + ")");
        // Commands never overlap, so the peak is the largest one, not the sum: 40, 60 and 50 MB
        // give 60.
        result.peakRssMb = std::max(result.peakRssMb, toMb(usage.ru_maxrss));
    }
    result.seconds = secondsSince(start);
    return result;
}

void syncDisks() { ::sync(); }

void removeTree(const fs::path& tree) {
    std::error_code ec;
    // A tree that does not exist is no error, so callers may clear a folder without checking for
    // it first.
    fs::remove_all(tree, ec);
    if (ec) throw std::runtime_error("cannot remove " + tree.string() + ": " + ec.message());
}

// Takes a copy because it sorts. An odd count gives the middle value, an even one the mean of the
// middle two: 1, 2, 3, 4 gives 2.5. An empty list gives 0.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

TreeComparison compareTrees(const fs::path& expected, const fs::path& actual) {
    TreeComparison result;
    const auto want = listTree(expected);
    const auto got = listTree(actual);
    auto note = [&](const std::string& text) {
        // Every difference is counted, but only the first ten are kept as text.
        ++result.differenceCount;
        if (result.differences.size() < 10) result.differences.push_back(text);
    };
    std::vector<char> bufA(1 << 20), bufB(1 << 20);
    for (const auto& [name, node] : want) {
        const auto found = got.find(name);
        if (found == got.end()) {
            note("missing: " + name);
            continue;
        }
        const Node& other = found->second;
        if (other.type != node.type) {
            note("different type: " + name);
            continue;
        }
        if (node.type == 'd') {
            ++result.folders;
            continue;
        }
        // Links and other special entries are compared by type alone.
        if (node.type != 'f') continue;
        ++result.files;
        result.bytes += node.size;
        // Counted apart from the differences, so trees that differ only in file times still have a
        // difference count of 0.
        if (other.mtime != node.mtime) ++result.mtimeDifferences;
        // Contents are read only when the sizes agree.
        if (other.size != node.size)
            note("different size: " + name + " (" + std::to_string(node.size) + " vs " + std::to_string(other.size) + ")");
        else if (!sameBytes(expected / name, actual / name, bufA, bufB))
            note("different bytes: " + name);
    }
    // The loop above sees only expected names; this one finds what exists in the actual tree
    // alone.
    for (const auto& [name, node] : got)
        if (!want.count(name)) note("unexpected: " + name);
    return result;
}

void runJobs(size_t count, unsigned threads, const std::function<void(size_t i, const PrintLine& print)>& job,
             const std::string& failure) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex outputMutex;
    const PrintLine print = [&outputMutex](const std::string& line) {
        std::lock_guard lock(outputMutex);
        std::cout << line << std::endl;
    };
    auto worker = [&] {
        for (;;) {
            // The atomic increment gives each index to exactly one worker.
            const size_t i = next++;
            // After a failure no new job starts, but jobs already running on other threads finish.
            if (i >= count || failed) return;
            try {
                job(i, print);
            } catch (const std::exception& e) {
                failed = true;
                std::lock_guard lock(outputMutex);
                std::cerr << "zub-bench: " << e.what() << std::endl;
            }
        }
    };
    std::vector<std::thread> pool;
    // Zero threads still starts one worker, so the jobs get done.
    for (unsigned t = 0; t < std::max(1u, threads); ++t) pool.emplace_back(worker);
    // The workers use this function's local variables by reference, so all must have ended before
    // it returns or throws.
    for (auto& thread : pool) thread.join();
    if (failed) throw std::runtime_error(failure);
}

fs::path privateProgramFolder(const fs::path& dataDir, const fs::path& appDir, const std::string& name) {
    const fs::path app = dataDir / name;
    removeTree(app);
    fs::create_directories(app);
    for (const auto& entry : fs::directory_iterator(appDir)) {
        const std::string entryName = entry.path().filename().string();
        // Leaves behind the existing caches, so the copy starts with the empty cache folder made
        // below.
        if (entryName == "zubconverter" || entryName == "cache") continue;
        fs::copy(entry.path(), app / entryName, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::create_directories(app / "cache");
    if (!fs::exists(app / "zubconverter-cli"))
        throw std::runtime_error("no zubconverter-cli in " + appDir.string() + "; build first");
    return app;
}

void forgetCollection(const fs::path& app) {
    fs::remove(app / "data" / "ZubDOSv6.csv");
    // Empties the cache folder but keeps it, as the next call iterates over it again and would
    // throw if it were missing.
    for (const auto& entry : fs::directory_iterator(app / "cache")) fs::remove_all(entry.path());
}

} // namespace zubbench
