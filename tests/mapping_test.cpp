/*
 * Checks the pad mapping file that Mapping writes into a game's folder, byte for byte, together
 * with the messages logged on the way. The expected texts grow out of one complete default file:
 * helpers replace an action in place or append new ones, so a test states just its difference. A
 * test fills the fixture's table of rows or puts a hand-made file into the program folder, builds
 * a Mapping from both, runs it and compares the result. Other tests look at the list of actions
 * before it is written, or at the conversion of a single table key. Python serves as the outside
 * judge of the JSON layout and of the key names.
 */
#include "mapping/mapping.h"

#include "collections/collection.h"
#include "metadata/metadatahandler.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <chrono>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::readFile;
using zubtest::writeFile;

namespace {

using Action = Mapping::keyMapping;
using Row = Keyb2Joypad::ButtonMap;

// The generated file of a game that takes the defaults only, as the frontend must receive it.
const std::string defaultsFile = R"({
    "actions_player1": [
        {
            "trigger": "l2",
            "type": "key",
            "target": "KEY_KP1",
            "description": "1"
        },
        {
            "trigger": "r2",
            "type": "key",
            "target": "KEY_KP2",
            "description": "2"
        },
        {
            "trigger": "up",
            "type": "key",
            "target": "KEY_UP",
            "description": "Up"
        },
        {
            "trigger": "down",
            "type": "key",
            "target": "KEY_DOWN",
            "description": "Down"
        },
        {
            "trigger": "left",
            "type": "key",
            "target": "KEY_LEFT",
            "description": "Left"
        },
        {
            "trigger": "right",
            "type": "key",
            "target": "KEY_RIGHT",
            "description": "Right"
        },
        {
            "trigger": "select",
            "type": "key",
            "target": "KEY_ESC",
            "description": "Esc"
        },
        {
            "trigger": "start",
            "type": "key",
            "target": "KEY_ENTER",
            "description": "Enter"
        },
        {
            "trigger": "a",
            "type": "key",
            "target": "KEY_LEFTALT",
            "description": "Left Alt"
        },
        {
            "trigger": "b",
            "type": "key",
            "target": "KEY_LEFTCTRL",
            "description": "Left Control"
        },
        {
            "trigger": "x",
            "type": "key",
            "target": "KEY_LEFTSHIFT",
            "description": "Left Shift"
        },
        {
            "trigger": "y",
            "type": "key",
            "target": "KEY_SPACE",
            "description": "Space"
        },
        {
            "trigger": "pageup",
            "type": "key",
            "target": "BTN_LEFT",
            "description": "Left Mouse Click"
        },
        {
            "trigger": "pagedown",
            "type": "key",
            "target": "BTN_RIGHT",
            "description": "Right Mouse Click"
        },
        {
            "trigger": "l3",
            "type": "key",
            "target": "KEY_Y",
            "description": "Y"
        },
        {
            "trigger": "r3",
            "type": "key",
            "target": "KEY_N",
            "description": "N"
        },
        {
            "trigger": [
                "hotkey",
                "start"
            ],
            "type": "key",
            "target": [
                "KEY_LEFTCTRL",
                "KEY_F9"
            ],
            "description": "Quit emulator"
        },
        {
            "trigger": [
                "hotkey",
                "pageup"
            ],
            "type": "key",
            "target": [
                "KEY_LEFTCTRL",
                "KEY_F4"
            ],
            "description": "Change CD"
        }
    ]
}

)";

// The actions a mapping with sticks adds after the defaults.
const std::string stickActions = R"(        {
            "trigger": "joystick2",
            "type": "mouse",
            "description": "mouse"
        },
        {
            "trigger": "joystick1up",
            "type": "key",
            "target": "KEY_UP",
            "description": "Up"
        },
        {
            "trigger": "joystick1down",
            "type": "key",
            "target": "KEY_DOWN",
            "description": "Down"
        },
        {
            "trigger": "joystick1left",
            "type": "key",
            "target": "KEY_LEFT",
            "description": "Left"
        },
        {
            "trigger": "joystick1right",
            "type": "key",
            "target": "KEY_RIGHT",
            "description": "Right"
        })";

