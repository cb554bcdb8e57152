/*
 * Tests a table that gives, for each game, the keyboard keys behind the buttons of a joypad. The
 * first half calls the static functions that cut one cell into description and key and store the
 * pair under its pad button. The second half writes a "$"-separated table into a temporary program
 * folder, loads it, and compares the resulting map and the logged lines. Header and row texts are
 * built from keyTranslations, so a row keeps in step with its header whatever the column order.
 * Loading reports through a logger whose queue is emptied when read, so a test gets its entries
 * once.
 */
#include "mapping/keyb2joypad.h"

#include "metadata/outputnames.h"
#include "metadata/metadatahandler.h"
#include "base/errors.h"
#include "base/logger.h"
#include "base/textfile.h"

#include "testsupport.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
using namespace zub;
using zubtest::writeFile;

namespace {

using KeyMapping = Keyb2Joypad::keyMapping;
using ButtonMap = Keyb2Joypad::ButtonMap;

// "ZubID", "Game" and the button columns in the order of keyTranslations.
std::vector<std::string> standardColumns() {
    // Two fixed columns and the 25 of keyTranslations make 27, the cell count that the warnings
    // further down speak of.
    std::vector<std::string> columns = {"ZubID", "Game"};
    for (const auto& [header, button] : Keyb2Joypad::keyTranslations) columns.push_back(header);
    return columns;
}

// A table line: the cells under the given columns ("ZubID" gets a number, "Game" the game).
std::string row(const std::vector<std::string>& columns, const std::string& game,
                const std::map<std::string, std::string>& cells) {
    // A cell given under a header that is not among the columns is dropped without notice, so a
    // misspelled header in a test shows up as an empty cell.
    std::vector<std::string> line;
    for (const std::string& column : columns) {
        if (column == "ZubID")
            line.push_back("4711");
        else if (column == "Game")
            line.push_back(game);
        else
            line.push_back(cells.contains(column) ? cells.at(column) : "");
    }
    // Empty cells still get their separators: a row for 27 columns holds 26 "$" signs even when it
    // names no key.
    return join(line, "$");
}

std::string headerLine(const std::vector<std::string>& columns) { return join(columns, "$"); }

// ---- cells ---------------------------------------------------------------------------------------

struct CellCase {
    // The values are what getValues returns, and the mapping is what extractCtrlButtonConf makes
    // of them. No mapping means that the button is not stored at all, which differs from a mapping
    // with an empty key. The label becomes part of the test's name, where googletest takes
    // letters, digits and underscores, so it holds no blanks.
    std::string label;
    std::string cell;
    std::vector<std::string> values;
    std::optional<KeyMapping> mapping;
};
// googletest prints a parameter with this operator, so a failure shows the label instead of the
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const CellCase& c) { return os << c.label; }

class Keyb2JoypadCellTable : public ::testing::TestWithParam<CellCase> {};

TEST_P(Keyb2JoypadCellTable, CutsTheCellIntoDescriptionAndKey) {
    const CellCase& c = GetParam();
    const std::vector<std::string> columns = {"ZubID", "Game", "Button 3"};
    const std::vector<std::string> cells = {"12", "Some Game (1990)", c.cell};
    // The two functions are chained as a caller would use them: the parts cut from the cell go
    // straight into the store. The column "Button 3" is the pad's "y", hence that key in the
    // expected map.
    const auto values = Keyb2Joypad::getValues(cells, columns, "Button 3");
    EXPECT_EQ(values, c.values);
    ButtonMap buttons;
    Keyb2Joypad::extractCtrlButtonConf(values, buttons, "Button 3");
    if (c.mapping)
        EXPECT_EQ(buttons, (ButtonMap{{"y", *c.mapping}}));
    else
        EXPECT_TRUE(buttons.empty());
}

