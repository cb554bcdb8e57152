// The platform layer on Windows: processes, pipes, locks, durable writes, file times. Paths go to
// the wide (UTF-16) calls; text the user reads is UTF-8.

#include "base/platform.h"

#include "base/errors.h"
#include "base/platformdetail.h"
#include "base/utf8path.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace zub {

namespace {

// Invalid UTF-8 does not fail here: with no flags set, Windows puts replacement characters in its
// place. Empty text returns early because the call reports a length of 0 as an error.
std::wstring wideOf(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures. The size is passed explicitly, so no terminating null is
    // counted or written.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// The length excludes any terminator. The check also keeps out -1, which the call would take to
// mean "null-terminated".
std::string narrowOf(const wchar_t* text, int length) {
    if (length <= 0) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The system's words for an error code, in UTF-8, without the line end it comes with.
std::string errorText(DWORD code) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address here,
    // hence the odd cast below. The block must go back through LocalFree.
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text = length ? narrowOf(message, static_cast<int>(length)) : "error " + std::to_string(code);
    if (message) ::LocalFree(message);
    // The full stop goes too, so that the words can stand inside a longer message.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

// The errno value closest to a Windows error code, for callers that look at errno.
int errnoOf(DWORD code) {
    // makeOneFolder and openNewFile report through this. A code without a close match becomes EIO.
    switch (code) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    default: return EIO;
    }
}

// Keeps the Windows code itself under system_category, so the message has the system's words and
// the code can still be compared with std::errc values.
std::filesystem::filesystem_error fileSystemError(const char* what, const std::filesystem::path& path, DWORD code) {
    return std::filesystem::filesystem_error(what, path, std::error_code(static_cast<int>(code), std::system_category()));
}

// The classes hold handles as integers. INVALID_HANDLE_VALUE is -1 in this form, which is the
// value that stands for "no handle" throughout.
HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Resetting to -1 makes a second call do nothing. readLines() and wait() both close the same pipes
// and depend on that.
void closeHandle(std::intptr_t& value) {
    if (value != -1) {
        ::CloseHandle(handleOf(value));
        value = -1;
    }
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a blank
// or a quote or is empty, a quote preceded by a backslash, and backslashes doubled before a quote.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    // Backslashes alone need no quoting, since the parser treats them specially only before a
    // quote: C:\a\b is copied as it stands.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // Backslashes are counted, not written, until the next character shows whether they must be
    // doubled.
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Two for each backslash held back and one for the quote itself: one backslash
            // followed by a quote becomes three backslashes and the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line += c;
    }
    // The closing quote follows, so trailing backslashes are doubled: the folder "C:\my dir\" ends
    // in two backslashes. With one, the parser would take the closing quote as part of the
    // argument.
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// A file handle for what the path names (a folder too), for reading or writing its attributes;
// links are followed. INVALID_HANDLE_VALUE when it cannot be opened.
HANDLE openForAttributes(const std::filesystem::path& path, DWORD access) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder. Everything is shared, so
    // the handle does not hinder others' opens, and the caller must close it.
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// 100-nanosecond steps between 1601-01-01 (Windows) and 1970-01-01 (POSIX).
constexpr std::int64_t windowsEpochOffset = 116444736000000000LL;

// One second and 500 nanoseconds give 10000000 + 5 ticks after 1970, or 116444736010000005 in all.
// Anything below 100 nanoseconds is dropped.
FILETIME fileTimeOf(std::int64_t seconds, long nanoseconds) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(seconds * 10000000LL + nanoseconds / 100 + windowsEpochOffset);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return time;
}

void stampFrom(const FILETIME& time, FileStamp& stamp) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) -
        windowsEpochOffset;
    std::int64_t seconds = ticks / 10000000LL;
    std::int64_t rest = ticks % 10000000LL;
    // Division rounds towards zero, so times before 1970 leave a negative rest. One tick before
    // the epoch gives seconds 0 and rest -1, corrected to seconds -1 and 999999900 nanoseconds.
    // The nanoseconds thus stay between 0 and 999999900.
    if (rest < 0) {
        rest += 10000000LL;
        --seconds;
    }
    stamp.seconds = seconds;
    stamp.nanoseconds = static_cast<long>(rest * 100);
}

} // namespace

