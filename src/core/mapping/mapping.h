#pragma once

#include "targets/conversionconf.h"
#include "mapping/keyb2joypad.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zub {

class Logger;

// The pad-to-key file "padto.keys" of one Batocera or Retrobat game: the frontend reads it and turns
// pad buttons into keyboard keys and mouse actions. A hand-made file of the program folder
// ("data/padtokeys/<short name>-<collection without blanks>.keys") wins; otherwise the file is
// generated from a default assignment, with the sticks when asked, and with the game's row of the
// keyboard-to-joypad table laid over it when that option is on.
class Mapping {
public:
    // What one pad button does.
    struct keyMapping {
        // "key" (keyboard key; two names joined by "+" press both), "kp" (numeric keypad digit),
        // "btn" (mouse button) or "mouse" (the stick moves the pointer).
        std::string type;
        std::string description;
        // Absent for "mouse".
        std::optional<std::string> key;
        bool operator==(const keyMapping&) const = default;
    };
    // Pad button name to its action, in the order the actions are written.
    using GameMapping = OrderedMap<keyMapping>;

    // Every game starts from these, in this order.
    static const GameMapping defaultKeys;
    // Appended when sticks are mapped: the right stick moves the mouse, the left one is a second d-pad.
    static const GameMapping defaultStickKeys;

    // gamesConf is the loaded keyboard-to-joypad table; it must outlive this object. fullname is the
    // game's clean identifier without extension, the table's key for the game.
    Mapping(const Keyb2Joypad::GamesConf& gamesConf, std::string game, std::string fullname,
            std::filesystem::path localGameOutputDir, const ConversionConf& conversionConf,
            std::string collectionVersion, std::filesystem::path scriptDir, Logger& logger);

    // Copies the hand-made file, or writes the generated one, to localGameOutputDir / "padto.keys".
    // Throws when the hand-made file cannot be copied or the file cannot be written.
    void mapForBatocera();

    // The game's actions: the defaults, then the stick defaults when sticks are mapped, then the
    // table row laid over them (stick and d-pad buttons of the row only when sticks are mapped).
    GameMapping initGameMapping() const;
    // A table button as an action: each key name, and each part of a combination, is given the name
    // the pad daemon knows (padDaemonKeyName); a single digit is a keypad key.
    static keyMapping convertK2JToGeneric(const Keyb2Joypad::keyMapping& mapping);
    // The pad daemon presses the kernel's input event KEY_ + the name in upper case. This answers the
    // kernel's name for a key name of the table ("lctrl" gives "leftctrl", "lshift+f1" gives
    // "leftshift+f1", blanks around the "+" go); a name it has no other spelling for stays as written.
    static std::string padDaemonKeyName(std::string_view key);
    // Whether KEY_ + the name (in any case) is a PC keyboard key the pad daemon can press.
    static bool isPadDaemonKey(std::string_view name);
    // Those names, in lower case, and the table's spellings translated to them.
    static const std::vector<std::string_view>& padDaemonKeyNames();
    static const std::vector<std::pair<std::string_view, std::string_view>>& keyNameTranslations();

    // Where a hand-made file for this game would lie.
    std::filesystem::path premadeMappingPath() const;
    // The text of a generated "padto.keys" as a JSON document, one member per line, lines ended by
    // "\n" (the file is written in text mode, so the host's line end reaches the disk).
    static std::string padToKeysText(const GameMapping& mapping);

    // Logs a warning naming the game, the button and the key for every key of a "key" action the
    // pad daemon does not know, and for combinations of more than the two keys that are written.
    void warnAboutUnknownKeys(const std::string& button, const keyMapping& action) const;

    const Keyb2Joypad::GamesConf& gamesConf;
    const std::string game;
    const std::string fullname;
    const std::filesystem::path localGameOutputDir;
    const ConversionConf conversionConf;
    const std::string collectionVersion;
    const std::filesystem::path scriptDir;
    Logger& logger;
};

} // namespace zub