// The first part is the description and the last one the key; what lies between is ignored, so
// "Fire:Shoot:lctrl" gives Fire and lctrl. With a single part the same text serves as both. A
// blank cell is cut into one empty part, which stores nothing, while "Jump :" gives two parts,
// "Jump" and "", and is stored with an empty key.
INSTANTIATE_TEST_SUITE_P(
    Keyb2JoypadCells, Keyb2JoypadCellTable,
    ::testing::Values(CellCase{"DescriptionAndKey", "Jump:space", {"Jump", "space"}, KeyMapping{"Jump", "space"}},
                      CellCase{"BlanksAroundBothParts", "  Jump   :   space  ", {"Jump", "space"},
                               KeyMapping{"Jump", "space"}},
                      CellCase{"TabsAroundBothParts", "\tMenu\t:\tesc\t", {"Menu", "esc"}, KeyMapping{"Menu", "esc"}},
                      CellCase{"KeyAlone", " space ", {"space"}, KeyMapping{"space", "space"}},
                      CellCase{"MiddlePartsIgnored", "Fire:Shoot:lctrl", {"Fire", "Shoot", "lctrl"},
                               KeyMapping{"Fire", "lctrl"}},
                      CellCase{"Combination", "Copy : lctrl+c", {"Copy", "lctrl+c"}, KeyMapping{"Copy", "lctrl+c"}},
                      CellCase{"Empty", "", {""}, std::nullopt},
                      CellCase{"Blank", "   ", {""}, std::nullopt},
                      CellCase{"KeyLeftOut", "Jump :", {"Jump", ""}, KeyMapping{"Jump", ""}}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.label; });

TEST(Keyb2JoypadCells, EmptyListMeansNoPartsOrOneEmptyPart) {
    // Two empty parts do not count as empty, because a ":" was there to cut at. Neither does a
    // part of one blank: the function does not trim, and relies on getValues having done so, which
    // turns "   " into one empty part.
    EXPECT_TRUE(Keyb2Joypad::emptyList({}));
    EXPECT_TRUE(Keyb2Joypad::emptyList({""}));
    EXPECT_FALSE(Keyb2Joypad::emptyList({"", ""}));
    EXPECT_FALSE(Keyb2Joypad::emptyList({"a"}));
    EXPECT_FALSE(Keyb2Joypad::emptyList({" "}));
}

TEST(Keyb2JoypadCells, GetFindsTheColumnByItsHeaderAndNeverReadsPastTheRow) {
    // The columns stand in an unusual order, so a lookup by a fixed position would answer the
    // wrong cell.
    const std::vector<std::string> columns = {"ZubID", "Button 2", "Game", "Button 1"};
    const std::vector<std::string> cells = {"1", " Pogo : lalt ", "  Keen (1991)\t", "Jump:lctrl"};
    EXPECT_EQ(Keyb2Joypad::get(cells, columns, "Game"), "Keen (1991)");
    // get() trims the ends of the cell but keeps the blanks around the ":"; cutting at it and
    // trimming the parts is left to getValues.
    EXPECT_EQ(Keyb2Joypad::get(cells, columns, "Button 2"), "Pogo : lalt");
    EXPECT_EQ(Keyb2Joypad::getValues(cells, columns, "Button 1"), (std::vector<std::string>{"Jump", "lctrl"}));
    EXPECT_THROW(Keyb2Joypad::get(cells, columns, "Button 3"), std::invalid_argument);
    // "Game" is the third column, at index 2, and this row has two cells. The lookup must throw
    // here instead of reading behind the end of the row.
    EXPECT_THROW(Keyb2Joypad::get({"1", "x"}, columns, "Game"), std::invalid_argument);
}

TEST(Keyb2JoypadCells, EveryColumnLandsOnItsOwnPadButton) {
    ASSERT_EQ(Keyb2Joypad::keyTranslations.size(), 25u);
    ButtonMap buttons;
    ButtonMap expected;
    int n = 0;
    for (const auto& [header, button] : Keyb2Joypad::keyTranslations) {
        // The running number ties each key to the column's place in keyTranslations, so "k7" below
        // is the seventh column. A header that led to a wrong button would put its number under
        // the wrong name.
        const std::string key = "k" + std::to_string(++n);
        Keyb2Joypad::extractCtrlButtonConf({header, key}, buttons, header);
        expected.set(button, KeyMapping{header, key});
    }
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(buttons.size(), 25u) << "no two columns share a button";
    EXPECT_EQ(buttons.at("l2"), (KeyMapping{"Button 7", "k7"}));
    EXPECT_EQ(buttons.at("r2"), (KeyMapping{"Button 8", "k8"}));
    EXPECT_EQ(buttons.at("l3"), (KeyMapping{"Left Thumb", "k10"}));
    EXPECT_EQ(buttons.at("r3"), (KeyMapping{"Right Thumb", "k11"}));
    EXPECT_EQ(buttons.at("hotkey+joystick2up"), (KeyMapping{"Select Right Stick up", "k23"}));

    // A button stored again keeps its place.
    Keyb2Joypad::extractCtrlButtonConf({"Again", "z"}, buttons, "Button 1");
    // The first button is still "b", with its new description and key. A store that removed and
    // appended would have moved it to the end.
    EXPECT_EQ(buttons.entries().front(), (ButtonMap::Entry{"b", KeyMapping{"Again", "z"}}));
    // "Button 9" is not a header of keyTranslations, so it has no pad button to go to.
    EXPECT_THROW(Keyb2Joypad::extractCtrlButtonConf({"x"}, buttons, "Button 9"), std::invalid_argument);
}