// Starts args[0] with its output and errors going into two pipes. On success the object owns the
// process handle and both read ends. When a pipe or the process cannot be made it closes what it
// opened and throws.
ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    if (args.empty()) throw ConversionError("no program to start");
    // Both ends of a pipe get the same attributes, so both start out inheritable and the read ends
    // are taken back below.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inheritable, 0)) throw ConversionError(errorText(::GetLastError()));
    if (!::CreatePipe(&errRead, &errWrite, &inheritable, 0)) {
        // Read before CloseHandle can replace it.
        const DWORD error = ::GetLastError();
        ::CloseHandle(outRead);
        ::CloseHandle(outWrite);
        throw ConversionError(errorText(error));
    }
    // Only the child's ends are inherited.
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // Standard input is the null device, so a child that reads gets the end of input at once and
    // does not wait on our console.
    HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                   OPEN_EXISTING, 0, nullptr);

    std::wstring commandLine;
    for (const std::string& arg : args) appendArgument(commandLine, wideOf(arg));
    // Given as the application name, so the system starts this very path: no search along PATH,
    // and no guessing at which blank the program's name ends.
    const std::wstring program = wideOf(args[0]);

    // The child inherits exactly these handles, nothing else of ours.
    std::vector<HANDLE> inherited{outWrite, errWrite};
    if (nothing != INVALID_HANDLE_VALUE) inherited.push_back(nothing);
    // This call is meant to fail: it only reports how large the attribute buffer must be.
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> attributeBuffer(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    // The attribute list refers to the elements of inherited by address, so that vector must stay
    // unchanged until the process has been created. If the list cannot be set up, the child is
    // still started, with plain inheritance.
    const bool listed = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    // The size of the extended structure, not of the inner one, tells Windows that an attribute
    // list follows.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing == INVALID_HANDLE_VALUE ? nullptr : nothing;
    startup.StartupInfo.hStdOutput = outWrite;
    startup.StartupInfo.hStdError = errWrite;
    startup.lpAttributeList = listed ? attributes : nullptr;

    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets a buffer of its own. Handle
    // inheritance must be on even with an explicit list.
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0), nullptr,
                                          nullptr, &startup.StartupInfo, &info);
    // Taken before the cleanup below, whose calls can overwrite it.
    const DWORD error = ::GetLastError();
    // Our copies of the write ends must go now. While the parent holds one, the pipe has a writer
    // left and readLines() would not see the end of the output after the child exits.
    if (listed) ::DeleteProcThreadAttributeList(attributes);
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        throw ConversionError("cannot start " + args[0] + ": " + errorText(error));
    }
    ::CloseHandle(info.hThread);
    // From here the fields own the handles: wait() closes the process, and readLines() or wait()
    // closes the pipes.
    process_ = valueOf(info.hProcess);
    output_ = valueOf(outRead);
    errors_ = valueOf(errRead);
}

// Blocks until the child has ended if nobody waited before. An exception must not leave a
// destructor, so it is swallowed.
ChildProcess::~ChildProcess() {
    try {
        wait();
    } catch (...) {
    }
}

