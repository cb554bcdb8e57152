#pragma once

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

class Logger;

// A map from names to values that keeps its entries in the order they were first inserted; storing
// a value under a name already present replaces it in place. Pad mappings are small and their order
// reaches the files we write, so a plain vector with linear lookups does.
template <typename Value>
class OrderedMap {
public:
    using Entry = std::pair<std::string, Value>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const Entry& entry : entries) set(entry.first, entry.second);
    }

    void set(const std::string& name, Value value) {
        for (Entry& entry : entries_)
            if (entry.first == name) {
                entry.second = std::move(value);
                return;
            }
        entries_.emplace_back(name, std::move(value));
    }
    const Value* find(const std::string& name) const {
        for (const Entry& entry : entries_)
            if (entry.first == name) return &entry.second;
        return nullptr;
    }
    bool contains(const std::string& name) const { return find(name) != nullptr; }
    // Throws std::out_of_range naming the entry when it is absent.
    const Value& at(const std::string& name) const {
        if (const Value* value = find(name)) return *value;
        throw std::out_of_range("no entry \"" + name + "\"");
    }
    template <typename Predicate>
    void removeIf(Predicate predicate) {
        std::erase_if(entries_, [&predicate](const Entry& entry) { return predicate(entry.first, entry.second); });
    }

    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> entries_;
};

// The keyboard-to-joypad table of the program folder ("data/keyb2Joypad.csv"): for each game it
// lists, which keyboard key each pad button presses in that game and what the key does there.
//
// The file is UTF-8 text cut into cells at "$". A line whose first cell is "ZubID" is a header: its
// cells name the columns of the rows below it (in any order; unknown columns are ignored), until the
// next header. Every other line is a game row: its "Game" cell is the game's clean identifier
// (getCleanGameID without extension), and each button cell holds "description : key", or just a key
// that then serves as its own description.
class Keyb2Joypad {
public:
    // One button of a game row: the table's own words, passed on untranslated.
    struct keyMapping {
        std::string description;
        std::string key;
        bool operator==(const keyMapping&) const = default;
    };
    // Pad button name to its key, in table order.
    using ButtonMap = OrderedMap<keyMapping>;
    // Game clean identifier (no extension) to the game's buttons.
    using GamesConf = std::map<std::string, ButtonMap>;

    // Column header to pad button name; "hotkey+" names a button pressed while the hotkey is held.
    static const std::vector<std::pair<std::string, std::string>> keyTranslations;
    // The cell separator of the table.
    static constexpr char separator = '$';

    Keyb2Joypad(std::filesystem::path scriptDir, Logger& logger);

    // Reads the table into gamesConf, keeping entries no row replaces, and answers gamesConf. Throws
    // ConversionError naming the file for a file that cannot be read and for a header that lacks one
    // of the columns "Game" and the button columns. Blank lines, rows before the first header and
    // rows with fewer cells than their header are skipped with a warning.
    const GamesConf& load();

    // The row's cell under the header, trimmed; throws std::invalid_argument when the header is not a
    // column, or the row has no cell there.
    static std::string get(const std::vector<std::string>& cells, const std::vector<std::string>& columns,
                           std::string_view header);
    // That cell cut at ":" into trimmed parts.
    static std::vector<std::string> getValues(const std::vector<std::string>& cells,
                                              const std::vector<std::string>& columns, std::string_view header);
    // Unless the parts are empty, maps the header's pad button to the first part as description and
    // the last part as key. Throws std::invalid_argument for a header that names no pad button.
    static void extractCtrlButtonConf(const std::vector<std::string>& values, ButtonMap& buttons,
                                      std::string_view header);
    // No parts, or a single empty one.
    static bool emptyList(const std::vector<std::string>& values);

    const std::filesystem::path scriptDir;
    Logger& logger;
    GamesConf gamesConf;
};

} // namespace zub
