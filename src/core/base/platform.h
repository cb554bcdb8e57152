#pragma once

// Everything that differs between host systems lives behind this header: platform_posix.cpp and
// platform_win32.cpp implement it for each (CMake picks one), platform.cpp holds what they share.
// Native values (process and file handles, descriptors) stay opaque here.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace zub {

// Whether this program is built for Windows, for the few rules that differ there (backslashes as
// folder separators, drive letters, program names ending in ".exe").
#ifdef _WIN32
inline constexpr bool hostIsWindows = true;
#else
inline constexpr bool hostIsWindows = false;
#endif
// The characters that separate the folders of a path on this system.
inline constexpr std::string_view hostPathSeparators = hostIsWindows ? "/\\" : "/";

// A child process started without a shell, its standard output and error read through pipes.
class ChildProcess {
public:
    // Starts args[0] with the given arguments; throws ConversionError naming the program when it
    // cannot be started.
    explicit ChildProcess(const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads both streams until they end. Each line of standard output (CR, LF or CR LF end a line)
    // goes to onOutputLine as soon as it is complete; standard error is read at the same time so a
    // child that fills it never stalls, and its lines are returned.
    std::vector<std::string> readLines(const std::function<void(const std::string&)>& onOutputLine);

    // Closes the streams and waits for the child; returns its exit status, or minus the signal
    // number when a signal ended it. Later calls return the same value.
    int wait();

    // Sends a signal to the child while it runs (SIGKILL to stop it at once). On Windows, which has
    // no signals, any number ends the child at once, its status then 128 plus the number.
    void signal(int number);

private:
    // The host's own values: a process id and two pipe descriptors on POSIX systems, a process
    // handle and two pipe handles on Windows; -1 when there is none.
    std::intptr_t process_ = -1;
    std::intptr_t output_ = -1;
    std::intptr_t errors_ = -1;
    std::optional<int> status_;
};

// The folder of the running executable, absolute.
std::filesystem::path executableFolder(const char* argv0);

// The folder that holds the program's shipped files (conf/, gui/, data/), given the folder of its
// executable: that folder itself when it has data/ beside the executable (the self-contained program
// folder a build lays out, or an unpacked copy), else the install's <prefix>/share/zubconverter when
// the executable sits in <prefix>/bin and that folder has data/, else the executable's folder.
std::filesystem::path shippedDataFolder(const std::filesystem::path& executableFolder);

// The program folder: the shipped files' folder of the running executable.
std::filesystem::path programFolder(const char* argv0);

// A variable of the process's environment, as UTF-8 text; absent when unset.
std::optional<std::string> environmentVariable(const char* name);
// The home folder the system records for the user's account, whatever the environment says: the
// password database's (POSIX), the profile folder (Windows). Empty when none is known.
std::filesystem::path accountHomeFolder();
// Whether this process may create files in the folder (a read-only mount answers no even to root).
bool folderWritable(const std::filesystem::path& folder);
// Whether the file is one this process may run: a regular file it may execute (POSIX), any
// regular file (Windows).
bool isRunnableFile(const std::filesystem::path& file);
// The broken-down local time of a POSIX time.
std::tm localTimeOf(std::time_t time);
// Makes one folder whose parent exists; false (with errno set, EEXIST when the name is taken) when
// it cannot.
bool makeOneFolder(const std::filesystem::path& folder);
// Removes a folder if it is empty; answers whether it did.
bool removeEmptyFolder(const std::filesystem::path& folder);

// Whether lines printed to the file descriptor may be coloured: it is a terminal and the
// environment variable NO_COLOR is unset or empty.
bool colourWanted(int fd);

// Whether the file descriptor writes to a regular file (not a terminal, pipe or socket, whose
// reader may wait for each line).
bool writesToFile(int fd);

// A readable name for the dynamic type of an exception.
std::string typeName(const std::type_info& type);

// Unicode lower case of UTF-8 text (bytes that are not UTF-8 stay as they are).
std::string toLowerText(std::string_view text);

// Writes (or appends) text to a file and waits until it is on the disk, together with the folder
// entry that names it. Throws ConversionError naming the file.
void writeFileDurably(const std::filesystem::path& file, std::string_view text, bool append = false);
// The same without the flushes: what a kill of the program cannot undo, but a power loss can.
void writeFileUnsynced(const std::filesystem::path& file, std::string_view text, bool append = false);
// Flushes everything written to the file system that holds the folder to its disk (one call for
// any number of files); throws ConversionError when the disk reports a failure.
void syncFileSystemOf(const std::filesystem::path& folder);
// Removes a file and waits until its removal is on the disk; a missing file is no error.
void removeFileDurably(const std::filesystem::path& file);

// Makes a folder and the folders above it that are missing, as std::filesystem::create_directories
// does (a folder already there is no error), in one call when only the last one is missing.
void makeFolders(const std::filesystem::path& folder);

// Renames unless something has the new name already (then answers false, moving nothing), in one
// step where the file system can, else by looking first. Throws std::filesystem::filesystem_error
// for other failures.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Sets the modification time of a file from a POSIX time, ignoring failures.
void setModificationTime(const std::filesystem::path& file, long long posixSeconds);

// What one stat call tells of a file: whether it is a regular file, its size and its modification
// time to the nanosecond. A link is followed, or not with `followLinks` false (a link is then not
// a regular file); a missing file is not one either.
struct FileStamp {
    bool regular = false;
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp fileStamp(const std::filesystem::path& file, bool followLinks = true);
// Gives a file the modification time of a stamp; answers whether it could.
bool setModificationTime(const std::filesystem::path& file, const FileStamp& stamp);

// Which file or folder a path names, whatever path leads to it (links, bind mounts): the device
// and the file's number on it. Absent when the path cannot be looked at. Links are followed.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// A file opened for reading or writing, in binary mode and never inherited by a child process,
// closed when the object goes. A call that fails answers false or -1 and leaves the system's words
// for the reason in error().
class NativeFile {
public:
    enum class Mode {
        read,    // an existing file, for reading
        replace, // for writing, created or emptied; a read-only file of that name is made writable first
    };
    NativeFile(const std::filesystem::path& file, Mode mode);
    ~NativeFile();
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool isOpen() const { return handle_ != -1; }
    const std::string& error() const { return error_; }

