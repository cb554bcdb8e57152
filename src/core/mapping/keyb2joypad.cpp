/*
 * Reads the "$"-separated pad table into one button map per game. load() cuts the text into lines,
 * checks each header it meets, and then reads every row through the columns of the latest header.
 * For a row, getValues() splits a button cell and extractCtrlButtonConf() stores it under the pad
 * button's name. Because headers and row lengths are checked first, the exceptions of get() do not
 * arise from load(); they guard direct callers.
 */
#include "mapping/keyb2joypad.h"

#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace zub {

// The first texts must match the button columns below letter for letter, since
// extractCtrlButtonConf() throws for a column without a translation. The order here has no effect
// on the maps.
const std::vector<std::pair<std::string, std::string>> Keyb2Joypad::keyTranslations = {
    {"Button 1", "b"},
    {"Button 2", "a"},
    {"Button 3", "y"},
    {"Button 4", "x"},
    {"Button 5", "pageup"},
    {"Button 6", "pagedown"},
    {"Button 7", "l2"},
    {"Button 8", "r2"},
    {"Start Button", "start"},
    {"Left Thumb", "l3"},
    {"Right Thumb", "r3"},
    {"DPad up", "up"},
    {"DPad left", "left"},
    {"DPad down", "down"},
    {"DPad right", "right"},
    {"Right Stick up", "joystick2up"},
    {"Right Stick left", "joystick2left"},
    {"Right Stick down", "joystick2down"},
    {"Right Stick right", "joystick2right"},
    {"Select Right Stick left", "hotkey+joystick2left"},
    {"Select Right Stick down", "hotkey+joystick2down"},
    {"Select Right Stick right", "hotkey+joystick2right"},
    {"Select Right Stick up", "hotkey+joystick2up"},
    {"Select Left Thumb", "hotkey+l3"},
    {"Select Right Thumb", "hotkey+r3"},
};