// The text with its one occurrence of `from` replaced.
std::string replacedOnce(std::string text, const std::string& from, const std::string& to) {
    // A missing text fails just the first check: npos + 1 wraps to 0, so the second search starts
    // at the beginning and finds nothing either. The second check matters because only the first
    // occurrence is replaced, and with two of them the wrong action could be changed unnoticed.
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A file with further actions after the ones it has.
std::string withActions(const std::string& file, const std::string& actions) {
    // The searched text is the end of the last action plus the closing of the list and the object,
    // which occurs once because the actions before it close with a comma. The new actions must
    // come without a comma or line break after the last one. When they end with an action's
    // closing brace, the result ends like the input did, so it can be extended again.
    return replacedOnce(file, "        }\n    ]\n}\n\n", "        },\n" + actions + "\n    ]\n}\n\n");
}

// One action with a plain trigger and target, as written.
std::string action(const std::string& trigger, const std::string& type, const std::string& target,
                   const std::string& description) {
    // The texts go in as they are, without JSON escaping, so a caller whose description holds a
    // quote must pass it already escaped. Neither a comma nor a line break follows the closing
    // brace, so the same text matches an action in the middle of the list and the last one.
    return "        {\n            \"trigger\": \"" + trigger + "\",\n            \"type\": \"" + type +
           "\",\n            \"target\": \"" + target + "\",\n            \"description\": \"" + description +
           "\"\n        }";
}

// Stands for one conversion: a program folder that may hold the table and hand-made files, and the
// output folder of one game. The options and names vary by makeMapping's arguments, the table row
// by gamesConf.
class MappingTest : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        // The base class goes first because both folders below are built on its tmp.
        TempDirTest::SetUp();
        scriptDir = tmp / "program";
        gameDir = tmp / "output" / "hello.pc";
        fs::create_directories(scriptDir / "data");
        // The game's folder has to exist before a mapping is written; FailuresNameThePath removes
        // it again to get the error.
        fs::create_directories(gameDir);
    }
    // The two names serve different lookups: the short name, with the collection, selects a
    // hand-made file, and the full name selects the row of the table. Tests fill gamesConf before
    // they call this.
    Mapping makeMapping(bool mapSticks, bool useKeyb2Joypad, const std::string& game = "hello",
                        const std::string& fullname = "Hello World (1991)", const std::string& collection = ZUBDOS) {
        ConversionConf conf;
        conf.mapper = "padto.keys";
        conf.mapSticks = mapSticks;
        conf.useKeyb2Joypad = useKeyb2Joypad;
        return Mapping(gamesConf, game, fullname, gameDir, conf, collection, scriptDir, logger);
    }
    // Writes padto.keys and answers its bytes.
    std::string generate(bool mapSticks, bool useKeyb2Joypad) {
        // A new Mapping is built for each call, so a test can generate twice with different
        // options; the second file then replaces the first instead of adding to it.
        makeMapping(mapSticks, useKeyb2Joypad).mapForBatocera();
        return readFile(gameDir / "padto.keys");
    }
    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }
    fs::path padFile() const { return gameDir / "padto.keys"; }

    // Has to stay declared before the logger, which is constructed with it: members are made in
    // the order of declaration and destroyed in reverse, so the stream outlives the logger.
    std::ostringstream out;
    Logger logger{out};
    fs::path scriptDir, gameDir;
    // Rows by the full name of the game. It starts empty, so a test that turns the table on
    // without adding a row still expects the defaults.
    Keyb2Joypad::GamesConf gamesConf;
};

// Python's JSON reader parses the file, and writing what it read back with the same indentation
// gives the file again: the layout is plain JSON with nothing of its own.
void expectJson(const fs::path& file) {
    zubtest::Child python({"/usr/bin/python3", "-m", "json.tool", "--no-ensure-ascii", file.string()});
    std::string reformatted;
    // The output is read to its end before the wait, so the child can't block on a full pipe.
    // Lines arrive without their line breaks, which are put back here.
    const auto errors = python.readLines([&reformatted](const std::string& line) { reformatted += line + "\n"; });
    // ASSERT needs a function that returns void and leaves only this helper; the calling test goes
    // on after a failure.
    ASSERT_EQ(python.wait(), 0) << file << " is not JSON: " << join(errors, "\n");
    // The tool ends its output with one line break, while the written file has an empty line after
    // the closing brace, hence the extra one.
    EXPECT_EQ(reformatted + "\n", readFile(file)) << file;
}

// ---- the written file ----------------------------------------------------------------------------

struct DefaultsCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    std::string label;
    bool useKeyb2Joypad;
    std::string rowKey; // the table holds a row for this key, when not empty
};
// GoogleTest prints a parameter with this operator; without it a failure would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& os, const DefaultsCase& c) { return os << c.label; }

// The fixture is not derived from TestWithParam, so the parameter comes in through the interface
// class.
class MappingDefaults : public MappingTest, public ::testing::WithParamInterface<DefaultsCase> {};

TEST_P(MappingDefaults, WritesTheEighteenDefaultActions) {
    const DefaultsCase& c = GetParam();
    // The row would show if it were used: it renames "y", gives it another key and adds the button
    // hotkey+l3. An unchanged default file therefore proves that the row was left alone.
    if (!c.rowKey.empty()) gamesConf[c.rowKey] = Row{{"y", {"Jump", "lctrl"}}, {"hotkey+l3", {"Help", "f1"}}};
    EXPECT_EQ(generate(false, c.useKeyb2Joypad), defaultsFile);
    expectJson(padFile());
    EXPECT_EQ(messages(), (std::vector<std::string>{"    Generate pad2key controller mapping"}));
}

