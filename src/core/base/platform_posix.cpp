// The platform layer on POSIX systems (Linux): processes, pipes, locks, durable writes, file times.

#include "base/platform.h"

#include "base/errors.h"
#include "base/platformdetail.h"
#include "base/utf8path.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iconv.h>

#include <array>
#include <csignal>
#include <clocale>
#include <cwctype>
#include <locale.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

extern char** environ;

namespace zub {

namespace {

// Setting the field to -1 makes a second call harmless, and readLines takes -1 as "this stream has
// ended".
void closeFd(std::intptr_t& fd) {
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
        fd = -1;
    }
}

} // namespace

// Creates one pipe per stream, wires their write ends to the child's output and error, and keeps
// only the read ends. The members are set last, so a constructor that throws has closed its own
// descriptors and leaves nothing for a destructor to do.
ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    if (args.empty()) throw ConversionError("no program to start");
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw ConversionError(std::strerror(errno));
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw ConversionError(std::strerror(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The pipes are close-on-exec, but the copies dup2 makes are not, so the child keeps just
    // descriptors 1 and 2 and other children started meanwhile do not hold these pipes open.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    // The child reads end-of-file at once instead of taking input meant for this program.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    std::vector<char*> argv;
    // The pointers borrow the strings of args, which outlive the spawn call; the list must end
    // with a null pointer.
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // args[0] is taken as a path, without a search through PATH, and the child gets this process's
    // environment. The error number is returned rather than left in errno.
    const int result = ::posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    // The parent's write ends are closed next: a pipe reports its end only when no write end is
    // open, so readLines would otherwise wait forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (result != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw ConversionError("cannot start " + args[0] + ": " + std::strerror(result));
    }
    process_ = pid;
    output_ = outPipe[0];
    errors_ = errPipe[0];
}

// Blocks until the child has ended, so that it is not left as a zombie. An exception leaving a
// destructor would end the program, hence the empty catch.
ChildProcess::~ChildProcess() {
    try {
        wait();
    } catch (...) {
    }
}

// Waits on both pipes with one poll and does one read for each that is ready. Reading them one
// after the other could deadlock: a child blocked on a full error pipe never finishes its output.
// The callback runs on the calling thread, in the middle of the loop.
std::vector<std::string> ChildProcess::readLines(
    const std::function<void(const std::string&)>& onOutputLine) {
    std::vector<std::string> errorLines;
    platformdetail::LineSplitter outLines;
    platformdetail::LineSplitter errLines;
    const auto keepError = [&errorLines](const std::string& line) { errorLines.push_back(line); };
    std::array<char, 65536> buffer;
    while (output_ >= 0 || errors_ >= 0) {
        // Rebuilt each round from the members; poll skips an entry whose descriptor is -1 and
        // reports no events for it.
        std::array<pollfd, 2> fds{pollfd{static_cast<int>(output_), POLLIN, 0},
                                  pollfd{static_cast<int>(errors_), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw ConversionError(std::string("reading child output: ") + std::strerror(errno));
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            // Any event leads to a read, not just POLLIN: a hang-up without data shows as POLLHUP,
            // and the read of 0 bytes then ends that stream.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            const ssize_t n = ::read(fds[k].fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw ConversionError(std::string("reading child output: ") + std::strerror(errno));
            if (k == 0) {
                if (n == 0) {
                    outLines.finish(onOutputLine);
                    closeFd(output_);
                } else {
                    outLines.feed(buffer.data(), static_cast<size_t>(n), onOutputLine);
                }
            } else {
                if (n == 0) {
                    errLines.finish(keepError);
                    closeFd(errors_);
                } else {
                    errLines.feed(buffer.data(), static_cast<size_t>(n), keepError);
                }
            }
        }
    }
    return errorLines;
}

void ChildProcess::signal(int number) {
    // Once the child has been waited for, the system may give its process id to another process,
    // so nothing is sent after that.
    if (process_ > 0 && !status_) ::kill(static_cast<pid_t>(process_), number);
}

// Call readLines first when the output matters, since whatever is still in the pipes is lost here.
int ChildProcess::wait() {
    // Closed before waiting: a child stuck writing to a full pipe then gets an error or SIGPIPE
    // instead of blocking, and with it this call, forever.
    closeFd(output_);
    closeFd(errors_);
    // A child can be reaped only once, so the status is kept for later calls.
    if (status_) return *status_;
    if (process_ < 0) return -1;
    int raw = 0;
    while (::waitpid(static_cast<pid_t>(process_), &raw, 0) < 0) {
        if (errno != EINTR) throw ConversionError(std::string("waiting for child: ") + std::strerror(errno));
    }
    // Exit code 3 gives 3; an end by SIGKILL gives -9.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : (WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1);
    return *status_;
}

// The kernel's link names the real executable even when it was started through PATH or a symbolic
// link. If it cannot be read, argv0 decides: "tools/prog" gives the absolute form of "tools",
// while a bare "prog" or null gives the current folder.
std::filesystem::path executableFolder(const char* argv0) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty()) return self.parent_path();
    const std::filesystem::path started = argv0 ? argv0 : "";
    return std::filesystem::absolute(started.parent_path().empty() ? "." : started.parent_path());
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    // Copied because a later change of the environment may invalidate the pointer. A variable set
    // to nothing gives an empty string, not an absent value.
    return std::string(value);
}