// ---- loading -------------------------------------------------------------------------------------

class Keyb2JoypadLoad : public zubtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        scriptDir = tmp / "program";
        // The data folder is made here but the table is not, which is the state the test of a
        // missing file starts from.
        fs::create_directories(scriptDir / "data");
    }
    fs::path tableFile() const { return scriptDir / "data" / "keyb2Joypad.csv"; }
    void writeTable(const std::string& text) { writeFile(tableFile(), text); }
    Keyb2Joypad::GamesConf load() {
        // The table is local to this helper, so the map is returned as a copy; handing on the
        // reference that load() answers would leave the caller with a map that is gone.
        Keyb2Joypad table(scriptDir, logger);
        const Keyb2Joypad::GamesConf& loaded = table.load();
        EXPECT_EQ(&loaded, &table.gamesConf) << "load answers the table's own map";
        return table.gamesConf;
    }
    // takeAll() empties the queue, and warnings() does the same. A test that called one after the
    // other would find nothing the second time, so it has to pick one of them for a load.
    std::vector<Logger::Entry> entries() { return logger.takeAll(); }
    std::vector<std::string> warnings() {
        std::vector<std::string> result;
        for (const auto& entry : logger.takeAll())
            if (entry.level == LogLevel::Warning) result.push_back(entry.message);
        return result;
    }
    // Rebuilds the whole queued line: the indentation, then the marker the logger puts behind it,
    // then the file, the line number and the reason.
    std::string lineWarning(int line, const std::string& why) const {
        return "  <WARNING> " + tableFile().string() + " line " + std::to_string(line) + " " + why + "; skipped";
    }
    std::ostringstream out;
    Logger logger{out};
    fs::path scriptDir;
};

TEST_F(Keyb2JoypadLoad, FullyMappedGameKeepsTheLoadOrder) {
    const auto columns = standardColumns();
    std::map<std::string, std::string> cells;
    // The header "Button 1" gets the cell "Button 1 does : key b". The blank inside "key b" must
    // survive, since blanks are cut off at the ends of the parts alone.
    for (const auto& [header, button] : Keyb2Joypad::keyTranslations) cells[header] = header + " does : key " + button;
    writeTable(headerLine(columns) + "\n" + row(columns, "Full Game (1993)", cells) + "\n");
    const auto conf = load();
    ASSERT_EQ(conf.size(), 1u);
    const ButtonMap& buttons = conf.at("Full Game (1993)");
    std::vector<std::string> order;
    for (const auto& [button, mapping] : buttons) order.push_back(button);
    // This order is the loader's own, not that of the columns: hotkey+joystick2up comes 20th here,
    // while its column is the 23rd of keyTranslations, as the test of the pad buttons shows with
    // "k23".
    EXPECT_EQ(order, (std::vector<std::string>{
                         "b", "a", "y", "x", "pageup", "pagedown", "l2", "r2", "start", "l3", "r3", "up", "left",
                         "down", "right", "joystick2up", "joystick2left", "joystick2down", "joystick2right",
                         "hotkey+joystick2up", "hotkey+joystick2left", "hotkey+joystick2down",
                         "hotkey+joystick2right", "hotkey+l3", "hotkey+r3"}));
    EXPECT_EQ(buttons.at("hotkey+joystick2left"),
              (KeyMapping{"Select Right Stick left does", "key hotkey+joystick2left"}));
    EXPECT_EQ(buttons.at("start"), (KeyMapping{"Start Button does", "key start"}));
    const auto log = entries();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.back(),
              (Logger::Entry{LogLevel::Info, false, "Loaded 1 games keyb2joypad configurations"}));
}