// Each case misses the row of "Hello World (1991)" in its own way: the table is off, it has no
// row, or the row's key differs, by lower case letters in one case and by the year 1992 in the
// other.
INSTANTIATE_TEST_SUITE_P(
    MappingFiles, MappingDefaults,
    ::testing::Values(DefaultsCase{"NoOption", false, ""},
                      DefaultsCase{"TableOffWithARow", false, "Hello World (1991)"},
                      DefaultsCase{"TableOnWithoutARow", true, ""},
                      DefaultsCase{"TableKeysCompareExactly", true, "hello world (1991)"},
                      DefaultsCase{"TableKeyOfAnotherGame", true, "Hello World (1992)"}),
    [](const ::testing::TestParamInfo<DefaultsCase>& info) { return info.param.label; });

TEST_F(MappingTest, SticksAddFiveActions) {
    const std::string expected = withActions(defaultsFile, stickActions);
    EXPECT_EQ(generate(true, false), expected);
    expectJson(padFile());
    // Turning the table on without a row for the game must not disturb the stick actions either.
    EXPECT_EQ(generate(true, true), expected) << "no table row for the game";
    const auto mapping = makeMapping(true, false).initGameMapping();
    // 18 defaults and 5 stick actions give 23, so index 18 is the first one added. That one moves
    // the mouse and has no target, which is why its action holds nullopt and the file has no
    // "target" line for it.
    ASSERT_EQ(mapping.size(), 23u);
    EXPECT_EQ(mapping.entries()[18], (Mapping::GameMapping::Entry{"joystick2", {"mouse", "mouse", std::nullopt}}));
}

// The table's row for the game: "y" jumps with space, "up" walks with w (a d-pad button, left out
// without sticks), and holding the hotkey with the left thumb asks for help with f1.
TEST_F(MappingTest, TableRowIsLaidOverTheDefaults) {
    gamesConf["Hello World (1991)"] =
        Row{{"y", {"Jump", "space"}}, {"up", {"Walk", "w"}}, {"hotkey+l3", {"Help", "f1"}}};
    // The default of "y" is the space key already, so only its description changes. Nothing is
    // replaced for "up", since the row's entry for it must have no effect here.
    const std::string expected = withActions(
        replacedOnce(defaultsFile, action("y", "key", "KEY_SPACE", "Space"), action("y", "key", "KEY_SPACE", "Jump")),
        R"(        {
            "trigger": [
                "hotkey",
                "l3"
            ],
            "type": "key",
            "target": "KEY_F1",
            "description": "Help"
        })");
    EXPECT_EQ(generate(false, true), expected);
    expectJson(padFile());
    const auto mapping = makeMapping(false, true).initGameMapping();
    // Replacing "y" keeps it at index 11, and "up" keeps its default, so the 18 defaults grow by
    // hotkey+l3 alone to 19.
    ASSERT_EQ(mapping.size(), 19u);
    EXPECT_EQ(mapping.entries()[11].first, "y");
    EXPECT_EQ(mapping.at("up"), (Action{"key", "Up", "up"}));
}

TEST_F(MappingTest, TableRowWithSticksReplacesInPlaceAndAppendsNewButtons) {
    // Two buttons have defaults and are replaced where they stand. The other three are new and
    // follow the five stick actions in the order of the row, which makes 18 + 5 + 3 = 26 actions.
    // The entry for joystick2left stands beside the mouse action of joystick2 and doesn't replace
    // it.
    gamesConf["Hello World (1991)"] = Row{{"y", {"Jump", "space"}},
                                          {"up", {"Walk", "w"}},
                                          {"joystick2left", {"Strafe left", "comma"}},
                                          {"hotkey+joystick2up", {"Shotgun", "3"}},
                                          {"hotkey+l3", {"Help", "f1"}}};
    std::string expected = replacedOnce(defaultsFile, action("y", "key", "KEY_SPACE", "Space"),
                                        action("y", "key", "KEY_SPACE", "Jump"));
    expected = replacedOnce(expected, action("up", "key", "KEY_UP", "Up"), action("up", "key", "KEY_W", "Walk"));
    expected = withActions(expected, stickActions + ",\n" + action("joystick2left", "key", "KEY_COMMA", "Strafe left") +
                                         R"(,
        {
            "trigger": [
                "hotkey",
                "joystick2up"
            ],
            "type": "key",
            "target": "KEY_KP3",
            "description": "Shotgun"
        },
        {
            "trigger": [
                "hotkey",
                "l3"
            ],
            "type": "key",
            "target": "KEY_F1",
            "description": "Help"
        })");
    EXPECT_EQ(generate(true, true), expected);
    expectJson(padFile());
}