// Standard output goes to the callback on the calling thread, and the lines of standard error are
// returned. Both pipes are closed at the end, so a second call returns nothing. The exit code is
// left to wait().
std::vector<std::string> ChildProcess::readLines(const std::function<void(const std::string&)>& onOutputLine) {
    // Windows has no poll for pipes: standard error is read on a thread of its own, so that a child
    // that fills it never stalls, and standard output here, each line handed on as it comes.
    std::vector<std::string> errorLines;
    std::thread errorReader;
    if (errors_ != -1) {
        // The thread writes to a local vector by reference, which holds because it is joined
        // before this method returns. Nothing else touches the vector in the meantime.
        errorReader = std::thread([this, &errorLines] {
            platformdetail::LineSplitter lines;
            const auto keep = [&errorLines](const std::string& line) { errorLines.push_back(line); };
            std::array<char, 65536> buffer;
            DWORD n = 0;
            // Once the child's last write end is closed, ReadFile fails with a broken pipe. That
            // is the normal way out of this loop.
            while (::ReadFile(handleOf(errors_), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) && n > 0)
                lines.feed(buffer.data(), n, keep);
            lines.finish(keep);
        });
    }
    // The exception is kept for later: leaving now would destroy a thread that is still joinable,
    // which ends the whole program through std::terminate.
    std::exception_ptr failure;
    if (output_ != -1) {
        try {
            platformdetail::LineSplitter lines;
            std::array<char, 65536> buffer;
            DWORD n = 0;
            while (::ReadFile(handleOf(output_), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr) &&
                   n > 0)
                lines.feed(buffer.data(), n, onOutputLine);
            lines.finish(onOutputLine);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (errorReader.joinable()) {
        // A callback that failed leaves the child writing: end it, so that the reader sees the end.
        if (failure) signal(9);
        errorReader.join();
    }
    // Only after the join, because the reader thread uses errors_ until then.
    closeHandle(output_);
    closeHandle(errors_);
    if (failure) std::rethrow_exception(failure);
    return errorLines;
}

// Windows has no signals, so whatever the number, the child is ended at once. Its exit code is 128
// plus the number, as a POSIX shell reports it: signal(9) gives 137. After wait() this does
// nothing.
void ChildProcess::signal(int number) {
    if (process_ != -1 && !status_) ::TerminateProcess(handleOf(process_), static_cast<UINT>(128 + number));
}

// Closes the pipes first, since a child blocked on a full pipe that nobody reads would never end.
// Output not yet read is lost, so readLines() has to come before.
int ChildProcess::wait() {
    closeHandle(output_);
    closeHandle(errors_);
    // The process handle is gone after the first wait; later calls answer from the kept status.
    if (status_) return *status_;
    // No process and no status: there is nothing to wait for.
    if (process_ == -1) return -1;
    ::WaitForSingleObject(handleOf(process_), INFINITE);
    DWORD code = 0;
    const bool known = ::GetExitCodeProcess(handleOf(process_), &code);
    closeHandle(process_);
    // An exit code that cannot be read counts as -1, and is remembered like any other.
    status_ = known ? static_cast<int>(code) : -1;
    return *status_;
}

std::filesystem::path executableFolder(const char* argv0) {
    std::wstring name(512, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) break;
        // A path that does not fit is cut and the returned length equals the buffer size. Only a
        // smaller length is a whole path; otherwise the buffer doubles, from 512 to 1024 and so
        // on.
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
    // Reached only when the system cannot name the program. An argv[0] without a folder part then
    // gives the current folder.
    const std::filesystem::path started = argv0 ? argv0 : "";
    return std::filesystem::absolute(started.parent_path().empty() ? "." : started.parent_path());
}

// Tells a variable that is not set (no value) from one that is set but empty (an empty string).
std::optional<std::string> environmentVariable(const char* name) {
    const std::wstring wideName = wideOf(name);
    const DWORD size = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
    }
    // The first call counts the terminating null and the second does not: for "abc" size is 4 and
    // length 3. Using length keeps the null out of the result.
    std::wstring value(size, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    return narrowOf(value.data(), static_cast<int>(length));
}

std::filesystem::path accountHomeFolder() {
    // The call allocates this string, and it is to be freed with CoTaskMemFree whether the call
    // succeeds or not; null is accepted there. On failure the returned path is empty.
    wchar_t* profile = nullptr;
    std::filesystem::path home;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &profile))) home = profile;
    ::CoTaskMemFree(profile);
    return home;
}