TEST_F(Keyb2JoypadLoad, ColumnsAreFoundByHeaderTextAndOthersIgnored) {
    auto columns = standardColumns();
    std::reverse(columns.begin(), columns.end());
    // Reversed, the line would end in "Game" and "ZubID", but a header line is known by starting
    // with "ZubID". So one is put in front and the one at the end is taken off. "Genre" and
    // "Notes" are strangers to the table.
    columns.insert(columns.begin() + 3, "Genre");
    columns.insert(columns.begin(), "ZubID");
    columns.pop_back(); // the reversed "ZubID"
    columns.push_back("Notes");
    // Header and row end in different numbers of empty cells, which must not bring a warning about
    // the cell count. The strangers' cells hold a ":" on purpose: they look like key cells and
    // must still be left alone.
    writeTable(headerLine(columns) + "$$\n" +
               row(columns, "Doom (1993)",
                   {{"Button 1", "Fire : lctrl"}, {"Genre", "Shooter : shooter"}, {"Notes", "Run : shift"},
                    {"Select Right Thumb", "Quick load:f9"}}) +
               "$$$\n");
    const auto conf = load();
    EXPECT_EQ(conf.at("Doom (1993)"),
              (ButtonMap{{"b", {"Fire", "lctrl"}}, {"hotkey+r3", {"Quick load", "f9"}}}));
    EXPECT_TRUE(warnings().empty());
}

TEST_F(Keyb2JoypadLoad, BlankCellsLeaveTheirButtonsOut) {
    const auto columns = standardColumns();
    // "Button 3" holds nothing but blanks, so its button "y" must be missing from the map, not
    // present with empty texts. The last row has no key at all and still makes an entry for its
    // game.
    writeTable(headerLine(columns) + "\n" +
               row(columns, "Lemmings (1991)",
                   {{"Button 1", "Builder : f7"}, {"Button 3", "   "}, {"Button 4", "Blocker : f6"},
                    {"Button 7", "Slower : f1"}, {"Button 8", "Faster : f2"}, {"Left Thumb", "Climber : f3"},
                    {"Right Thumb", "Bomber : f5"}}) +
               "\n" + row(columns, "Blank Game (1990)", {}) + "\n");
    const auto conf = load();
    EXPECT_EQ(conf.at("Lemmings (1991)"), (ButtonMap{{"b", {"Builder", "f7"}},
                                                     {"x", {"Blocker", "f6"}},
                                                     {"l2", {"Slower", "f1"}},
                                                     {"r2", {"Faster", "f2"}},
                                                     {"l3", {"Climber", "f3"}},
                                                     {"r3", {"Bomber", "f5"}}}));
    EXPECT_FALSE(conf.at("Lemmings (1991)").contains("y"));
    ASSERT_TRUE(conf.contains("Blank Game (1990)")) << "a row without buttons is kept";
    EXPECT_TRUE(conf.at("Blank Game (1990)").empty());
}

TEST_F(Keyb2JoypadLoad, LaterRowsAndHeadersWin) {
    const auto columns = standardColumns();
    auto swapped = columns;
    std::swap(swapped[2], swapped[3]); // "Button 1" and "Button 2" trade places
    // Keen has two rows with different buttons, so a merge of the two would show as a leftover
    // "b". The last row is written out by hand: four cells and 23 more separators make the 27
    // cells its header asks for.
    writeTable(headerLine(columns) + "\n" + row(columns, "Keen (1991)", {{"Button 1", "Jump:lctrl"}}) + "\n" +
               row(columns, "Doom (1993)", {{"Button 1", "Fire:lctrl"}}) + "\n" +
               row(columns, "Keen (1991)", {{"Button 2", "Pogo:lalt"}}) + "\n" + headerLine(swapped) + "\n" +
               // Under the second header the first button cell is "Button 2".
               "7$Wolf (1992)$Open:space$Fire:lctrl" + std::string(23, '$') + "\n");
    const auto conf = load();
    EXPECT_EQ(conf.size(), 3u);
    EXPECT_EQ(conf.at("Keen (1991)"), (ButtonMap{{"a", {"Pogo", "lalt"}}})) << "the second row replaced the first";
    EXPECT_EQ(conf.at("Wolf (1992)"), (ButtonMap{{"b", {"Fire", "lctrl"}}, {"a", {"Open", "space"}}}));
    EXPECT_EQ(entries().back().message, "Loaded 3 games keyb2joypad configurations");
}

