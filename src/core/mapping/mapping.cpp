/*
 * Produces the "padto.keys" file that tells Batocera's pad daemon which key or mouse action each
 * pad button triggers. mapForBatocera() prefers a premade file for the game; otherwise
 * initGameMapping() layers the defaults, the stick defaults and the game's table row, and
 * padToKeysText() turns the result into JSON. Key names from the table pass through
 * padDaemonKeyName() on the way, and names the daemon would not know are reported but still
 * written.
 */
#include "mapping/mapping.h"

#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"
#include "base/utf8path.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

// Each entry holds type, description and key. The type decides the prefix padToKeysText() puts
// before the key: "kp" with "1" becomes KEY_KP1, "key" with "up" becomes KEY_UP, and "btn" with
// "left" becomes BTN_LEFT. A "+" in a button name or in a "key" entry's key joins two names
// pressed together.
const Mapping::GameMapping Mapping::defaultKeys = {
    {"l2", {"kp", "1", "1"}},
    {"r2", {"kp", "2", "2"}},
    {"up", {"key", "Up", "up"}},
    {"down", {"key", "Down", "down"}},
    {"left", {"key", "Left", "left"}},
    {"right", {"key", "Right", "right"}},
    {"select", {"key", "Esc", "esc"}},
    {"start", {"key", "Enter", "enter"}},
    {"a", {"key", "Left Alt", "leftalt"}},
    {"b", {"key", "Left Control", "leftctrl"}},
    {"x", {"key", "Left Shift", "leftshift"}},
    {"y", {"key", "Space", "space"}},
    {"pageup", {"btn", "Left Mouse Click", "left"}},
    {"pagedown", {"btn", "Right Mouse Click", "right"}},
    {"l3", {"key", "Y", "y"}},
    {"r3", {"key", "N", "n"}},
    {"hotkey+start", {"key", "Quit emulator", "leftctrl+F9"}},
    {"hotkey+pageup", {"key", "Change CD", "leftctrl+F4"}},
};

// Added to the defaults only when sticks are mapped. The mouse entry has no key, because the whole
// stick moves the pointer and no target is written for it.
const Mapping::GameMapping Mapping::defaultStickKeys = {
    {"joystick2", {"mouse", "mouse", std::nullopt}},
    {"joystick1up", {"key", "Up", "up"}},
    {"joystick1down", {"key", "Down", "down"}},
    {"joystick1left", {"key", "Left", "left"}},
    {"joystick1right", {"key", "Right", "right"}},
};