    // Reads up to `size` bytes at `offset`, leaving no position behind (threads may share the
    // file); answers how many were read, 0 at the end of the file.
    std::int64_t readAt(char* into, std::size_t size, std::uint64_t offset);
    // Reads up to `size` bytes where the last read ended.
    std::int64_t read(char* into, std::size_t size);
    bool writeAll(const char* data, std::size_t size);
    // What fileStamp tells of a path, for the open file.
    FileStamp stamp();
    // Sets the file's modification time; a failure is ignored.
    void setModificationTime(long long posixSeconds);
    // Closes the file; false when the system reports that written data did not reach it.
    bool close();

private:
    std::intptr_t handle_ = -1; // a descriptor (POSIX) or a handle (Windows)
    std::string error_;
};

// The type and permission bits of a file as a Unix system gives them (st_mode), which zip entries
// record; on Windows those of a regular file, 0644 or 0444 when it is read-only. Absent when the
// file cannot be looked at.
std::optional<std::uint32_t> unixModeOf(const std::filesystem::path& file);

// The name of the system's default encoding of text files ("UTF-8" on Linux, the ANSI code page
// such as "CP1252" on Windows).
std::string defaultTextEncoding();

// The program's arguments as UTF-8 text, its own name first (on Windows read again from the wide
// command line, whatever the code page of argv).
std::vector<std::string> commandLineArguments(int argc, char** argv);
// Sets the console up for the program's UTF-8 output (Windows); nothing elsewhere.
void prepareConsole();

// Converts text between encodings named as the encoding detector names them ("UTF-8",
// "WINDOWS-1252", "ISO-8859-5", "cp437", ...); throws ConversionError when the text is not valid in
// the source encoding or cannot be written in the target one, or when an encoding is unknown.
std::string convertEncoding(std::string_view text, const std::string& from, const std::string& to);

// Creates a new, empty file and opens it for writing (binary), or answers null with errno set: fails
// (EEXIST) when anything has that name already, a link too, which is never followed.
std::FILE* openNewFile(const std::filesystem::path& file);

// An exclusive lock on a folder, through a lock file inside it, held while the object lives. The
// system releases it when the process ends, however it ends, so a killed run never leaves the
// folder locked. The lock file is removed when the lock is given back.
class FolderLock {
public:
    enum class State {
        held,        // this process holds the lock
        busy,        // another process holds it
        unsupported, // the folder's file system has no locks (some network shares): nothing is held
    };

    // Tries once to take the lock through the file `name` in `folder`; never waits. Throws
    // ConversionError naming the lock file when it cannot be made.
    FolderLock(const std::filesystem::path& folder, const std::string& name);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    State state() const { return state_; }
    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    std::intptr_t handle_ = -1; // the lock file's descriptor (POSIX) or handle (Windows)
    State state_ = State::busy;
};

// Ends this process at once, as `kill -9` would: nothing is unwound, flushed or removed.
[[noreturn]] void endThisProcessAbruptly();

// A write beyond the process's file-size limit (ulimit -f) then fails with an error (EFBIG) that
// names the file, instead of the signal ending the whole process.
void ignoreFileSizeSignal();
// Has the C library read the local time zone once for the whole process: without TZ it looks at
// /etc/localtime again at each local-time conversion, and a run converts the time of every entry of
// every archive. TZ, when set, is left as it is.
void loadTimeZoneOnce();

} // namespace zub