bool folderWritable(const std::filesystem::path& folder) {
    // Windows tells no write permission of a folder short of its access lists: try it.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The process id keeps programs running at the same time apart, and the counter steps past
        // names that are already taken.
        const std::filesystem::path probe =
            folder / (L".zubconverter-write-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(attempt));
        // CREATE_NEW leaves an existing file of that name untouched, and FILE_FLAG_DELETE_ON_CLOSE
        // removes the probe when its handle closes.
        const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
            return true;
        }
        // Only a taken name is worth another try. Any other error is the answer itself: nothing
        // can be made here.
        if (::GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

// Windows keeps no execute bit, so any regular file passes. The error code overload makes a
// missing or unreadable path false rather than an exception.
bool isRunnableFile(const std::filesystem::path& file) {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

std::tm localTimeOf(std::time_t time) {
    std::tm local{};
    ::localtime_s(&local, &time);
    return local;
}

// Makes one level only. Unlike makeFolders, a folder that already exists is a failure here, with
// errno set to EEXIST.
bool makeOneFolder(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return true;
    errno = errnoOf(::GetLastError());
    return false;
}

bool removeEmptyFolder(const std::filesystem::path& folder) { return ::RemoveDirectoryW(folder.c_str()) != 0; }

bool colourWanted(int fd) {
    const char* noColour = std::getenv("NO_COLOR");
    // NO_COLOR counts only when it is not empty.
    if (noColour != nullptr && *noColour != '\0') return false;
    if (::_isatty(fd) == 0) return false;
    // Colours are escape sequences, which a console shows only with virtual terminal processing on.
    const HANDLE console = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    DWORD mode = 0;
    // _isatty is true of any character device, the null device among them; GetConsoleMode succeeds
    // only for a real console.
    if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // An older console refuses the mode, and then no colours are used. The mode belongs to the
    // console and is not set back here.
    return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// True for a file on disk, false for a console, a pipe or the null device.
bool writesToFile(int fd) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK;
}

namespace platformdetail {

// Replaces the file's content, or appends to it, and throws on the first error. With sync set it
// returns only after the data has been flushed to the disk.
void writeFileSyncing(const std::filesystem::path& file, std::string_view text, bool append, bool sync) {
    // FILE_APPEND_DATA without general write access makes every write land at the end of the file.
    // Others may read, rename or remove the file meanwhile, but not open it for writing.
    const HANDLE handle =
        ::CreateFileW(file.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                      nullptr, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw ConversionError("cannot write " + utf8Of(file) + ": " + errorText(::GetLastError()));
    DWORD error = 0;
    while (!text.empty() && error == 0) {
        // WriteFile counts in 32 bits, so long text goes in pieces of at most 1 GiB: 2.5 GiB takes
        // at least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, text.data(), chunk, &written, nullptr)) {
            error = ::GetLastError();
            break;
        }
        // Advances by what was really written, so a short write continues where it stopped.
        text.remove_prefix(written);
    }
    // NTFS keeps its folder entries in its own journal: there is no folder to flush as on POSIX.
    if (error == 0 && sync && !::FlushFileBuffers(handle)) error = ::GetLastError();
    // The handle is closed on the error path too. A failed close is reported only when nothing
    // failed before it, so the first cause is the one named.
    if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
    if (error != 0) throw ConversionError("cannot write " + utf8Of(file) + ": " + errorText(error));
}

} // namespace platformdetail

void syncFileSystemOf(const std::filesystem::path& folder) {
    // Flushing a whole volume needs administrator rights on Windows; without them the files'
    // own writes are what the system guarantees, and the run goes on as it would on a disk that
    // has no cache to flush.
    std::error_code ec;
    // For D:\out the root name is D:, which becomes \\.\D: below. Without a trailing backslash
    // that names the volume itself and not its root folder.
    const std::filesystem::path root = std::filesystem::absolute(folder, ec).root_name();
    if (ec || root.empty()) return;
    const std::wstring volume = L"\\\\.\\" + root.wstring();
    const HANDLE handle = ::CreateFileW(volume.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    const bool flushed = ::FlushFileBuffers(handle);
    // Read before CloseHandle; it has a meaning only when the flush failed.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    // These two codes mean that the flush is not allowed or not offered for this volume, which is
    // no reason to stop.
    if (!flushed && error != ERROR_ACCESS_DENIED && error != ERROR_INVALID_FUNCTION)
        throw ConversionError("cannot flush the files written into " + utf8Of(folder) + " to the disk: " +
                              errorText(error));
}

void removeFileDurably(const std::filesystem::path& file) {
    if (::DeleteFileW(file.c_str())) return;
    const DWORD error = ::GetLastError();
    // A file that is already gone is the wanted result, so it is no error.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
    throw ConversionError("cannot remove " + utf8Of(file) + ": " + errorText(error));
}

// Tries the deepest folder first and goes up only when its parent is missing. With only a present,
// a\b\c fails, the recursion makes a\b, and a\b\c is then made on the second try.
void makeFolders(const std::filesystem::path& folder) {
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return;
    DWORD error = ::GetLastError();
    const std::filesystem::path parent = folder.parent_path();
    // The parent of a root is the root itself; without the last test the recursion would not end
    // there.
    if (error == ERROR_PATH_NOT_FOUND && !parent.empty() && parent != folder) {
        makeFolders(parent);
        if (::CreateDirectoryW(folder.c_str(), nullptr)) return;
        error = ::GetLastError();
    }
    std::error_code ec;
    // An existing folder is fine, also when another process made it between the two tries.
    if (error == ERROR_ALREADY_EXISTS && std::filesystem::is_directory(folder, ec)) return;
    // Something other than a folder has the name, so the error says that and not merely "already
    // exists".
    if (error == ERROR_ALREADY_EXISTS)
        throw std::filesystem::filesystem_error("cannot create the folder", folder,
                                                std::make_error_code(std::errc::not_a_directory));
    throw fileSystemError("cannot create the folder", folder, error);
}

bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the new name is taken: one step.
    if (::MoveFileExW(from.c_str(), to.c_str(), 0)) return true;
    // False means only that the new name is taken; any other failure throws. As
    // MOVEFILE_COPY_ALLOWED is not given either, a file is not copied to another volume but the
    // move fails.
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw std::filesystem::filesystem_error("cannot rename", from, to,
                                            std::error_code(static_cast<int>(error), std::system_category()));
}

// Gives a default stamp for whatever is not a regular file: a missing path, a folder, a link to a
// folder, or any link when links are not followed.
FileStamp fileStamp(const std::filesystem::path& file, bool followLinks) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data)) return {};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    // GetFileAttributesExW describes the link itself, so its size and time must be replaced by
    // those of the target, read through a handle that follows the link.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A link: what it leads to, when links are followed.
        if (!followLinks) return {};
        const HANDLE handle = openForAttributes(file, FILE_READ_ATTRIBUTES);
        if (handle == INVALID_HANDLE_VALUE) return {};
        BY_HANDLE_FILE_INFORMATION info{};
        const bool known = ::GetFileInformationByHandle(handle, &info);
        ::CloseHandle(handle);
        if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
        data.nFileSizeHigh = info.nFileSizeHigh;
        data.nFileSizeLow = info.nFileSizeLow;
        data.ftLastWriteTime = info.ftLastWriteTime;
    }
    FileStamp stamp;
    stamp.regular = true;
    // The size comes in two 32-bit halves: a high half of 1 and a low half of 0 make 4 GiB.
    stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    stampFrom(data.ftLastWriteTime, stamp);
    return stamp;
}