namespace {

// Key names of the keyboard-to-joypad table (and names people commonly write for the same keys) that
// the pad daemon spells differently. The daemon looks every target up in the kernel's input event
// names (KEY_ + the name, upper case), so "lctrl" must become "leftctrl". Compared in lower case.
const std::vector<std::pair<std::string_view, std::string_view>> keyNameAliases = {
    {"lctrl", "leftctrl"},    {"rctrl", "rightctrl"},     {"ctrl", "leftctrl"},      {"control", "leftctrl"},
    {"lalt", "leftalt"},      {"ralt", "rightalt"},       {"alt", "leftalt"},        {"altgr", "rightalt"},
    {"lshift", "leftshift"},  {"rshift", "rightshift"},   {"shift", "leftshift"},    {"lmeta", "leftmeta"},
    {"rmeta", "rightmeta"},   {"lwin", "leftmeta"},       {"rwin", "rightmeta"},     {"lsuper", "leftmeta"},
    {"rsuper", "rightmeta"},  {"return", "enter"},        {"escape", "esc"},         {"bspace", "backspace"},
    {"bksp", "backspace"},    {"del", "delete"},          {"ins", "insert"},         {"pgup", "pageup"},
    {"pgdn", "pagedown"},     {"pgdown", "pagedown"},     {"caps", "capslock"},      {"scrlock", "scrolllock"},
    {"scroll", "scrolllock"}, {"printscreen", "sysrq"},   {"prtsc", "sysrq"},        {"break", "pause"},
    {"spacebar", "space"},    {"period", "dot"},          {"equals", "equal"},       {"hyphen", "minus"},
    {"lbracket", "leftbrace"}, {"rbracket", "rightbrace"}, {"quote", "apostrophe"},   {"backquote", "grave"},
    {"tilde", "grave"},       {"arrowup", "up"},          {"arrowdown", "down"},     {"arrowleft", "left"},
    {"arrowright", "right"},  {"kp_0", "kp0"},            {"kp_1", "kp1"},           {"kp_2", "kp2"},
    {"kp_3", "kp3"},          {"kp_4", "kp4"},            {"kp_5", "kp5"},           {"kp_6", "kp6"},
    {"kp_7", "kp7"},          {"kp_8", "kp8"},            {"kp_9", "kp9"},           {"kp_enter", "kpenter"},
    {"kp_plus", "kpplus"},    {"kp_minus", "kpminus"},    {"kp_multiply", "kpasterisk"},
    {"kp_divide", "kpslash"}, {"kp_period", "kpdot"},     {",", "comma"},            {".", "dot"},
    {"/", "slash"},           {"\\", "backslash"},        {";", "semicolon"},        {"'", "apostrophe"},
    {"`", "grave"},           {"-", "minus"},             {"=", "equal"},            {"[", "leftbrace"},
    {"]", "rightbrace"},      {"*", "kpasterisk"}};

// The keys of a PC keyboard as the kernel names them (KEY_ + the name, upper case), which the pad
// daemon can press: codes 1 to 127, and F13 to F24.
const std::vector<std::string_view> padDaemonKeys = {
    "esc", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "minus", "equal", "backspace", "tab", "q", "w", "e", "r",
    "t", "y", "u", "i", "o", "p", "leftbrace", "rightbrace", "enter", "leftctrl", "a", "s", "d", "f", "g", "h", "j",
    "k", "l", "semicolon", "apostrophe", "grave", "leftshift", "backslash", "z", "x", "c", "v", "b", "n", "m",
    "comma", "dot", "slash", "rightshift", "kpasterisk", "leftalt", "space", "capslock", "f1", "f2", "f3", "f4",
    "f5", "f6", "f7", "f8", "f9", "f10", "numlock", "scrolllock", "kp7", "kp8", "kp9", "kpminus", "kp4", "kp5",
    "kp6", "kpplus", "kp1", "kp2", "kp3", "kp0", "kpdot", "zenkakuhankaku", "102nd", "f11", "f12", "ro",
    "katakana", "hiragana", "henkan", "katakanahiragana", "muhenkan", "kpjpcomma", "kpenter", "rightctrl",
    "kpslash", "sysrq", "rightalt", "linefeed", "home", "up", "pageup", "left", "right", "end", "down", "pagedown",
    "insert", "delete", "macro", "mute", "volumedown", "volumeup", "power", "kpequal", "kpplusminus", "pause",
    "scale", "kpcomma", "hangeul", "hanja", "yen", "leftmeta", "rightmeta", "compose", "f13", "f14", "f15", "f16",
    "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24"};

// Changes only a to z, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A JSON string: quotes, backslashes and control characters escaped, other bytes as they are.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative,
            // count as below 0x20 and be escaped wrongly.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// The layout of a generated "padto.keys": one member per line, four blanks per nesting level.
class PadToKeysWriter {
public:
    void line(int level, std::string_view content) {
        text.append(static_cast<size_t>(level) * 4, ' ');
        text += content;
        text += '\n';
    }
    // A member whose value is one text, or, when the text joins names with "+", an array of the
    // first two (each given the prefix and upper-cased when asked).
    void member(int level, std::string_view name, std::string_view value, bool splitAtPlus,
                std::string_view prefix = "", bool upper = false, bool last = false) {
        // The prefix is joined before upper-casing, so "key_" and "leftctrl" give "KEY_LEFTCTRL".
        const auto form = [&](std::string_view part) {
            const std::string full = std::string(prefix) + std::string(part);
            return jsonString(upper ? asciiUpper(full) : full);
        };
        // JSON allows no comma after an object's last member, so the caller must flag that one
        // with `last`.
        const std::string comma = last ? "" : ",";
        if (splitAtPlus && value.find('+') != std::string_view::npos) {
            // "leftctrl+F9" is written as an array of two names. Further parts are dropped here;
            // warnAboutUnknownKeys() is what tells the user about them.
            const std::vector<std::string> parts = split(value, '+');
            line(level, jsonString(name) + ": [");
            line(level + 1, form(parts[0]) + ",");
            line(level + 1, form(parts[1]));
            line(level, "]" + comma);
        } else {
            line(level, jsonString(name) + ": " + form(value) + comma);
        }
    }
    std::string text;
};

} // namespace