std::filesystem::path accountHomeFolder() {
    // The record lies in storage that the next password lookup may overwrite; the returned path is
    // a copy.
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

// The kernel answers for the real user id, not the effective one, and takes read-only mounts into
// account as well as permission bits.
bool folderWritable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

bool isRunnableFile(const std::filesystem::path& file) {
    std::error_code ec;
    // Folders usually have the execute bit too, so the file type has to be tested as well.
    return std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

std::tm localTimeOf(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

// The process's umask takes bits away from 0777.
bool makeOneFolder(const std::filesystem::path& folder) { return ::mkdir(folder.c_str(), 0777) == 0; }

bool removeEmptyFolder(const std::filesystem::path& folder) { return ::rmdir(folder.c_str()) == 0; }

bool colourWanted(int fd) {
    const char* noColour = std::getenv("NO_COLOR");
    // Any non-empty value turns colour off, even "0".
    return ::isatty(fd) == 1 && (noColour == nullptr || *noColour == '\0');
}

bool writesToFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

namespace {

// Syncing a file does not by itself make its name durable; the folder that lists it needs its own
// fsync. This is best effort: a folder that cannot be opened or flushed raises no error.
void syncFolderOf(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

namespace platformdetail {

// Opens, writes everything, flushes if asked, closes, then flushes the folder entry. With append
// false an existing file is emptied at the open, so a failure part-way leaves it shortened rather
// than with its old text.
void writeFileSyncing(const std::filesystem::path& file, std::string_view text, bool append, bool sync) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0644);
    if (fd < 0) throw ConversionError("cannot write " + utf8Of(file) + ": " + std::strerror(errno));
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            throw ConversionError("cannot write " + utf8Of(file) + ": " + std::strerror(error));
        }
        // write may take only part of the text; the loop goes on with the rest.
        text.remove_prefix(static_cast<size_t>(written));
    }
    int error = 0;
    if (sync && ::fsync(fd) != 0) error = errno;
    // The first error is the one reported, so a failed close does not hide a failed fsync. On
    // Linux the descriptor is gone even when close answers EINTR, so that is neither retried nor
    // treated as a failure.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) throw ConversionError("cannot write " + utf8Of(file) + ": " + std::strerror(error));
    if (sync) syncFolderOf(file);
}

} // namespace platformdetail

void syncFileSystemOf(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ConversionError("cannot open " + utf8Of(folder) + ": " + std::strerror(errno));
    const bool synced = ::syncfs(fd) == 0;
    // Taken before close can change it; it is used only when the flush failed.
    const int error = errno;
    ::close(fd);
    if (!synced) throw ConversionError("cannot flush the files written into " + utf8Of(folder) + " to the disk: " +
                                       std::strerror(error));
}

void removeFileDurably(const std::filesystem::path& file) {
    if (::unlink(file.c_str()) != 0) {
        // Nothing was removed, so there is no folder change to flush.
        if (errno == ENOENT) return;
        throw ConversionError("cannot remove " + utf8Of(file) + ": " + std::strerror(errno));
    }
    syncFolderOf(file);
}

// Tries the deepest folder first and climbs only on ENOENT. With just "a" present, "a/b/c" fails,
// the call for "a/b" succeeds, and "a/b/c" is then tried again.
void makeFolders(const std::filesystem::path& folder) {
    if (::mkdir(folder.c_str(), 0777) == 0) return;
    int error = errno;
    const std::filesystem::path parent = folder.parent_path();
    // The root is its own parent and a bare name has an empty one; both must stop the recursion.
    if (error == ENOENT && !parent.empty() && parent != folder) {
        makeFolders(parent);
        if (::mkdir(folder.c_str(), 0777) == 0) return;
        error = errno;
    }
    std::error_code ec;
    // Also covers a folder that another process made in the meantime, and a link that leads to a
    // folder.
    if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return;
    // Something other than a folder holds the name, so EEXIST is reported as ENOTDIR, which tells
    // the caller more.
    throw std::filesystem::filesystem_error("cannot create the folder", folder,
                                            std::error_code(error == EEXIST ? ENOTDIR : error, std::generic_category()));
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // The kernel tests the new name and renames in one step, so no other process can take the name
    // in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // These codes mean that the kernel or file system lacks the flag; any other one is a real
    // failure of the rename.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        throw std::filesystem::filesystem_error("cannot rename", from, to, std::error_code(errno, std::generic_category()));
    // A file system without the one-step form.
    std::error_code ec;
    // Looks at the link itself, so a dangling link also counts as a taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) return false;
    std::filesystem::rename(from, to);
    return true;
}

FileStamp fileStamp(const std::filesystem::path& file, bool followLinks) {
    struct stat status {};
    // A failed lookup and anything that is not a regular file both give the default stamp, with
    // regular false and the other fields 0.
    if ((followLinks ? ::stat(file.c_str(), &status) : ::lstat(file.c_str(), &status)) != 0 || !S_ISREG(status.st_mode))
        return {};
    return {true, static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
            status.st_mtim.tv_nsec};
}

bool setModificationTime(const std::filesystem::path& file, const FileStamp& stamp) {
    // The first entry is the access time, the second the modification time; both get the same
    // value.
    const timespec times[2] = {{static_cast<time_t>(stamp.seconds), stamp.nanoseconds},
                               {static_cast<time_t>(stamp.seconds), stamp.nanoseconds}};
    return ::utimensat(AT_FDCWD, file.c_str(), times, 0) == 0;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return std::nullopt;
    // An inode number is unique only within its device, so both are needed to compare files.
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// Does not throw when the open fails: callers must check isOpen() and then read error().
NativeFile::NativeFile(const std::filesystem::path& file, Mode mode) {
    const int flags = mode == Mode::read ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
    int fd = ::open(file.c_str(), flags, 0644);
    if (fd < 0 && errno == EACCES && mode == Mode::replace) {
        // An earlier read-only copy is overwritten like any other file.
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) {
            // Adds the owner's write bit and leaves it set afterwards. If that fails, the second
            // open fails too and gives the reason.
            std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                         ec);
            fd = ::open(file.c_str(), flags, 0644);
        }
    }
    if (fd < 0) {
        error_ = std::strerror(errno);
        return;
    }
    handle_ = fd;
}

