#include "mapping/mapping.h"

#include "shell/errors.h"
#include "shell/logger.h"
#include "shell/textfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace fs = std::filesystem;

namespace zub {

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

const Mapping::GameMapping Mapping::defaultStickKeys = {
    {"joystick2", {"mouse", "mouse", std::nullopt}},
    {"joystick1up", {"key", "Up", "up"}},
    {"joystick1down", {"key", "Down", "down"}},
    {"joystick1left", {"key", "Left", "left"}},
    {"joystick1right", {"key", "Right", "right"}},
};

namespace {

// The short key names of the keyboard-to-joypad table and the names the frontend knows.
const std::vector<std::pair<std::string_view, std::string_view>> shortKeyNames = {
    {"lctrl", "leftctrl"}, {"lalt", "leftalt"}, {"rctrl", "rightctrl"}, {"ralt", "rightalt"}};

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
        const auto form = [&](std::string_view part) {
            const std::string full = std::string(prefix) + std::string(part);
            return jsonString(upper ? asciiUpper(full) : full);
        };
        const std::string comma = last ? "" : ",";
        if (splitAtPlus && value.find('+') != std::string_view::npos) {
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

Mapping::Mapping(const Keyb2Joypad::GamesConf& gamesConf_, std::string game_, std::string fullname_,
                 fs::path localGameOutputDir_, const ConversionConf& conversionConf_, std::string collectionVersion_,
                 fs::path scriptDir_, Logger& logger_)
    : gamesConf(gamesConf_), game(std::move(game_)), fullname(std::move(fullname_)),
      localGameOutputDir(std::move(localGameOutputDir_)), conversionConf(conversionConf_),
      collectionVersion(std::move(collectionVersion_)), scriptDir(std::move(scriptDir_)), logger(logger_) {}

fs::path Mapping::premadeMappingPath() const {
    std::string collectionId;
    for (const char c : collectionVersion)
        if (c != ' ') collectionId += c;
    return scriptDir / "data" / "padtokeys" / (game + "-" + collectionId + ".keys");
}

void Mapping::mapForBatocera() {
    const fs::path target = localGameOutputDir / "padto.keys";
    const fs::path premade = premadeMappingPath();
    if (fs::exists(premade)) {
        logger.log("    Copy premade pad2key controller mapping");
        std::error_code error;
        fs::copy_file(premade, target, fs::copy_options::overwrite_existing, error);
        if (!error) fs::last_write_time(target, fs::last_write_time(premade, error), error);
        if (error)
            throw ConversionError("cannot copy " + premade.string() + " to " + target.string() + ": " +
                                  error.message());
        return;
    }
    logger.log("    Generate pad2key controller mapping");
    const std::string text = padToKeysText(initGameMapping());
    std::ofstream out(target, std::ios::trunc);
    if (!out) throw ConversionError("cannot write " + target.string() + ": " + std::strerror(errno));
    out << text;
    out.close();
    if (!out) throw ConversionError("cannot write " + target.string());
}

Mapping::GameMapping Mapping::initGameMapping() const {
    GameMapping mapping = defaultKeys;
    if (conversionConf.mapSticks)
        for (const auto& [button, action] : defaultStickKeys) mapping.set(button, action);
    if (!conversionConf.useKeyb2Joypad) return mapping;
    const auto row = gamesConf.find(fullname);
    if (row == gamesConf.end()) return mapping;
    Keyb2Joypad::ButtonMap buttons = row->second;
    if (!conversionConf.mapSticks)
        buttons.removeIf([](const std::string& button, const Keyb2Joypad::keyMapping&) {
            const std::string name = asciiLower(button);
            return name.find("stick") != std::string::npos || name == "up" || name == "down" || name == "left" ||
                   name == "right";
        });
    for (const auto& [button, key] : buttons) mapping.set(button, convertK2JToGeneric(key));
    return mapping;
}

Mapping::keyMapping Mapping::convertK2JToGeneric(const Keyb2Joypad::keyMapping& mapping) {
    std::string key = mapping.key;
    for (const auto& [shortName, longName] : shortKeyNames)
        if (key == shortName) key = std::string(longName);
    const bool keypadDigit = mapping.key.size() == 1 && mapping.key[0] >= '0' && mapping.key[0] <= '9';
    return keyMapping{keypadDigit ? "kp" : "key", mapping.description, std::move(key)};
}

std::string Mapping::padToKeysText(const GameMapping& mapping) {
    PadToKeysWriter out;
    out.line(0, "{");
    out.line(1, jsonString("actions_player1") + ": [");
    size_t written = 0;
    for (const auto& [button, action] : mapping) {
        out.line(2, "{");
        out.member(3, "trigger", button, true);
        const std::string key = action.key.value_or("");
        if (action.type == "kp") {
            out.member(3, "type", "key", false);
            out.member(3, "target", key, false, "key_kp", true);
        } else if (action.type == "mouse") {
            out.member(3, "type", "mouse", false);
        } else if (action.type == "btn") {
            out.member(3, "type", "key", false);
            out.member(3, "target", key, false, "btn_", true);
        } else {
            out.member(3, "type", action.type, false);
            out.member(3, "target", key, true, "key_", true);
        }
        out.member(3, "description", action.description, false, "", false, true);
        out.line(2, ++written < mapping.size() ? "}," : "}");
    }
    out.line(1, "]");
    out.line(0, "}");
    out.text += '\n';
    return out.text;
}

} // namespace zub