// Key names of the table, keypad digits and combinations as the frontend receives them.
TEST_F(MappingTest, TableKeysBecomeFrontendTargets) {
    // "pageup" is the name of a button and of a key. As a button it clicks the left mouse button
    // by default; the row makes the same button press the key KEY_PAGEUP. The digit 5 becomes the
    // keypad's KEY_KP5.
    gamesConf["Hello World (1991)"] = Row{{"b", {"Fire", "lctrl"}},
                                          {"a", {"Grenade", "5"}},
                                          {"x", {"Copy", "lctrl+c"}},
                                          {"pageup", {"Look up", "pageup"}},
                                          {"start", {"Pause", "ralt"}},
                                          {"hotkey+r3", {"Automap", "tab"}}};
    std::string expected = defaultsFile;
    expected = replacedOnce(expected, action("b", "key", "KEY_LEFTCTRL", "Left Control"),
                            action("b", "key", "KEY_LEFTCTRL", "Fire"));
    expected = replacedOnce(expected, action("a", "key", "KEY_LEFTALT", "Left Alt"),
                            action("a", "key", "KEY_KP5", "Grenade"));
    // Two keys turn the target from a plain string into a list, a form that action() can't build,
    // so the text is written out.
    expected = replacedOnce(expected, action("x", "key", "KEY_LEFTSHIFT", "Left Shift"), R"(        {
            "trigger": "x",
            "type": "key",
            "target": [
                "KEY_LEFTCTRL",
                "KEY_C"
            ],
            "description": "Copy"
        })");
    expected = replacedOnce(expected, action("pageup", "key", "BTN_LEFT", "Left Mouse Click"),
                            action("pageup", "key", "KEY_PAGEUP", "Look up"));
    expected = replacedOnce(expected, action("start", "key", "KEY_ENTER", "Enter"),
                            action("start", "key", "KEY_RIGHTALT", "Pause"));
    expected = withActions(expected, R"(        {
            "trigger": [
                "hotkey",
                "r3"
            ],
            "type": "key",
            "target": "KEY_TAB",
            "description": "Automap"
        })");
    EXPECT_EQ(generate(false, true), expected);
    expectJson(padFile());
}

TEST_F(MappingTest, OnlyTheFirstTwoPartsOfACombinationAreWritten) {
    // Three parts on both sides: the trigger keeps hotkey and l3, the target keeps lctrl and lalt.
    gamesConf["Hello World (1991)"] = Row{{"hotkey+l3+r3", {"Three keys", "lctrl+lalt+del"}}};
    EXPECT_EQ(generate(false, true), withActions(defaultsFile, R"(        {
            "trigger": [
                "hotkey",
                "l3"
            ],
            "type": "key",
            "target": [
                "KEY_LEFTCTRL",
                "KEY_LEFTALT"
            ],
            "description": "Three keys"
        })"));
    expectJson(padFile());
    // The warning shows the keys after their translation, so lctrl+lalt+del appears as
    // leftctrl+leftalt+delete, and it names what is still pressed.
    EXPECT_EQ(messages(), (std::vector<std::string>{
                              "    Generate pad2key controller mapping",
                              "    <WARNING> pad mapping of Hello World (1991) (hello), button hotkey+l3+r3: the key "
                              "combination \"leftctrl+leftalt+delete\" has more than two keys; only "
                              "\"leftctrl+leftalt\" is pressed"}));
}

// The pad daemon presses KEY_ + the name; a name the kernel does not know breaks the button, so
// it is named in a warning with the game and the button, and still written as the table has it.
TEST_F(MappingTest, KeyNamesThePadDaemonDoesNotKnowAreWarnedAbout) {
    // Three entries must stay without a warning: lctrl, which is translated first, " Space ",
    // whose blanks and capital letter don't matter, and the digit 5, which becomes a keypad key.
    // In lshift+kp_star only the second key is unknown, so the warning names that part and not the
    // whole combination.
    gamesConf["Hello World (1991)"] = Row{{"b", {"Fire", "lctrl"}},
                                          {"a", {"Magic", "mouse3"}},
                                          {"x", {"Copy", "lshift+kp_star"}},
                                          {"y", {"Jump", " Space "}},
                                          {"start", {"Pause", "5"}}};
    const std::string file = generate(false, true);
    EXPECT_NE(file.find(R"("target": "KEY_MOUSE3")"), std::string::npos) << file;
    EXPECT_NE(file.find("\"KEY_LEFTSHIFT\",\n                \"KEY_KP_STAR\""), std::string::npos) << file;
    // The warnings come in the order of the row, a before x, after the line that announces the
    // file.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "    Generate pad2key controller mapping",
                  "    <WARNING> pad mapping of Hello World (1991) (hello), button a: the key \"mouse3\" is not a "
                  "keyboard key the pad daemon knows (KEY_MOUSE3); the button will press nothing",
                  "    <WARNING> pad mapping of Hello World (1991) (hello), button x: the key \"kp_star\" is not a "
                  "keyboard key the pad daemon knows (KEY_KP_STAR); the button will press nothing"}));
    // The stream still holds the full text after messages() has been called, so the same warning
    // can be looked for in the written log too.
    const std::string log = out.str();
    EXPECT_NE(log.find("<WARNING> pad mapping of Hello World (1991) (hello), button a"), std::string::npos);
}