namespace {

constexpr std::string_view gameColumn = "Game";
// Compared with a row's first cell exactly and without trimming, so a differently cased mark makes
// the line a game row.
constexpr std::string_view headerMark = "ZubID";

// The order in which a row's buttons enter its button map, and so the order of the pad actions.
const std::vector<std::string_view> buttonColumns = {
    "Button 1", "Button 2", "Button 3", "Button 4", "Button 5", "Button 6", "Button 7", "Button 8",
    "Start Button", "Left Thumb", "Right Thumb",
    "DPad up", "DPad left", "DPad down", "DPad right",
    "Right Stick up", "Right Stick left", "Right Stick down", "Right Stick right",
    "Select Right Stick up", "Select Right Stick left", "Select Right Stick down", "Select Right Stick right",
    "Select Left Thumb", "Select Right Thumb",
};

std::string readTable(const fs::path& file) {
    // Binary mode keeps the bytes as stored; on Windows, text mode would convert line ends and
    // stop at a Ctrl-Z.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw ConversionError("cannot read " + utf8Of(file) + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ConversionError("cannot read " + utf8Of(file));
    // A byte order mark left in place would stick to the first cell, and a header on the first
    // line would no longer equal "ZubID".
    std::string content = text.str();
    // Spreadsheets like to start their UTF-8 exports with a byte order mark.
    if (content.starts_with("\xEF\xBB\xBF")) content.erase(0, 3);
    return content;
}

// Lines end at LF; the CR of a CR LF is trimmed with the trailing blanks. Text after the last line
// break is a line too.
std::vector<std::string_view> tableLines(std::string_view text) {
    // The views point into the caller's text, which must stay alive and unchanged while they are
    // used; load() keeps it in a local.
    std::vector<std::string_view> lines;
    size_t start = 0;
    // "a\nb" and "a\nb\n" both give two lines, while "a\n\nb" gives three: blank lines are kept so
    // that line numbers in messages stay right.
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs when the header is read, so a missing column stops the load with its file and line instead
// of surfacing at some later row.
void checkColumns(const std::vector<std::string>& columns, const fs::path& file, size_t lineNumber) {
    const auto has = [&columns](std::string_view header) {
        return std::find(columns.begin(), columns.end(), header) != columns.end();
    };
    const auto missing = [&](std::string_view header) {
        return ConversionError(utf8Of(file) + " line " + std::to_string(lineNumber) + ": the header has no \"" +
                               std::string(header) + "\" column");
    };
    if (!has(gameColumn)) throw missing(gameColumn);
    for (std::string_view header : buttonColumns)
        if (!has(header)) throw missing(header);
}

} // namespace

Keyb2Joypad::Keyb2Joypad(fs::path scriptDir_, Logger& logger_) : scriptDir(std::move(scriptDir_)), logger(logger_) {}

const Keyb2Joypad::GamesConf& Keyb2Joypad::load() {
    // Rows go straight into the member, so when a later header throws, the games read before it
    // are already stored.
    const fs::path file = scriptDir / "data" / "keyb2Joypad.csv";
    const std::string text = readTable(file);
    const auto skip = [&](size_t lineNumber, const std::string& why) {
        logger.warn("  " + utf8Of(file) + " line " + std::to_string(lineNumber) + " " + why + "; skipped");
    };

    std::vector<std::string> columns;
    bool haveHeader = false;
    size_t lineNumber = 0;
    for (std::string_view rawLine : tableLines(text)) {
        // Counted before any skip, so the numbers in messages are those of the file, starting at
        // 1.
        ++lineNumber;
        // Trailing "$" signs stay: "doom$$ \r" becomes "doom$$", and its empty last cells still
        // count against the header.
        const std::string_view line = trimRight(rawLine, " \r\n");
        if (trim(line, whiteSpace).empty()) {
            skip(lineNumber, "is blank");
            continue;
        }
        std::vector<std::string> cells = split(line, separator);
        if (cells.front() == headerMark) {
            checkColumns(cells, file, lineNumber);
            columns = std::move(cells);
            haveHeader = true;
            continue;
        }
        if (!haveHeader) {
            skip(lineNumber, "comes before the first \"ZubID\" header line");
            continue;
        }
        // Only short rows are refused. Cells beyond the header's last column have no name and are
        // never looked up.
        if (cells.size() < columns.size()) {
            skip(lineNumber, "has " + std::to_string(cells.size()) + " cells where its header has " +
                                 std::to_string(columns.size()));
            continue;
        }
        const std::string game = get(cells, columns, gameColumn);
        ButtonMap buttons;
        for (std::string_view header : buttonColumns)
            extractCtrlButtonConf(getValues(cells, columns, header), buttons, header);
        // A later row for the same game replaces the earlier map as a whole; the two are not
        // merged. A row with only empty button cells still stores an empty map.
        gamesConf[game] = std::move(buttons);
    }
    logger.log("Loaded " + std::to_string(gamesConf.size()) + " games keyb2joypad configurations");
    return gamesConf;
}

std::string Keyb2Joypad::get(const std::vector<std::string>& cells, const std::vector<std::string>& columns,
                             std::string_view header) {
    // If a header names a column twice, the first one is used.
    const auto column = std::find(columns.begin(), columns.end(), header);
    if (column == columns.end()) throw std::invalid_argument("no \"" + std::string(header) + "\" column");
    const auto index = static_cast<size_t>(column - columns.begin());
    if (index >= cells.size())
        throw std::invalid_argument("the row has no cell under the \"" + std::string(header) + "\" column");
    return std::string(trim(cells[index], whiteSpace));
}

std::vector<std::string> Keyb2Joypad::getValues(const std::vector<std::string>& cells,
                                                const std::vector<std::string>& columns, std::string_view header) {
    // "Jump : space" becomes "Jump" and "space"; "space" alone stays a single part.
    std::vector<std::string> values = split(get(cells, columns, header), ':');
    for (std::string& value : values) value = std::string(trim(value, whiteSpace));
    return values;
}

void Keyb2Joypad::extractCtrlButtonConf(const std::vector<std::string>& values, ButtonMap& buttons,
                                        std::string_view header) {
    // Must come first: front() and back() below need at least one part, and a button with an empty
    // cell should not enter the map.
    if (emptyList(values)) return;
    const auto translation = std::find_if(keyTranslations.begin(), keyTranslations.end(),
                                          [header](const auto& entry) { return entry.first == header; });
    if (translation == keyTranslations.end())
        throw std::invalid_argument("\"" + std::string(header) + "\" names no pad button");
    // A single part "space" serves as both description and key. Of "Fire : big : lctrl" the first
    // and last parts are kept and "big" is dropped.
    buttons.set(translation->second, keyMapping{values.front(), values.back()});
}

bool Keyb2Joypad::emptyList(const std::vector<std::string>& values) {
    return values.empty() || (values.size() == 1 && values.front().empty());
}

} // namespace zub