// The two names serve different lookups: `game` goes into the premade file's name, while
// `fullname` must equal the table's clean identifier for initGameMapping() to find the row.
Mapping::Mapping(const Keyb2Joypad::GamesConf& gamesConf_, std::string game_, std::string fullname_,
                 fs::path localGameOutputDir_, const ConversionConf& conversionConf_, std::string collectionVersion_,
                 fs::path scriptDir_, Logger& logger_)
    : gamesConf(gamesConf_), game(std::move(game_)), fullname(std::move(fullname_)),
      localGameOutputDir(std::move(localGameOutputDir_)), conversionConf(conversionConf_),
      collectionVersion(std::move(collectionVersion_)), scriptDir(std::move(scriptDir_)), logger(logger_) {}

// Only blanks are taken out of the collection version: game "doom" and version "My Set 2" give
// "doom-MySet2.keys".
fs::path Mapping::premadeMappingPath() const {
    std::string collectionId;
    for (const char c : collectionVersion)
        if (c != ' ') collectionId += c;
    return scriptDir / "data" / "padtokeys" / pathOfUtf8(game + "-" + collectionId + ".keys");
}

void Mapping::mapForBatocera() {
    const fs::path target = localGameOutputDir / "padto.keys";
    const fs::path premade = premadeMappingPath();
    // A premade file wins outright: the stick and table settings and the game's table row are not
    // consulted.
    if (fs::exists(premade)) {
        logger.log("    Copy premade pad2key controller mapping");
        std::error_code error;
        // An existing padto.keys is replaced, so converting again works. The copy then takes over
        // the premade file's modification time instead of the time of the run.
        fs::copy_file(premade, target, fs::copy_options::overwrite_existing, error);
        if (!error) fs::last_write_time(target, fs::last_write_time(premade, error), error);
        if (error)
            throw ConversionError("cannot copy " + utf8Of(premade) + " to " + utf8Of(target) + ": " +
                                  error.message());
        return;
    }
    logger.log("    Generate pad2key controller mapping");
    // The text is complete before the file is opened, so an exception while building it cannot
    // leave a truncated file behind.
    const std::string text = padToKeysText(initGameMapping());
    std::ofstream out(target, std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + utf8Of(target) + ": " + std::strerror(errno));
    out << text;
    // Buffered text may reach the disk only on closing, so the stream is checked once more
    // afterwards to catch a full disk.
    out.close();
    if (!out) throw ConversionError("cannot write " + utf8Of(target));
}

// Later layers override earlier ones button by button. A row that sets "Button 1", which is pad
// button "b", replaces the default Left Control there and leaves the other defaults alone.
Mapping::GameMapping Mapping::initGameMapping() const {
    GameMapping mapping = defaultKeys;
    if (conversionConf.mapSticks)
        for (const auto& [button, action] : defaultStickKeys) mapping.set(button, action);
    if (!conversionConf.useKeyb2Joypad) return mapping;
    const auto row = gamesConf.find(fullname);
    if (row == gamesConf.end()) return mapping;
    // A copy, because the filter below removes entries and the loaded table is shared and const
    // here.
    Keyb2Joypad::ButtonMap buttons = row->second;
    // With sticks unmapped, the row's stick and direction buttons are dropped and the default
    // arrow keys stay. "hotkey+joystick2left" goes because it contains "stick"; "up" must match as
    // a whole name, so "pageup" is kept.
    if (!conversionConf.mapSticks)
        buttons.removeIf([](const std::string& button, const Keyb2Joypad::keyMapping&) {
            const std::string name = asciiLower(button);
            return name.find("stick") != std::string::npos || name == "up" || name == "down" || name == "left" ||
                   name == "right";
        });
    for (const auto& [button, key] : buttons) {
        keyMapping action = convertK2JToGeneric(key);
        // Checked after the conversion, so an alias such as "lctrl" has already become "leftctrl"
        // and raises no warning.
        warnAboutUnknownKeys(button, action);
        mapping.set(button, std::move(action));
    }
    return mapping;
}

void Mapping::warnAboutUnknownKeys(const std::string& button, const keyMapping& action) const {
    // Only "key" entries carry names from the kernel list. A "kp" entry holds a bare digit, and
    // mouse entries hold a mouse button or no key.
    if (action.type != "key" || !action.key) return;
    const std::vector<std::string> parts = split(*action.key, '+');
    const auto warn = [&](const std::string& what) {
        logger.warn("    pad mapping of " + fullname + " (" + game + "), button " + button + ": " + what);
    };
    // "ctrl+alt+del" arrives as "leftctrl+leftalt+delete", and only "leftctrl+leftalt" reaches the
    // file.
    if (parts.size() > 2)
        warn("the key combination \"" + *action.key + "\" has more than two keys; only \"" + parts[0] + "+" +
             parts[1] + "\" is pressed");
    // Stops after two parts, as the rest is never written and a second warning about it would
    // mislead.
    for (size_t i = 0; i < parts.size() && i < 2; ++i)
        if (!isPadDaemonKey(parts[i]))
            warn("the key \"" + parts[i] + "\" is not a keyboard key the pad daemon knows (KEY_" +
                 asciiUpper(parts[i]) + "); the button will press nothing");
}