// Every target of every file written for the shipped table and hand-made file, and for a table
// that uses every key spelling the converter translates, is a name of python-evdev's table, which
// Batocera's pad daemon looks its targets up in.
TEST_F(MappingTest, EveryWrittenTargetIsAnEvdevName) {
    const fs::path files = tmp / "written";
    fs::create_directories(files);
    int written = 0;
    const auto keep = [&](const std::string& label) {
        // The running number keeps the names apart: copy_file without options fails when its
        // target exists.
        fs::copy_file(padFile(), files / (std::to_string(++written) + " " + label + ".keys"));
    };
    fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "keyb2Joypad.csv", scriptDir / "data" / "keyb2Joypad.csv");
    Keyb2Joypad table(scriptDir, logger);
    table.load();
    // An empty table would let the loops below pass with hardly anything checked.
    ASSERT_FALSE(table.gamesConf.empty());
    // Every spelling the converter knows, alone, as the second key of a combination and in upper case.
    Row every;
    // Counts up for each entry, so that the entries get button names of their own (key1, key2,
    // key3 for the first spelling) and none takes the place of another.
    int button = 0;
    const auto upper = [](std::string text) {
        for (char& c : text)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return text;
    };
    for (const auto& [spelling, name] : Mapping::keyNameTranslations()) {
        every.set("key" + std::to_string(++button), {"alone", std::string(spelling)});
        every.set("key" + std::to_string(++button), {"combined", "lctrl+" + std::string(spelling)});
        every.set("key" + std::to_string(++button), {"upper case", upper(std::string(spelling))});
    }
    // The names the warning accepts must also come through the conversion as valid targets when a
    // table uses them directly.
    for (const std::string_view name : Mapping::padDaemonKeyNames())
        every.set("key" + std::to_string(++button), {"kernel name", std::string(name)});
    // The made-up game joins the shipped ones, so the same loop writes its files.
    table.gamesConf["Every Key (2000)"] = every;
    for (const auto& [fullname, buttons] : table.gamesConf)
        for (const bool sticks : {false, true}) {
            ConversionConf conf;
            conf.mapSticks = sticks;
            conf.useKeyb2Joypad = true;
            // The program folder has no hand-made files in this test, so each of these files is
            // generated. Each run writes to the same path, so the result has to be kept before the
            // next one.
            Mapping(table.gamesConf, "game", fullname, gameDir, conf, ZUBDOS, scriptDir, logger).mapForBatocera();
            keep(fullname + (sticks ? " sticks" : ""));
        }
    for (const auto& premade : fs::directory_iterator(fs::path(ZUB_RESOURCES_DIR) / "data" / "padtokeys"))
        fs::copy_file(premade.path(), files / premade.path().filename());
    // Holds the converter's own list of known names against the same files. Together with Python's
    // answer below it shows that a target accepted here is known to evdev as well.
    for (const std::string& line : messages()) EXPECT_EQ(line.find("<WARNING>"), std::string::npos) << line;

    // Python answers, for every file, the targets that evdev does not know.
    const std::string script = R"(
import json, os, sys
try:
    from evdev import ecodes
except ImportError as error:
    print('python3-evdev is missing: ' + str(error))
    sys.exit(2)
folder = sys.argv[1]
checked = 0
for name in sorted(os.listdir(folder)):
    with open(os.path.join(folder, name), encoding='utf-8') as file:
        actions = json.load(file)['actions_player1']
    for action in actions:
        if 'target' not in action:
            continue
        targets = action['target'] if isinstance(action['target'], list) else [action['target']]
        for target in targets:
            checked += 1
            if target not in ecodes.ecodes:
                print(name + ': ' + target)
for key in sys.argv[2:]:
    checked += 1
    if 'KEY_' + key.upper() not in ecodes.ecodes:
        print('known key name: ' + key)