bool setModificationTime(const std::filesystem::path& file, const FileStamp& stamp) {
    const HANDLE handle = openForAttributes(file, FILE_WRITE_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return false;
    const FILETIME time = fileTimeOf(stamp.seconds, stamp.nanoseconds);
    // The creation time, passed as null, is left alone. The last access time is set along with the
    // modification time.
    const bool set = ::SetFileTime(handle, nullptr, &time, &time);
    ::CloseHandle(handle);
    return set;
}

// The volume's serial number and the file's index on it together name a file, so two paths that
// lead to one file, through a hard link or a symbolic one, give equal identities.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path) {
    const HANDLE handle = openForAttributes(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info);
    ::CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// A file that cannot be opened does not throw: the reason goes into error_ and handle_ is not set.
// Write mode creates the file or empties an existing one.
NativeFile::NativeFile(const std::filesystem::path& file, Mode mode) {
    const bool reading = mode == Mode::read;
    const auto open = [&] {
        // Others may read, write, rename and remove the file while it is open here, as on POSIX.
        return ::CreateFileW(file.c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             reading ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE handle = open();
    // CREATE_ALWAYS is refused with this error when the existing file is read-only, but also for
    // folders and missing rights, so the attributes have to decide.
    if (handle == INVALID_HANDLE_VALUE && !reading && ::GetLastError() == ERROR_ACCESS_DENIED) {
        // An earlier read-only copy is overwritten like any other file.
        const DWORD attributes = ::GetFileAttributesW(file.c_str());
        // The attribute is cleared and the file opened once more only if it exists, is no folder
        // and really is read-only. Otherwise the first error is put back, since these calls may
        // have replaced it for the message below.
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (attributes & FILE_ATTRIBUTE_READONLY) &&
            ::SetFileAttributesW(file.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
            handle = open();
        else
            ::SetLastError(ERROR_ACCESS_DENIED);
    }
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = errorText(::GetLastError());
        return;
    }
    handle_ = valueOf(handle);
}

NativeFile::~NativeFile() { closeHandle(handle_); }

// Returns the bytes read, 0 at the end and -1 on an error. The handle is not opened for overlapped
// use, so the call still waits for the data. It also moves the file position, which changes where
// a following read() goes on.
std::int64_t NativeFile::readAt(char* into, std::size_t size, std::uint64_t offset) {
    OVERLAPPED at{};
    // The offset is split into halves: 5 GiB, or 0x140000000, becomes 0x40000000 and 1.
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    // One call reads at most 1 GiB and may return less than was asked for, so callers must go by
    // the returned count.
    if (::ReadFile(handleOf(handle_), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &read, &at))
        return read;
    const DWORD error = ::GetLastError();
    // With an explicit offset, reading at or past the end is reported as an error, which becomes
    // the usual 0.
    if (error == ERROR_HANDLE_EOF) return 0;
    error_ = errorText(error);
    return -1;
}

// Goes on from the current file position, with the same results as readAt().
std::int64_t NativeFile::read(char* into, std::size_t size) {
    DWORD read = 0;
    if (::ReadFile(handleOf(handle_), into, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &read, nullptr))
        return read;
    const DWORD error = ::GetLastError();
    // On a pipe the end shows as a broken pipe, once the writer has closed its side.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    error_ = errorText(error);
    return -1;
}

// Repeats until everything is written. After a false return, part of the data may already be in
// the file.
bool NativeFile::writeAll(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD written = 0;
        if (!::WriteFile(handleOf(handle_), data, static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30)), &written,
                         nullptr)) {
            error_ = errorText(::GetLastError());
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// Asks the open handle and not the path, so the answer is about this file even if it has been
// renamed since.
FileStamp NativeFile::stamp() {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handleOf(handle_), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return {};
    FileStamp stamp;
    stamp.regular = true;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stampFrom(info.ftLastWriteTime, stamp);
    return stamp;
}

void NativeFile::setModificationTime(long long posixSeconds) {
    const FILETIME time = fileTimeOf(posixSeconds, 0);
    ::SetFileTime(handleOf(handle_), nullptr, &time, &time);
}

bool NativeFile::close() {
    if (handle_ == -1) return true;
    const HANDLE handle = handleOf(handle_);
    // Forgotten before the close is tried, so the destructor does not close the same handle again,
    // even after a failure.
    handle_ = -1;
    if (::CloseHandle(handle)) return true;
    error_ = errorText(::GetLastError());
    return false;
}

// Builds a POSIX mode, file type bits included, from the few attributes Windows has. Folders are
// tested first, so a read-only mark on a folder changes nothing.
std::optional<std::uint32_t> unixModeOf(const std::filesystem::path& file) {
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return 040755u;
    return (attributes & FILE_ATTRIBUTE_READONLY) ? 0100444u : 0100644u;
}

std::string defaultTextEncoding() {
    // The system's ANSI code page as its locale sets it: the program's manifest makes GetACP() answer
    // UTF-8 for the narrow calls of libraries, which is not what the system's other programs (DOSBox
    // among them) read and write.
    DWORD page = 0;
    // LOCALE_RETURN_NUMBER makes the call store a DWORD where it otherwise writes text. The buffer
    // size is still counted in wide characters, so it is 4 / 2 = 2.
    if (::GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                         reinterpret_cast<wchar_t*>(&page), sizeof page / sizeof(wchar_t)) == 0 ||
        page == 0 || page == CP_UTF8)
        page = 1252;
    // This form, such as CP1252, is one that codePageOf reads back through its "CP" prefix.
    return "CP" + std::to_string(page);
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    // The C runtime's argv is in the ANSI code page, which cannot hold most names: the wide command
    // line is read again.
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // Without the wide command line, the runtime's own arguments are better than none.
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(narrowOf(wide[i], static_cast<int>(::wcslen(wide[i]))));
    ::LocalFree(wide);
    return arguments;
}

void prepareConsole() {
    // The program's text is UTF-8: the console shows it as such.
    ::SetConsoleOutputCP(CP_UTF8);
}

namespace {

// The Windows code page of an encoding as the detector (or the user) names it; 0 when Windows has
// none. ASCII is checked by hand and has none either.
UINT codePageOf(const std::string& name) {
    // Only ASCII letters are raised, by hand, so the result does not depend on the locale.
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Gives 0 for anything but one to five digits. Five digits cannot overflow the value.
    const auto number = [](std::string_view digits) -> UINT {
        if (digits.empty() || digits.size() > 5) return 0;
        UINT value = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return 0;
            value = value * 10 + static_cast<UINT>(c - '0');
        }
        return value;
    };
    if (upper == "UTF-8" || upper == "UTF8") return CP_UTF8;
    // "windows-1251" gives 1251 and "cp437" gives 437. Whether Windows has such a page shows only
    // when it is used for a conversion.
    for (const std::string_view prefix : {"WINDOWS-", "CP", "IBM"})
        if (upper.starts_with(prefix)) return number(std::string_view(upper).substr(prefix.size()));
    if (upper.starts_with("ISO-8859-")) {
        const UINT part = number(std::string_view(upper).substr(9));
        // Part 5 becomes 28595 and part 15 becomes 28605. The parts left out, such as 10 and 14,
        // count as unknown.
        if ((part >= 1 && part <= 9) || part == 13 || part == 15) return 28590 + part;
        return 0;
    }
    static const std::pair<std::string_view, UINT> named[] = {
        {"KOI8-R", 20866},       {"KOI8-U", 21866},     {"MAC-CENTRALEUROPE", 10029}, {"MAC-CYRILLIC", 10007},
        {"SHIFT_JIS", 932},      {"EUC-JP", 20932},     {"ISO-2022-JP", 50220},       {"EUC-KR", 51949},
        {"UHC", 949},            {"GB18030", 54936},    {"BIG5", 950},                {"HZ-GB-2312", 52936},
        {"ISO-2022-KR", 50225},  {"TIS-620", 874},      {"US-ASCII", 20127},
    };
    for (const auto& [known, page] : named)
        if (upper == known) return page;
    return 0;
}

bool isAscii(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper == "ASCII" || upper == "ANSI_X3.4-1968";
}

// Code pages whose conversions take no flags (the stateful and the Chinese ones among them).
bool takesNoFlags(UINT page) { return (page >= 50220 && page <= 57011) || page == 52936 || page == 54936; }

} // namespace

// Goes through UTF-16 in two steps and throws when a name is unknown or a conversion fails. Empty
// text returns before the names are looked at, so an unknown encoding goes unnoticed there.
std::string convertEncoding(std::string_view text, const std::string& from, const std::string& to) {
    if (text.empty()) return {};
    const bool fromAscii = isAscii(from), toAscii = isAscii(to);
    const UINT fromPage = fromAscii ? 0 : codePageOf(from), toPage = toAscii ? 0 : codePageOf(to);
    // A page of 0 stands both for ASCII and for an unknown name; the two flags tell them apart.
    if ((!fromAscii && fromPage == 0) || (!toAscii && toPage == 0))
        throw ConversionError("unknown text encoding " + from + " or " + to);
    const auto invalid = [&](const std::string& why) {
        return ConversionError(why + " " + from + " text" + (to == "UTF-8" ? "" : " (or not representable in " + to + ")"));
    };
    // Positions count from 0: if the third byte is the first one at 0x80 or above, the message
    // says byte 2.
    const auto checkAscii = [&](std::string_view bytes) {
        for (size_t i = 0; i < bytes.size(); ++i)
            if (static_cast<unsigned char>(bytes[i]) >= 0x80)
                throw ConversionError("invalid " + from + " text at byte " + std::to_string(i) +
                                      (to == "UTF-8" ? "" : " (or not representable in " + to + ")"));
    };
    // The Windows calls take lengths as int, and a larger size would turn negative in the casts
    // below.
    if (text.size() > static_cast<size_t>(INT_MAX)) throw invalid("too long");
    // To UTF-16 first.
    std::wstring wide;
    if (fromAscii) {
        checkAscii(text);
        // Bytes below 0x80 have the same value in UTF-16, so they are widened one by one.
        wide.assign(text.begin(), text.end());
    } else {
        // MB_ERR_INVALID_CHARS makes malformed input fail instead of turning into replacement
        // characters. Pages listed in takesNoFlags are converted without this check.
        const DWORD flags = takesNoFlags(fromPage) ? 0 : MB_ERR_INVALID_CHARS;
        const int length =
            ::MultiByteToWideChar(fromPage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (length <= 0) throw invalid("invalid");
        wide.resize(static_cast<size_t>(length));
        ::MultiByteToWideChar(fromPage, flags, text.data(), static_cast<int>(text.size()), wide.data(), length);
    }
    if (toAscii) {
        std::string out;
        out.reserve(wide.size());
        for (const wchar_t c : wide) {
            // This catches characters beyond the basic plane too, as both halves of a surrogate
            // pair are far above 0x80.
            if (c >= 0x80) throw invalid("not representable");
            out += static_cast<char>(c);
        }
        return out;
    }
    const bool utf8 = toPage == CP_UTF8;
    // For UTF-8 a lone surrogate is an error. For most other pages WC_NO_BEST_FIT_CHARS forbids
    // look-alike letters, so a character the page lacks becomes the default character and sets
    // defaulted.
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : (takesNoFlags(toPage) ? 0 : WC_NO_BEST_FIT_CHARS);
    BOOL defaulted = FALSE;
    // The call fails for UTF-8 if this pointer is not null, so it is passed only for pages that
    // can report through it.
    BOOL* usedDefault = utf8 || takesNoFlags(toPage) ? nullptr : &defaulted;
    const int size = ::WideCharToMultiByte(toPage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                           nullptr, usedDefault);
    // The measuring call already reports a lost character, so the second call need not ask again.
    if (size <= 0 || defaulted) throw invalid("invalid");
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(toPage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr,
                          nullptr);
    return out;
}

// Returns a binary stream for a file that did not exist before, or null with errno set.
std::FILE* openNewFile(const std::filesystem::path& file) {
    // CREATE_NEW fails when anything has the name, a link too, which is never followed.
    const HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errnoOf(::GetLastError());
        return nullptr;
    }
    // On success the descriptor owns the handle, and closing the descriptor or its stream closes
    // it. Only the failure path below still has to close the handle itself.
    const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        errno = EMFILE;
        return nullptr;
    }
    std::FILE* stream = ::_fdopen(fd, "wb");
    if (!stream) {
        // Saved because _close may change errno, and the caller should see why _fdopen failed.
        const int error = errno;
        ::_close(fd);
        errno = error;
    }
    return stream;
}