TEST_F(Keyb2JoypadLoad, EntriesNoRowReplacesStay) {
    const auto columns = standardColumns();
    writeTable(headerLine(columns) + "\n" + row(columns, "Keen (1991)", {{"Button 1", "Jump:lctrl"}}) + "\n");
    Keyb2Joypad table(scriptDir, logger);
    // The map is filled before the load. One entry has no row in the table and must stay; the
    // other has one and must be replaced as a whole, its old "a" included.
    table.gamesConf["Old (1990)"] = ButtonMap{{"b", {"Old", "x"}}};
    table.gamesConf["Keen (1991)"] = ButtonMap{{"a", {"Old", "y"}}};
    table.load();
    EXPECT_EQ(table.gamesConf.size(), 2u);
    EXPECT_EQ(table.gamesConf.at("Old (1990)"), (ButtonMap{{"b", {"Old", "x"}}}));
    EXPECT_EQ(table.gamesConf.at("Keen (1991)"), (ButtonMap{{"b", {"Jump", "lctrl"}}}));
    // The message counts the entries of the map, not the rows read: the table has one row, and the
    // count is 2.
    EXPECT_EQ(entries().back().message, "Loaded 2 games keyb2joypad configurations");
}

// The prefix stands before the first header, the line end is used throughout the file, and
// finalBreak says whether the last row has one too.
struct LineEndCase {
    std::string label;
    std::string prefix;
    std::string lineEnd;
    bool finalBreak;
};
std::ostream& operator<<(std::ostream& os, const LineEndCase& c) { return os << c.label; }

// The test needs both the temporary program folder and a parameter, so the loading fixture is
// joined with googletest's parameter interface.
class Keyb2JoypadLineEnds : public Keyb2JoypadLoad, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(Keyb2JoypadLineEnds, TrailingBlanksAndLineBreaksAreTrimmed) {
    const LineEndCase& c = GetParam();
    const auto columns = standardColumns();
    // Blanks follow the header and the rows. Left on the header, they would become part of its
    // last column's name, and that column would count as missing. A byte order mark left in front
    // would keep the first line from starting with "ZubID".
    writeTable(c.prefix + headerLine(columns) + "  " + c.lineEnd +
               row(columns, "Crystal Disc - L'Éclat Perdu (1995)", {{"Button 1", "Inventaire : i"}}) + " " +
               c.lineEnd + row(columns, "Keen (1991)", {{"Select Right Thumb", "Load : f4"}}) + "   " +
               (c.finalBreak ? c.lineEnd : ""));
    const auto conf = load();
    EXPECT_TRUE(warnings().empty());
    ASSERT_EQ(conf.size(), 2u);
    EXPECT_EQ(conf.at("Crystal Disc - L'Éclat Perdu (1995)"), (ButtonMap{{"b", {"Inventaire", "i"}}}));
    EXPECT_EQ(conf.at("Keen (1991)"), (ButtonMap{{"hotkey+r3", {"Load", "f4"}}}));
}

INSTANTIATE_TEST_SUITE_P(Keyb2JoypadFiles, Keyb2JoypadLineEnds,
                         ::testing::Values(LineEndCase{"Lf", "", "\n", true}, LineEndCase{"CrLf", "", "\r\n", true},
                                           LineEndCase{"NoFinalBreak", "", "\r\n", false},
                                           LineEndCase{"ByteOrderMark", "\xEF\xBB\xBF", "\n", true}),
                         [](const ::testing::TestParamInfo<LineEndCase>& info) { return info.param.label; });

TEST_F(Keyb2JoypadLoad, UnexpectedLinesAreSkippedWithTheirLineNumber) {
    const auto columns = standardColumns();
    writeTable(row(columns, "Early (1990)", {{"Button 1", "Fire:lctrl"}}) + "\n" + // 1: before any header
               " " + headerLine(columns) + "\n" +                                    // 2: not a header
               headerLine(columns) + "\n" +                                          // 3
               "\n" +                                                                // 4: blank
               "4711$Short (1990)$Fire:lctrl$Jump:lalt\n" +                          // 5: 4 of 27 cells
               " \t \r\n" +                                                          // 6: blank
               row(columns, "Good (1991)", {{"Button 2", "Jump:lalt"}}) + "\n" +     // 7
               "4711$Almost (1991)" + std::string(24, '$') + "\n");                  // 8: one cell short
    const auto conf = load();
    EXPECT_EQ(conf, (Keyb2Joypad::GamesConf{{"Good (1991)", ButtonMap{{"a", {"Jump", "lalt"}}}}}));
    EXPECT_EQ(warnings(), (std::vector<std::string>{
                              lineWarning(1, "comes before the first \"ZubID\" header line"),
                              lineWarning(2, "comes before the first \"ZubID\" header line"),
                              lineWarning(4, "is blank"),
                              lineWarning(5, "has 4 cells where its header has 27"),
                              lineWarning(6, "is blank"),
                              lineWarning(8, "has 26 cells where its header has 27"),
                          }));
}