// The result of this close is dropped; a writer that must know whether its data arrived calls
// close() first.
NativeFile::~NativeFile() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

std::int64_t NativeFile::readAt(char* into, std::size_t size, std::uint64_t offset) {
    for (;;) {
        // pread takes its own offset and leaves the shared file position alone, so threads do not
        // disturb each other or read().
        const ssize_t n = ::pread(static_cast<int>(handle_), into, size, static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error_ = std::strerror(errno);
        return -1;
    }
}

std::int64_t NativeFile::read(char* into, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), into, size);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        error_ = std::strerror(errno);
        return -1;
    }
}

bool NativeFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(static_cast<int>(handle_), data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = std::strerror(errno);
            return false;
        }
        // After a short write the loop continues behind the bytes already taken; true therefore
        // means that all of them were accepted.
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

FileStamp NativeFile::stamp() {
    struct stat status {};
    if (::fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode)) return {};
    return {true, static_cast<std::uint64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
            status.st_mtim.tv_nsec};
}

void NativeFile::setModificationTime(long long posixSeconds) {
    // Through the open descriptor: no second lookup of the path.
    const timespec times[2] = {{static_cast<time_t>(posixSeconds), 0}, {static_cast<time_t>(posixSeconds), 0}};
    ::futimens(static_cast<int>(handle_), times);
}

bool NativeFile::close() {
    if (handle_ == -1) return true;
    const int fd = static_cast<int>(handle_);
    // Cleared before closing, even if the close fails: the number may be reused at once, and the
    // destructor must not close someone else's file.
    handle_ = -1;
    if (::close(fd) != 0 && errno != EINTR) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

std::optional<std::uint32_t> unixModeOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0) return std::nullopt;
    return static_cast<std::uint32_t>(status.st_mode);
}

std::string defaultTextEncoding() { return "UTF-8"; }