// Does not wait for another holder: the state becomes held, busy or unsupported, and other
// failures throw. Only the held state keeps a handle.
FolderLock::FolderLock(const std::filesystem::path& folder, const std::string& name) : file_(folder / pathOfUtf8(name)) {
    // The lock file goes when its last handle closes (FILE_FLAG_DELETE_ON_CLOSE), however the
    // process ends. One being removed cannot be opened for a moment: try again a few times.
    for (int attempt = 0; attempt < 16; ++attempt) {
        // Everything is shared, so contenders can all open the file; the lock taken below decides
        // between them.
        const HANDLE handle = ::CreateFileW(
            file_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT,
            nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            // Sixteen tries with 10 ms between them make about 160 ms, after which the lock counts
            // as busy.
            if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
                ::Sleep(10);
                continue;
            }
            throw ConversionError("cannot make the lock file " + utf8Of(file_) + ": " + errorText(error));
        }
        OVERLAPPED whole{};
        // The two MAXDWORD halves cover the whole possible length. The range may lie beyond the
        // end, so an empty file can be locked.
        if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(handle);
            if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
                state_ = State::busy;
                return;
            }
            // Some file systems have no locks. The caller learns this from the state and not from
            // an exception.
            if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
                state_ = State::unsupported;
                return;
            }
            throw ConversionError("cannot lock " + utf8Of(file_) + ": " + errorText(error));
        }
        handle_ = valueOf(handle);
        state_ = State::held;
        return;
    }
    state_ = State::busy;
}