Mapping::keyMapping Mapping::convertK2JToGeneric(const Keyb2Joypad::keyMapping& mapping) {
    // A digit on its own means the keypad: "5" becomes KEY_KP5. Within a combination it means the
    // number row, so "ctrl+1" is of type "key" and gives KEY_LEFTCTRL and KEY_1. The size test
    // comes first, which keeps an empty key from being indexed.
    const bool keypadDigit = mapping.key.size() == 1 && mapping.key[0] >= '0' && mapping.key[0] <= '9';
    return keyMapping{keypadDigit ? "kp" : "key", mapping.description, padDaemonKeyName(mapping.key)};
}

// Translates a single name through the alias list, or a combination part by part: "Ctrl + pgup"
// becomes "leftctrl+pageup".
std::string Mapping::padDaemonKeyName(std::string_view key) {
    // A lone "+" is the key itself, not a combination of two empty names.
    if (key.find('+') == std::string_view::npos || trim(key, whiteSpace) == "+") {
        const std::string_view name = trim(key, whiteSpace);
        const std::string lower = asciiLower(name);
        for (const auto& [alias, kernelName] : keyNameAliases)
            if (lower == alias) return std::string(kernelName);
        // A name without an alias keeps its spelling, so a warning can quote it as the table has
        // it. Its case does no harm, since isPadDaemonKey() lowers it and the writer upper-cases
        // it.
        return std::string(name);
    }
    std::vector<std::string> parts = split(key, '+');
    // The parts contain no "+" any more, so the recursion ends after one level.
    for (std::string& part : parts) part = padDaemonKeyName(trim(part, whiteSpace));
    return join(parts, "+");
}

// Expects a single name, already translated: "pgup" is not in the list, "pageup" is.
bool Mapping::isPadDaemonKey(std::string_view name) {
    const std::string lower = asciiLower(name);
    return std::find(padDaemonKeys.begin(), padDaemonKeys.end(), lower) != padDaemonKeys.end();
}

const std::vector<std::string_view>& Mapping::padDaemonKeyNames() { return padDaemonKeys; }

const std::vector<std::pair<std::string_view, std::string_view>>& Mapping::keyNameTranslations() {
    return keyNameAliases;
}

// Writes one object per button, in the order of the mapping, since the sequence in the file
// follows the entries. An empty mapping gives an empty array.
std::string Mapping::padToKeysText(const GameMapping& mapping) {
    PadToKeysWriter out;
    out.line(0, "{");
    out.line(1, jsonString("actions_player1") + ": [");
    size_t written = 0;
    for (const auto& [button, action] : mapping) {
        out.line(2, "{");
        // A button such as "hotkey+start" becomes an array of two triggers, which the daemon wants
        // pressed together.
        out.member(3, "trigger", button, true);
        // The fallback covers entries without a key, such as the mouse one, where reading the
        // optional directly would be undefined.
        const std::string key = action.key.value_or("");
        if (action.type == "kp") {
            // "kp" and "btn" are types of this program only; in the file both appear as "key" and
            // differ by the target's prefix.
            out.member(3, "type", "key", false);
            out.member(3, "target", key, false, "key_kp", true);
        } else if (action.type == "mouse") {
            out.member(3, "type", "mouse", false);
        } else if (action.type == "btn") {
            out.member(3, "type", "key", false);
            // The prefix tells the mouse button from the arrow key: "left" is BTN_LEFT here and
            // KEY_LEFT in the branch below.
            out.member(3, "target", key, false, "btn_", true);
        } else {
            out.member(3, "type", action.type, false);
            // The one target that may be split, so that "leftctrl+F4" presses KEY_LEFTCTRL and
            // KEY_F4.
            out.member(3, "target", key, true, "key_", true);
        }
        // Written last for every type, which is why it alone omits the comma. It is not split, so
        // a description may contain a "+".
        out.member(3, "description", action.description, false, "", false, true);
        // Counts the object just finished: of the 18 default entries, the first 17 end in a comma
        // and the last does not.
        out.line(2, ++written < mapping.size() ? "}," : "}");
    }
    out.line(1, "]");
    out.line(0, "}");
    // Adds an empty line after the closing brace, whose own line break line() has already written.
    out.text += '\n';
    return out.text;
}

} // namespace zub