print('checked %d' % checked)
)";
    // With -c, Python's sys.argv[0] is "-c" itself, so the folder arrives as argv[1] and the key
    // names from argv[2] on.
    std::vector<std::string> args = {"/usr/bin/python3", "-c", script, files.string()};
    for (const std::string_view name : Mapping::padDaemonKeyNames()) args.emplace_back(name);
    zubtest::Child python(args);
    std::vector<std::string> lines;
    const auto errors = python.readLines([&lines](const std::string& line) { lines.push_back(line); });
    // The script ends with 0 even when it finds unknown targets, which it reports as lines.
    // Another status means that it couldn't do the check, for example with 2 because the evdev
    // module is missing.
    ASSERT_EQ(python.wait(), 0) << join(lines, "\n") << join(errors, "\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.back().starts_with("checked ")) << lines.back();
    // "checked " has 8 characters, so the number starts at index 8: "checked 1234" gives 1234. The
    // lower limit catches a script that ran over too few files.
    EXPECT_GT(std::stoi(lines.back().substr(8)), 1000) << "too few targets were checked";
    // With the count taken off, each line that is left names a file and a target, or a key name,
    // that evdev lacks.
    lines.pop_back();
    EXPECT_EQ(lines, std::vector<std::string>{}) << "targets python-evdev does not know";
}

TEST_F(MappingTest, QuotesBackslashesAndControlCharactersAreEscaped) {
    // The description mixes the three kinds that need escaping with a letter outside ASCII, which
    // must be kept as it is. The key holds a quote as well, so the target needs escaping too.
    gamesConf["Hello World (1991)"] = Row{{"y", {"Say \"hi\"\t\\ à bientôt", "space"}}, {"b", {"Fire", "a\"b"}}};
    std::string expected = replacedOnce(defaultsFile, action("y", "key", "KEY_SPACE", "Space"),
                                        action("y", "key", "KEY_SPACE", "Say \\\"hi\\\"\\t\\\\ à bientôt"));
    // The key's letters are put in upper case and the quote is escaped: a"b becomes KEY_A\"B in
    // the file.
    expected = replacedOnce(expected, action("b", "key", "KEY_LEFTCTRL", "Left Control"),
                            action("b", "key", "KEY_A\\\"B", "Fire"));
    EXPECT_EQ(generate(false, true), expected);
    expectJson(padFile());

    // Shows that the escapes decode to the original text, which the comparison of bytes alone
    // can't prove. Index 11 is "y", replaced in place, and the tab is printed as <tab> to make it
    // visible in a failure.
    zubtest::Child python({"/usr/bin/python3", "-c",
                         "import json, sys\n"
                         "actions = json.load(open(sys.argv[1], encoding='utf-8'))['actions_player1']\n"
                         "print(actions[11]['description'].replace('\\t', '<tab>'))\n",
                         padFile().string()});
    std::vector<std::string> lines;
    python.readLines([&lines](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(python.wait(), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"Say \"hi\"<tab>\\ à bientôt"}));
}

// ---- building the game's actions -----------------------------------------------------------------

TEST_F(MappingTest, StickAndDpadButtonsOfTheRowNeedSticks) {
    // The names test where the line is drawn. A direction counts in any case but as a whole name,
    // so "Right" needs sticks and "upper" doesn't; "stick" counts as a part of the name, as in
    // StickyKeys and hotkey+joystick2left.
    gamesConf["Hello World (1991)"] = Row{{"up", {"u", "w"}},
                                          {"Right", {"r", "d"}},
                                          {"joystick2down", {"jd", "s"}},
                                          {"hotkey+joystick2left", {"hl", "q"}},
                                          {"StickyKeys", {"s", "k"}},
                                          {"l3", {"Crouch", "c"}},
                                          {"upper", {"Upper", "u"}},
                                          {"hotkey+r3", {"Map", "m"}}};
    // The buttons after the first `from` ones.
    const auto namesFrom = [](const Mapping::GameMapping& mapping, size_t from) {
        std::vector<std::string> result;
        for (size_t i = from; i < mapping.size(); ++i) result.push_back(mapping.entries()[i].first);
        return result;
    };
    auto without = makeMapping(false, true).initGameMapping();
    // 18 defaults plus "upper" and hotkey+r3; l3 has a default and is replaced in place, so it
    // adds nothing.
    EXPECT_EQ(without.size(), 20u);
    EXPECT_EQ(without.at("l3"), (Action{"key", "Crouch", "c"}));
    EXPECT_EQ(without.at("up"), (Action{"key", "Up", "up"}));
    EXPECT_EQ(namesFrom(without, 18), (std::vector<std::string>{"upper", "hotkey+r3"}));

    auto with = makeMapping(true, true).initGameMapping();
    EXPECT_EQ(with.at("up"), (Action{"key", "u", "w"}));
    // Laying a row over the defaults compares names exactly: "Right" is not the default "right"
    // and is appended as a new button, while "up" was replaced where it stood. New buttons start
    // at 18 + 5 = 23.
    EXPECT_EQ(namesFrom(with, 23), (std::vector<std::string>{"Right", "joystick2down", "hotkey+joystick2left",
                                                             "StickyKeys", "upper", "hotkey+r3"}));
}