FolderLock::~FolderLock() {
    // Nothing is held in the busy and unsupported states, where the constructor has already closed
    // its handle.
    if (handle_ == -1) return;
    // Closing the last handle removes the file, so whoever opens the name next makes a new one.
    ::CloseHandle(handleOf(handle_));
}

void loadTimeZoneOnce() { ::_tzset(); }

// Windows has no file-size signal: a write past a quota fails with an error of its own.
void ignoreFileSizeSignal() {}

// Ends the process without running destructors or exit handlers or flushing streams. 137 is 128 +
// 9, the code that ChildProcess::signal(9) gives a child.
void endThisProcessAbruptly() {
    ::TerminateProcess(::GetCurrentProcess(), 137);
    std::_Exit(137);
}

char32_t platformdetail::lowerCaseOf(char32_t codePoint) {
    // The invariant locale's lower case, as Windows' own case-insensitive names use it.
    wchar_t units[2];
    int length = 1;
    // Code points above 0xFFFF need two UTF-16 units: for 0x10428 the rest is 0x428, which gives
    // 0xD801 and 0xDC28.
    if (codePoint >= 0x10000) {
        const char32_t rest = codePoint - 0x10000;
        units[0] = static_cast<wchar_t>(0xD800 + (rest >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + (rest & 0x3FF));
        length = 2;
    } else {
        units[0] = static_cast<wchar_t>(codePoint);
    }
    wchar_t lower[2];
    // A failure, or a result with another number of units, leaves the code point as it was.
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, units, length, lower, 2, nullptr, nullptr, 0) != length)
        return codePoint;
    if (length == 1) return static_cast<char32_t>(lower[0]);
    // Undoes the split above: 0xD801 and 0xDC28 give 0x10000 + 0x400 + 0x28 = 0x10428.
    return 0x10000 + ((static_cast<char32_t>(lower[0]) - 0xD800) << 10) + (static_cast<char32_t>(lower[1]) - 0xDC00);
}

} // namespace zub
