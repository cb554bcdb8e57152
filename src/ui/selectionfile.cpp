/*
 * Saves a list of names as a text file without overwriting what was there: an existing entry is
 * first renamed with a time stamp, then the new text is written and checked.
 */
#include "selectionfile.h"

#include "uitext.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub::ui {

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%d-%m-%Y-%H-%M-%S", &local);
    return text;
}

void writeSelectionFile(const fs::path& file, const std::vector<std::string>& names) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as present and is moved
    // aside.
    if (fs::exists(fs::symlink_status(file, ec))) {
        const fs::path backup = pathOf(textOf(file) + "-" + localTimeStamp());
        if (fs::is_regular_file(file) && fs::is_regular_file(backup)) fs::remove(backup);
        fs::rename(file, backup);
    }
    std::string text;
    for (const std::string& name : names) text += name + lineSeparator;
    // Binary mode keeps lineSeparator as it stands; text mode on Windows would turn "\r\n" into
    // "\r\r\n".
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    out << text;
    // Closing flushes the buffer, so the check below also sees late write errors.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": the write failed");
}

} // namespace zub::ui