struct KeyCase {
    std::string key;
    Action expected;
};
// The word in front keeps the case with the empty key readable in the output.
std::ostream& operator<<(std::ostream& os, const KeyCase& c) { return os << "key " << c.key; }

class MappingKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MappingKeys, TableKeyBecomesAnAction) {
    // The argument is a table entry, description before key. The answer holds the type, the
    // description and the target, in that order.
    EXPECT_EQ(Mapping::convertK2JToGeneric({"Does it", GetParam().key}), GetParam().expected);
}

// The parts of a combination are translated one by one and the blanks around them dropped: "lshift
// + F1" gives leftshift+F1. Known spellings are found in any case, while a part without a
// translation keeps its own, as F1 does. A single digit gets the type "kp", but 10 has two digits
// and stays a "key".
INSTANTIATE_TEST_SUITE_P(MappingConversions, MappingKeys,
                         ::testing::Values(KeyCase{"lctrl", {"key", "Does it", "leftctrl"}},
                                           KeyCase{"lalt", {"key", "Does it", "leftalt"}},
                                           KeyCase{"rctrl", {"key", "Does it", "rightctrl"}},
                                           KeyCase{"ralt", {"key", "Does it", "rightalt"}},
                                           KeyCase{"lshift", {"key", "Does it", "leftshift"}},
                                           KeyCase{"rshift", {"key", "Does it", "rightshift"}},
                                           KeyCase{"LCTRL", {"key", "Does it", "leftctrl"}},
                                           KeyCase{"RShift", {"key", "Does it", "rightshift"}},
                                           KeyCase{"leftctrl", {"key", "Does it", "leftctrl"}},
                                           KeyCase{"lctrl+c", {"key", "Does it", "leftctrl+c"}},
                                           KeyCase{"c+lctrl", {"key", "Does it", "c+leftctrl"}},
                                           KeyCase{"lshift + F1", {"key", "Does it", "leftshift+F1"}},
                                           KeyCase{"ctrl+alt+del", {"key", "Does it", "leftctrl+leftalt+delete"}},
                                           KeyCase{"leftctrl+F9", {"key", "Does it", "leftctrl+F9"}},
                                           KeyCase{"return", {"key", "Does it", "enter"}},
                                           KeyCase{"escape", {"key", "Does it", "esc"}},
                                           KeyCase{"pgdn", {"key", "Does it", "pagedown"}},
                                           KeyCase{"period", {"key", "Does it", "dot"}},
                                           KeyCase{",", {"key", "Does it", "comma"}},
                                           KeyCase{"comma", {"key", "Does it", "comma"}},
                                           KeyCase{"0", {"kp", "Does it", "0"}},
                                           KeyCase{"5", {"kp", "Does it", "5"}},
                                           KeyCase{"9", {"kp", "Does it", "9"}},
                                           KeyCase{"10", {"key", "Does it", "10"}},
                                           KeyCase{"f1", {"key", "Does it", "f1"}},
                                           KeyCase{"", {"key", "Does it", ""}}));

// ---- hand-made files ---------------------------------------------------------------------------

struct PremadeCase {
    std::string label;
    bool mapSticks;
    bool useKeyb2Joypad;
};
std::ostream& operator<<(std::ostream& os, const PremadeCase& c) { return os << c.label; }

class MappingPremade : public MappingTest, public ::testing::WithParamInterface<PremadeCase> {};

TEST_P(MappingPremade, HandMadeFileIsCopiedWhateverTheOptions) {
    // The row is there to be ignored: with the table on it would change the description of "y" if
    // the file were generated.
    gamesConf["Hello World (1991)"] = Row{{"y", {"Jump", "space"}}};
    const fs::path premade = scriptDir / "data" / "padtokeys" / "hello-ZubDOSv6.keys";
    // Line ends with carriage returns and a blank before one of them would get lost if the file
    // were parsed and written again, so they show a plain copy of the bytes.
    const std::string content = "{\r\n  \"actions_player1\": [] \r\n}";
    writeFile(premade, content);
    // 400 days back, so that a copy that got the current time can't be mistaken for one that kept
    // the time of its source.
    const auto stamp = fs::last_write_time(premade) - std::chrono::hours(24 * 400);
    fs::last_write_time(premade, stamp);
    // The target exists already, so the copy has to overwrite it.
    writeFile(padFile(), "an older file");

    makeMapping(GetParam().mapSticks, GetParam().useKeyb2Joypad).mapForBatocera();
    EXPECT_EQ(readFile(padFile()), content);
    EXPECT_EQ(fs::last_write_time(padFile()), stamp);
    EXPECT_EQ(messages(), (std::vector<std::string>{"    Copy premade pad2key controller mapping"}));
}