class Keyb2JoypadMissingColumn : public Keyb2JoypadLoad, public ::testing::WithParamInterface<std::string> {};

TEST_P(Keyb2JoypadMissingColumn, FailsTheLoadNamingTheColumnAndFile) {
    auto columns = standardColumns();
    // The column is taken out and a copy with a leading blank put at the end, so the header still
    // has 27 cells. The load must fail over the name, not over the number of cells.
    std::erase(columns, GetParam());
    columns.push_back(" " + GetParam()); // near misses do not count
    writeTable(headerLine(columns) + "\n");
    try {
        load();
        FAIL() << "loaded without a \"" << GetParam() << "\" column";
    } catch (const ConversionError& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find(tableFile().string()), std::string::npos) << message;
        EXPECT_NE(message.find("\"" + GetParam() + "\""), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Keyb2JoypadHeaders, Keyb2JoypadMissingColumn,
                         ::testing::Values("Game", "Button 1", "Button 7", "Start Button", "DPad up",
                                           "Right Stick left", "Select Right Stick up", "Select Right Thumb"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // Blanks are not allowed in the name of a test, so "Button 1" becomes
                             // "Button1".
                             std::string name = info.param;
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(Keyb2JoypadLoad, HeadersAreSpelledExactly) {
    auto columns = standardColumns();
    std::replace(columns.begin(), columns.end(), std::string("DPad up"), std::string("DPad Up"));
    writeTable(headerLine(standardColumns()) + "\n" + row(standardColumns(), "Keen (1991)", {}) + "\n" +
               headerLine(columns) + "\n");
    try {
        load();
        FAIL() << "a second header with \"DPad Up\" was accepted";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find("line 3"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("\"DPad up\""), std::string::npos) << failure.what();
    }
}

TEST_F(Keyb2JoypadLoad, MissingFileFailsNamingIt) {
    try {
        load();
        FAIL() << "loaded a missing file";
    } catch (const ConversionError& failure) {
        EXPECT_NE(std::string(failure.what()).find(tableFile().string()), std::string::npos) << failure.what();
    }
}

// The table the program ships: every row loads, and the sample games are found under their clean
// identifiers.
TEST_F(Keyb2JoypadLoad, ShippedTableLoadsCleanly) {
    // The table is copied to where the loader looks, so it goes through the same path as the
    // tables written by the tests.
    fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "data" / "keyb2Joypad.csv", tableFile());
    const auto conf = load();
    EXPECT_TRUE(warnings().empty());
    EXPECT_EQ(conf.size(), 12u);

    // The sample games under their clean identifiers (":" written as " -").
    for (const char* game : {"Hello World (1991)", "Color Bars & Test Tones (1992)", "Patch Me (1993)",
                             "Crystal Disc - L'\xc3\x89" "clat Perdu (1995)",
                             "The Longest Journey Home - Director's Cut (1996)", "Tool Box (1990)"})
        EXPECT_TRUE(conf.contains(game)) << game;

    const ButtonMap& doom = conf.at("Doom (1993)");
    EXPECT_EQ(doom.at("b"), (KeyMapping{"Fire", "lctrl"}));
    EXPECT_EQ(doom.at("hotkey+joystick2up"), (KeyMapping{"Shotgun", "3"}));
    EXPECT_EQ(doom.at("joystick2left"), (KeyMapping{"Strafe left", "comma"}));
    for (const auto& [game, buttons] : conf) {
        EXPECT_FALSE(buttons.empty()) << game;
        // A cell such as "Jump :" loads without a warning and leaves an empty key, so an
        // unfinished cell in the shipped table would pass the check of the warnings and is caught
        // here.
        for (const auto& [button, mapping] : buttons) {
            EXPECT_FALSE(mapping.description.empty()) << game << " " << button;
            EXPECT_FALSE(mapping.key.empty()) << game << " " << button;
        }
    }
}

} // namespace