std::vector<std::string> commandLineArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void prepareConsole() {}

// Converts into a growing buffer. iconv moves the input pointer and count itself, so each round of
// the loop carries on where the last one stopped.
std::string convertEncoding(std::string_view text, const std::string& from, const std::string& to) {
    iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw ConversionError("unknown text encoding " + from + " or " + to);
    std::string out;
    // Four bytes for each input byte plus a margin, so 10 bytes of text start with 56; the loop
    // enlarges it when that is not enough.
    out.resize(text.size() * 4 + 16);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    size_t written = 0;
    while (true) {
        // Worked out afresh each round from the count, because a resize may move the buffer.
        char* outPtr = out.data() + written;
        size_t outLeft = out.size() - written;
        // With no input left, as for empty text, a null input only resets the conversion state and
        // the call succeeds.
        const size_t result = ::iconv(cd, inLeft ? &in : nullptr, &inLeft, &outPtr, &outLeft);
        written = out.size() - outLeft;
        if (result != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush any shift state.
                outPtr = out.data() + written;
                outLeft = out.size() - written;
                ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
                written = out.size() - outLeft;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            // Doubling keeps the bytes already written, and the conversion resumes after them.
            out.resize(out.size() * 2);
            continue;
        }
        // The offset, counted from 0, of the first byte not converted: 10 bytes with 3 left gives
        // byte 7.
        const size_t at = text.size() - inLeft;
        ::iconv_close(cd);
        throw ConversionError(std::string(errno == EILSEQ ? "invalid" : "incomplete") + " " + from +
                                 " text at byte " + std::to_string(at) +
                                 (to == "UTF-8" ? "" : " (or not representable in " + to + ")"));
    }
    ::iconv_close(cd);
    out.resize(written);
    return out;
}

std::FILE* openNewFile(const std::filesystem::path& file) {
    // O_EXCL makes the test for the name and the creation one step, so two processes cannot both
    // get the file.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

// Opens the lock file, tries flock without waiting, then checks that the file locked is still the
// one the name leads to. Only the held state stores a descriptor; busy and unsupported close
// theirs and leave handle_ at -1.
FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& name) : file_(folder / name) {
    // A lock file removed by the holder as it finished may still be open here: such a lock guards
    // nothing, so take it again on the file that the name now gives.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) throw ConversionError("cannot make the lock file " + utf8Of(file_) + ": " + std::strerror(errno));
        int result;
        do result = ::flock(fd, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK) {
                state_ = State::busy;
                return;
            }
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL) {
                state_ = State::unsupported;
                return;
            }
            throw ConversionError("cannot lock " + utf8Of(file_) + ": " + std::strerror(error));
        }
        struct stat held {}, named {};
        // Suppose the holder unlinks the file after this open but before the flock: the lock then
        // succeeds on a file without a name, while another process could create and lock a new
        // one. Differing device or inode numbers reveal this, and the loop opens the name again.
        if (::fstat(fd, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            handle_ = fd;
            state_ = State::held;
            return;
        }
        ::close(fd);
    }
    // The file was replaced on all 16 tries, so others are using the folder, and it is reported as
    // busy.
    state_ = State::busy;
}

FolderLock::~FolderLock() {
    // Without the lock, the file belongs to another holder and must not be removed.
    if (handle_ < 0) return;
    // Removed while still held, so whoever opens the name next makes a new file and finds it free.
    ::unlink(file_.c_str());
    ::close(static_cast<int>(handle_));
}

void loadTimeZoneOnce() {
    // setenv is not thread-safe against readers of the environment, so call this before other
    // threads start. Children started later inherit the value.
    if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}

// An ignored signal stays ignored across exec, so child processes inherit this too.
void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

void endThisProcessAbruptly() {
    // The whole process goes at once, whichever thread asks.
    ::kill(::getpid(), SIGKILL);
    // Reached only if the first kill did not take effect; the function is declared noreturn, so
    // control must not run off its end.
    std::raise(SIGKILL);
    ::_exit(137);
}

namespace {

// Built once, on first use, and kept for the life of the process. A separate locale object makes
// the result independent of the locale the program or user has set. Where "C.UTF-8" is not
// installed, the plain "C" locale serves instead.
locale_t utf8Locale() {
    static const locale_t locale = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l ? l : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

} // namespace

char32_t platformdetail::lowerCaseOf(char32_t codePoint) {
    // One code point in, one out: a character without a lower-case form comes back unchanged.
    return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(codePoint), utf8Locale()));
}

} // namespace zub