INSTANTIATE_TEST_SUITE_P(MappingFiles, MappingPremade,
                         ::testing::Values(PremadeCase{"NoOption", false, false}, PremadeCase{"Sticks", true, false},
                                           PremadeCase{"Table", false, true}, PremadeCase{"Both", true, true}),
                         [](const ::testing::TestParamInfo<PremadeCase>& info) { return info.param.label; });

TEST_F(MappingTest, HandMadeFilesAreNamedByShortNameAndCollection) {
    // Two files share the short name and differ in the collection, so picking by the short name
    // alone would give the wrong content in one of the cases.
    writeFile(scriptDir / "data" / "padtokeys" / "hello-ZubDOSv6.keys", "dos");
    writeFile(scriptDir / "data" / "padtokeys" / "hello-ZubWin3xv2.keys", "win");
    EXPECT_EQ(makeMapping(false, false).premadeMappingPath(), scriptDir / "data" / "padtokeys" / "hello-ZubDOSv6.keys");

    // The three runs write to the same folder one after another, and each result must replace the
    // last: "win" first, then the defaults twice, when the short name or the collection has no
    // file.
    makeMapping(false, false, "hello", "Hello World (1991)", ZUBWIN3X).mapForBatocera();
    EXPECT_EQ(readFile(padFile()), "win");
    makeMapping(false, false, "hello2", "Hello World (1991)", ZUBDOS).mapForBatocera();
    EXPECT_EQ(readFile(padFile()), defaultsFile) << "no file for this short name";
    makeMapping(false, false, "hello", "Hello World (1991)", ZUBSCUMMVM).mapForBatocera();
    EXPECT_EQ(readFile(padFile()), defaultsFile) << "no file for this collection";
    EXPECT_EQ(messages(), (std::vector<std::string>{"    Copy premade pad2key controller mapping",
                                                    "    Generate pad2key controller mapping",
                                                    "    Generate pad2key controller mapping"}));
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(MappingTest, FailuresNameThePath) {
    fs::remove_all(gameDir);
    try {
        makeMapping(false, false).mapForBatocera();
        // Reached only if no error was thrown; without this line the test would pass in that case.
        FAIL() << "wrote into a missing folder";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find(padFile().string()), std::string::npos) << failure.what();
    }

    fs::create_directories(gameDir);
    const fs::path premade = scriptDir / "data" / "padtokeys" / "hello-ZubDOSv6.keys";
    fs::create_directories(premade); // a folder where the file should be
    try {
        makeMapping(false, false).mapForBatocera();
        FAIL() << "copied a folder";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find(premade.string()), std::string::npos) << failure.what();
    }
    // The failed copy must not fall back to a generated file: the folder was made anew above, so a
    // file here could come only from this second run.
    EXPECT_FALSE(fs::exists(padFile()));
}

// ---- the files the program ships -----------------------------------------------------------------

TEST_F(MappingTest, ShippedHandMadeFileIsJson) {
    // Copying a folder without the recursive option creates the target and takes the files
    // directly in it. The parent folder "data" must exist, which SetUp sees to.
    fs::copy(fs::path(ZUB_RESOURCES_DIR) / "data" / "padtokeys", scriptDir / "data" / "padtokeys");
    // Both options are on to show that the shipped file still wins; the default short name and
    // collection of makeMapping are the ones it is named by.
    makeMapping(true, true).mapForBatocera();
    EXPECT_EQ(readFile(padFile()),
              readFile(fs::path(ZUB_RESOURCES_DIR) / "data" / "padtokeys" / "hello-ZubDOSv6.keys"));
    expectJson(padFile());
}

TEST_F(MappingTest, ShippedTableGivesJsonForEveryGame) {
    fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "keyb2Joypad.csv", scriptDir / "data" / "keyb2Joypad.csv");
    Keyb2Joypad table(scriptDir, logger);
    table.load();
    ASSERT_FALSE(table.gamesConf.empty());
    for (const auto& [fullname, buttons] : table.gamesConf)
        for (const bool sticks : {false, true}) {
            ConversionConf conf;
            conf.mapSticks = sticks;
            conf.useKeyb2Joypad = true;
            // Names the game and the option in failures, including those reported from inside
            // expectJson, where the line number alone wouldn't tell them apart.
            SCOPED_TRACE(fullname + (sticks ? " with sticks" : ""));
            Mapping(table.gamesConf, "game", fullname, gameDir, conf, ZUBDOS, scriptDir, logger).mapForBatocera();
            expectJson(padFile());
            // With sticks the five added actions already make a difference. Without them this
            // demands that each shipped row changes at least one button that isn't left out.
            EXPECT_NE(readFile(padFile()), defaultsFile);
        }
}

} // namespace
