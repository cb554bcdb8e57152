/*
 * Drives the converter's window through its own widgets in temporary folders and checks the
 * results: what the controls show, what is logged, which files appear and what request reaches the
 * converter. Tests first write settings, games and metadata, then call open(), because the window
 * reads them while it is built. Derived fixtures add to the base one: a copied sample collection,
 * the command line program for comparison, or games with years and genres. All of them share one
 * logger, whose queue is emptied by whoever reads it, either the test or the polling console. Runs
 * work in the background, so tests keep the event loop turning until running() is false before
 * they look at results.
 */
#include "zubgui.h"

#include "configurationframe.h"
#include "console.h"
#include "conversionrunner.h"
#include "detailspane.h"
#include "gameselection.h"
#include "pathfield.h"
#include "runbanner.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "base/conf.h"
#include "base/logger.h"
#include "base/platform.h"
#include "base/textfile.h"
#include "base/ziparchive.h"
#include "collections/imagecache.h"
#include "run/conversionrequest.h"
#include "run/converter.h"
#include "run/verify.h"

#include "samplegamelist.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QSignalBlocker>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QElapsedTimer>

#include <pugixml.hpp>

#include <atomic>
#include <optional>
#include <regex>
#include <tuple>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace zub;
using zub::ui::ZubGUI;
using zubtest::readFile;
using zubtest::writeFile;

namespace zub {

// Conversion settings printed by field when two of them differ.
static void PrintTo(const ConversionConf& c, std::ostream* os) {
    *os << "{debug " << c.useDebugMode << ", expert " << c.useExpertMode << ", keyb2joypad " << c.useKeyb2Joypad
        << ", mapSticks " << c.mapSticks << ", mountPrefix \"" << c.mountPrefix << "\", fullresolution \""
        << c.fullresolutionCfg << "\", renderer \"" << c.rendererCfg << "\", output \"" << c.outputCfg << "\", vsync "
        << c.vsyncCfg << ", preExtract " << c.preExtractGames << ", pureZip " << c.dosboxPureZip << ", download "
        << c.downloadOnDemand << ", mapper \"" << c.mapper << "\", mirror \"" << c.gameMirrorUrl << "\"}";
}

} // namespace zub

namespace {

// Handed to the window's constructor by open() and expected back unchanged as its title.
constexpr const char* title = "ZubConverter 0.9.6-beta";

// A program folder holding the shipped settings and UI strings, a collection folder and an output
// folder; the window is built but not shown, and its console does not drain the log unless a test
// starts it.
class ZubGUITest : public zubtest::TempDirTest {
public:
    // The base class comes first because the other folders lie below its tmp. The collection
    // folder is only named here, not created: addGame() or a copied sample fills it, and until
    // then a window opens without a collection. Copies of the shipped settings and strings are
    // used, so a test may spoil them freely.
    void SetUp() override {
        TempDirTest::SetUp();
        program = tmp / "program";
        collection = tmp / "collection";
        output = tmp / "output";
        fs::create_directories(program / "conf");
        fs::create_directories(program / "gui");
        fs::create_directories(output);
        fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "conf" / "conf-zub.conf", confFile());
        fs::copy_file(fs::path(ZUB_RESOURCES_DIR) / "gui" / "gui-en-zub.csv", program / "gui" / "gui-en-zub.csv");
    }

    // The window goes before the base class's own teardown because closing it still writes its
    // last used values into the settings folder, which therefore has to exist at that moment.
    void TearDown() override {
        gui.reset();
        TempDirTest::TearDown();
    }

    fs::path confFile() const { return program / "conf" / "conf-zub.conf"; }

    // Sets one line "key = value" of the program's settings file.
    void setSetting(const std::string& key, const std::string& value) {
        std::string text = readFile(confFile());
        // The captured line start keeps the key from matching the tail of a longer one, and "$1"
        // puts that line break back. With key "mapper" and value "p2k" the whole line becomes
        // "mapper = p2k". The key is used as a pattern and the value as a replacement format, so a
        // dollar sign in the value would be read as a group reference.
        const std::regex line("(^|\n)" + key + " = [^\n]*");
        // A key that the shipped file lacks fails the test here instead of leaving the settings
        // silently unchanged. The assertion ends only this helper, so the calling test still goes
        // on with the unchanged file.
        ASSERT_TRUE(std::regex_search(text, line)) << key;
        text = std::regex_replace(text, line, "$1" + key + " = " + value);
        writeFile(confFile(), text);
    }

    // The data files of the program folder, without game indexes the build's own runs wrote.
    void copyProgramData() {
        // The file names an index would have, one for each known collection. A copied index would
        // describe the collection of some earlier run, while these tests need the index built from
        // their own folders.
        std::vector<fs::path> indexFiles;
        for (const auto& [id, dirs] : zubCollectionsDirs) indexFiles.push_back(gameIndexPath("", id).filename());
        fs::create_directories(program / "data");
        for (const auto& entry : fs::directory_iterator(fs::path(ZUB_APP_DIR) / "data"))
            if (std::find(indexFiles.begin(), indexFiles.end(), entry.path().filename()) == indexFiles.end())
                fs::copy(entry.path(), program / "data" / entry.path().filename(), fs::copy_options::recursive);
    }

    // The folders by which a collection is detected.
    static void makeCollection(const fs::path& folder, const std::string& id) {
        // Creates empty folders only, which is enough for the window to recognise the collection
        // kind given by id. Calling it again for the same folder does no harm, since
        // create_directories accepts folders that exist; addGame() relies on that.
        fs::create_directories(getCollectionGamesConfDir(folder, id));
        fs::create_directories(folder / "xml" / "all");
        fs::create_directories(folder / "Images");
    }

    // Writes one game in the form the window finds it: a configuration folder under the short
    // name, a start file and an archive under the long name, and a metadata entry joining the two.
    // Call it before open(), or the window has already built its list without the game.
    void addGame(const std::string& shortName, const std::string& longName) {
        makeCollection(collection, ZUBDOS);
        const fs::path conf = getCollectionGamesConfDir(collection, ZUBDOS) / shortName;
        writeFile(conf / (longName + ".bat"), "@echo off\r\n");
        writeFile(conf / "dosbox.conf", "[autoexec]\n");
        zubtest::writeZip(getCollectionGamesDir(collection, ZUBDOS) / (longName + ".zip"),
                          {{shortName + "/GAME.EXE", "MZ" + shortName}});
        // The metadata file is written anew from the full list each time, so earlier games stay in
        // it. Derived fixtures and tests also change the last record afterwards and write the file
        // once more.
        records.push_back({shortName, longName});
        zubtest::writeMetadataXml(collection, records);
    }

    // The window over the program folder, as a portable one unless other folders are given.
    ZubGUI& open(const std::optional<ProgramFolders>& folders = std::nullopt) {
        // The previous window has to be gone before the next is constructed. Its closing writes
        // the last used values, and a new window reading its settings earlier would miss them; it
        // would also share the logger with a window that still lives.
        gui.reset();
        gui = std::make_unique<ZubGUI>(folders.value_or(portableProgramFolders(program)), logger, title);
        // Records a warning box as "title|text" where a real one would wait for a click. The hooks
        // are set before build(), so a box raised while the settings are being applied would be
        // recorded as well.
        gui->showWarning = [this](const QString& boxTitle, const QString& text) {
            boxes.push_back((boxTitle + "|" + text).toStdString());
        };
        // Stopping a run is agreed to without a question. A test that wants to count the questions
        // replaces this hook after open().
        gui->confirmStop = [] { return true; };
        gui->build();
        // With the console's timer off, the start messages stay in the queue until a test takes
        // them with entries() or messages(), or hands them to the console itself.
        gui->console()->stopPolling();
        return *gui;
    }

    // Takes the queued entries and leaves the queue empty, so each call returns what was logged
    // since the last one. Many tests call it without using the result, just to drop earlier
    // messages before the step they check. The text printed to the out stream is not affected by
    // this and can still be searched afterwards.
    std::vector<Logger::Entry> entries() { return logger.takeAll(); }

    std::vector<std::string> messages() { return zubtest::takeMessages(logger); }

    // Keeps the order of logging, so the first element is the earliest message of that level and
    // back() the latest.
    static std::vector<std::string> at(const std::vector<Logger::Entry>& all, zub::LogLevel level) {
        std::vector<std::string> texts;
        for (const auto& entry : all)
            if (entry.level == level) texts.push_back(entry.message);
        return texts;
    }

    // Lets the event loop run until `done` holds, for at most `milliseconds`; answers `done()`.
    template <typename Done>
    static bool waitUntil(Done done, int milliseconds = zubtest::hangWaitMilliseconds()) {
        // A monotonic clock limits the wait, and qWait handles events between the checks. A plain
        // sleep would not do: the signals by which a background run reports its end are delivered
        // through this thread's event loop.
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < milliseconds) QTest::qWait(5);
        // Asked once more after the loop, so a condition that came true during the very last wait
        // still counts as reached.
        return done();
    }

    static bool has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Reads the names as the list shows them, row by row, with the filter and sort order applied.
    // Tests compare this with the selection's own values to see that the widget and the data
    // behind it agree.
    static std::vector<std::string> items(QListWidget* list) {
        std::vector<std::string> names;
        for (int row = 0; row < list->count(); ++row) names.push_back(list->item(row)->text().toStdString());
        return names;
    }

    // Only adds to the present selection: rows already highlighted stay so, and names the list
    // does not show are passed over without notice. Clear the selection first where exactly these
    // names should be moved.
    static void highlight(QListWidget* list, const std::vector<std::string>& names) {
        for (int row = 0; row < list->count(); ++row)
            if (std::find(names.begin(), names.end(), list->item(row)->text().toStdString()) != names.end())
                list->item(row)->setSelected(true);
    }

    fs::path program, collection, output;
    // The complete metadata of the test's collection, in the order the games were added; back() is
    // the game added last.
    std::vector<zubtest::GameRecord> records;
    // Members are destroyed in reverse order, and this order depends on it: the window goes first,
    // then the logger it writes to, and last the stream the logger prints into. Keep the window
    // below the logger and the logger below the stream.
    std::ostringstream out;
    Logger logger{out};
    std::vector<std::string> boxes;
    std::unique_ptr<ZubGUI> gui;
};

// ---- Settings and UI strings -------------------------------------------------------------------

TEST_F(ZubGUITest, ControlsTakeTheirValuesFromTheSettingsAndTheirTextsFromTheUIStrings) {
    // The settings chosen differ from the shipped ones, so a control that kept a built-in value
    // instead of reading the file would be noticed.
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", output.string());
    setSetting("conversionType", "Recalbox");
    setSetting("mapper", "p2k");
    setSetting("vsyncCfg", "1");
    setSetting("mountPrefix", "/recalbox/share/roms/dos");
    // One caption is changed in the test's copy of the strings, which shows that the button's text
    // is taken from there. The leading line break in the pattern ties the match to a row that
    // begins with the id.
    std::string strings = readFile(program / "gui" / "gui-en-zub.csv");
    strings = std::regex_replace(strings, std::regex("\nverify;Verify;"), "\nverify;Check it;");
    writeFile(program / "gui" / "gui-en-zub.csv", strings);

    ZubGUI& w = open();
    EXPECT_EQ(w.window()->windowTitle(), title);
    EXPECT_EQ(w.window()->pos(), QPoint(5, 5));
    EXPECT_EQ(w.collectionPath()->entry()->text().toStdString(), collection.string());
    EXPECT_EQ(w.outputPath()->entry()->text().toStdString(), output.string());
    EXPECT_EQ(w.configurationFrame()->collectionVersionLabel()->text(), "Collection: ZubDOS v6");
    EXPECT_EQ(w.configurationFrame()->conversionTypeComboBox()->currentText(), "Recalbox");
    EXPECT_EQ(w.configurationFrame()->conversionTypeComboBox()->count(), 8);
    EXPECT_FALSE(w.configurationFrame()->conversionTypeComboBox()->isEditable());
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->currentText(), "p2k");
    EXPECT_TRUE(w.configurationFrame()->vsyncCfgCheckButton()->isChecked());
    EXPECT_FALSE(w.configurationFrame()->debugModeCheckButton()->isChecked());
    EXPECT_EQ(w.configurationFrame()->mountPrefixEntry()->text(), "/recalbox/share/roms/dos");
    EXPECT_EQ(w.verifyButton()->text(), "Check it");
    EXPECT_EQ(w.selection()->selectGameButton()->text(), "->");
    EXPECT_EQ(items(w.selection()->zubGamesListbox()), std::vector<std::string>{"Hello World (1991)"});
    EXPECT_EQ(w.selection()->leftListLabel()->text(), "Collection games (1)");
    EXPECT_EQ(w.selection()->rightListLabel()->text(), "Games to convert (0)");
}

// One way to damage the program folder and what should remain usable. The window is opened between
// spoil and check; the number of warning parts is also the exact number of warnings expected.
struct FallbackCase {
    std::string label;
    std::function<void(ZubGUITest&)> spoil;
    std::vector<std::string> warningParts; // one warning per entry, holding that text
    std::function<void(ZubGUI&)> check;
};

// Gives the test framework a readable name to print for a case; without it a struct like this is
// shown as raw bytes.
std::ostream& operator<<(std::ostream& os, const FallbackCase& c) { return os << c.label; }

class SettingsFallbacks : public ZubGUITest, public ::testing::WithParamInterface<FallbackCase> {
};

// The damage has to be done before open(), which is when the files are read. Warnings are compared
// by position, so the parts of a case must be listed in the order the window logs them.
TEST_P(SettingsFallbacks, OpenWithTheShippedValueAndOneWarningPerProblem) {
    GetParam().spoil(*this);
    ZubGUI& w = open();
    const auto warnings = at(entries(), LogLevel::Warning);
    // An assertion and not an expectation, because the loop below indexes the warning parts with
    // the number of warnings found.
    ASSERT_EQ(warnings.size(), GetParam().warningParts.size()) << ::testing::PrintToString(warnings);
    for (size_t i = 0; i < warnings.size(); ++i)
        EXPECT_NE(warnings[i].find(GetParam().warningParts[i]), std::string::npos) << warnings[i];
    GetParam().check(w);
}

// Removes a line together with the line break before it, so the lines around it stay whole. The
// first line of a file can therefore not be removed this way. The start is a pattern and matches
// as a prefix: "mapper =" leaves keys alone that merely begin with the same word.
void removeLine(const fs::path& file, const std::string& start) {
    std::string text = readFile(file);
    text = std::regex_replace(text, std::regex("\n" + start + "[^\n]*"), "");
    writeFile(file, text);
}

// A whole file that is gone costs one warning, not one per key or string in it, and every control
// then takes its built-in value. A single bad or absent entry costs one warning that names it, and
// only that entry falls back.
INSTANTIATE_TEST_SUITE_P(
    ZubGUI, SettingsFallbacks,
    ::testing::Values(
        FallbackCase{"NoSettingsFile",
                     [](ZubGUITest& t) { fs::remove(t.confFile()); },
                     {"conf-zub.conf: it does not exist"},
                     [](ZubGUI& w) {
                         EXPECT_EQ(w.configurationFrame()->conversionTypeComboBox()->currentText(), "Batocera");
                         EXPECT_EQ(w.configurationFrame()->fullResolutionCfgEntry()->text(), "desktop");
                         EXPECT_EQ(w.currentSettings().gameMirrorUrl, defaultGameMirrorUrl);
                     }},
        FallbackCase{"NoUIStringsFile",
                     [](ZubGUITest& t) { fs::remove(t.program / "gui" / "gui-en-zub.csv"); },
                     {"gui-en-zub.csv: it does not exist"},
                     [](ZubGUI& w) { EXPECT_EQ(w.proceedButton()->text(), "Proceed"); }},
        FallbackCase{"MissingKeyAndValueWithEquals",
                     [](ZubGUITest& t) {
                         // Two lines differ from the shipped file here, yet one warning is
                         // expected. The mount prefix "a=b" has to come back whole, which fails if
                         // a line is split at its last equals sign or at each of them.
                         removeLine(t.confFile(), "mapper =");
                         t.setSetting("mountPrefix", "a=b");
                     },
                     {"\"mapper\""}, // a value may hold "=": only the missing key is warned about
                     [](ZubGUI& w) {
                         EXPECT_EQ(w.configurationFrame()->mapperComboBox()->currentText(), "None");
                         EXPECT_EQ(w.configurationFrame()->mountPrefixEntry()->text(), "a=b");
                     }},
        FallbackCase{"CheckBoxNeitherOneNorZero",
                     [](ZubGUITest& t) { t.setSetting("vsyncCfg", "yes"); },
                     {"\"vsyncCfg\" of"},
                     [](ZubGUI& w) { EXPECT_FALSE(w.configurationFrame()->vsyncCfgCheckButton()->isChecked()); }},
        FallbackCase{
            "UnknownConversionType",
            [](ZubGUITest& t) { t.setSetting("conversionType", "Amiga"); },
            {"\"Amiga\""},
            [](ZubGUI& w) { EXPECT_EQ(w.configurationFrame()->conversionTypeComboBox()->currentText(), "Batocera"); }},
        FallbackCase{"MissingUIStringRow",
                     [](ZubGUITest& t) { removeLine(t.program / "gui" / "gui-en-zub.csv", "proceed;"); },
                     {"no row \"proceed\""},
                     [](ZubGUI& w) { EXPECT_EQ(w.proceedButton()->text(), "Proceed"); }}),
    [](const auto& info) { return info.param.label; });

TEST_F(ZubGUITest, SaveWithShippedValuesRewritesTheShippedFileAndBacksItUp) {
    const std::string shipped = readFile(confFile());
    // Setting the file's time back by 48 hours makes it possible to tell whether the backup keeps
    // the time of the file it replaces; a backup stamped at the moment of saving would be two days
    // younger.
    const auto oldTime = fs::last_write_time(confFile()) - std::chrono::hours(48);
    fs::last_write_time(confFile(), oldTime);
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), "None");
    w.clickSave();
    // Saving an unchanged window has to reproduce the shipped file byte for byte, including
    // comments and order. Any change to the shipped settings, to the strings the comments come
    // from, or to the way the file is written has to keep these in step.
    EXPECT_EQ(readFile(confFile()), shipped);
    EXPECT_EQ(readFile(program / "conf" / "conf-zub.bak"), shipped);
    EXPECT_EQ(fs::last_write_time(program / "conf" / "conf-zub.bak"), oldTime);
    // The new text is first written under this name beside the settings file; none of it may
    // remain after a save that worked.
    EXPECT_FALSE(fs::exists(program / "conf" / "conf-zub.conf.partial"));
    const auto logged = messages();
    EXPECT_TRUE(has(logged, "\n<--------- Saving configuration --------->"));
    EXPECT_TRUE(has(logged, "    Configuration saved in conf-zub.conf file"));
    EXPECT_TRUE(has(logged, "    Configuration saved in memory"));
}

TEST_F(ZubGUITest, SaveKeepsTheWindowValuesInUIStringsOrderAndTheyReadBack) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    // A repeated row moves its id to the end of the written file.
    std::string strings = readFile(program / "gui" / "gui-en-zub.csv");
    // The "#n" in the help text stands for a line break. Written to the settings file, "Where the
    // games go#nmust exist" becomes two comment lines above the key, as checked after the second
    // save.
    strings += "outputDir;Output folder;Where the games go#nmust exist\n";
    writeFile(program / "gui" / "gui-en-zub.csv", strings);
    ZubGUI& w = open();
    w.clickSave();
    // The first save brings the file into the new order. Its text is kept because the second save
    // has to move exactly this into the backup, not the shipped text.
    const std::string first = readFile(confFile());

    w.outputPath()->entry()->setText(QString::fromStdString(output.string()));
    w.configurationFrame()->conversionTypeComboBox()->setCurrentText("Recalbox");
    w.configurationFrame()->mapperComboBox()->setCurrentText("p2k");
    w.configurationFrame()->useGenreSubFolderCheckButton()->setChecked(true);
    w.configurationFrame()->expertModeCheckButton()->setChecked(true);
    w.configurationFrame()->rendererCfgEntry()->setText("opengl");
    w.selection()->filterEntry()->setText("hello");
    w.clickSave();

    EXPECT_EQ(readFile(program / "conf" / "conf-zub.bak"), first);
    const std::string text = readFile(confFile());
    EXPECT_TRUE(text.ends_with("# Where the games go\n# must exist\noutputDir = " + output.string() + "\n")) << text;
    // These ids have a text in the strings file but belong to buttons, lists, labels or the
    // filter, so they are not settings. The line break before and the " =" after each name keep
    // the search from hitting "output" style parts of longer keys or words in comments.
    for (const char* never : {"filter", "verify", "save", "proceed", "left", "right", "leftList", "rightList",
                              "selectall", "unselectall", "loadCustom", "saveCustom", "selectOutputDir",
                              "selectCollectionDir", "selectSelectionPath", "converterSettings"})
        EXPECT_EQ(text.find(std::string("\n") + never + " ="), std::string::npos) << never;
    const Settings saved = loadConf(confFile());
    // The exact count catches a key that is written by accident although the list of forbidden
    // names above does not mention it. A new setting has to raise this number.
    EXPECT_EQ(saved.size(), 22u);
    EXPECT_EQ(saved.at("collectionVersion"), "ZubDOS v6");
    EXPECT_EQ(saved.at("conversionType"), "Recalbox");
    EXPECT_EQ(saved.at("mapper"), "p2k");
    EXPECT_EQ(saved.at("genreSubFolders"), "1");
    EXPECT_EQ(saved.at("expertMode"), "1");
    EXPECT_EQ(saved.at("rendererCfg"), "opengl");
    EXPECT_EQ(saved.at("gameMirrorUrl"), defaultGameMirrorUrl);
    // The filter is part of the configuration held in memory but not of the file, which is why the
    // next window below starts with an empty filter.
    EXPECT_EQ(w.configuration().at("filter"), "hello");
    EXPECT_EQ(w.configuration().at("rendererCfg"), "opengl");

    // The next start shows what was saved.
    ZubGUI& again = open();
    EXPECT_EQ(again.outputPath()->entry()->text().toStdString(), output.string());
    EXPECT_EQ(again.configurationFrame()->conversionTypeComboBox()->currentText(), "Recalbox");
    EXPECT_EQ(again.configurationFrame()->mapperComboBox()->currentText(), "p2k");
    EXPECT_TRUE(again.configurationFrame()->useGenreSubFolderCheckButton()->isChecked());
    EXPECT_TRUE(again.configurationFrame()->expertModeCheckButton()->isChecked());
    EXPECT_EQ(again.selection()->filterEntry()->text(), "");
}

TEST_F(ZubGUITest, ASaveThatCannotWriteIsReportedAndKeepsTheSettings) {
    // Kept to show that a failed save leaves the settings file exactly as it was.
    const std::string shipped = readFile(confFile());
    ZubGUI& w = open();
    // A folder of that name cannot be opened as a file, so writing fails on every platform and for
    // every user, which taking away permissions would not ensure for root.
    fs::create_directories(program / "conf" / "conf-zub.conf.partial"); // stands in the way of the new file
    w.configurationFrame()->conversionTypeComboBox()->setCurrentText("MiSTer");
    w.clickSave();
    const auto errors = at(entries(), LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().find("conf-zub.conf"), std::string::npos) << errors.back();
    // The real file is replaced only after the new one is complete, hence it still has its old
    // text. The backup is made before that step and so exists even though the save failed.
    EXPECT_EQ(readFile(confFile()), shipped);
    EXPECT_EQ(readFile(program / "conf" / "conf-zub.bak"), shipped);
    EXPECT_EQ(w.configuration().at("conversionType"), "Batocera"); // memory follows the file only
}

// ---- States ------------------------------------------------------------------------------------

TEST_F(ZubGUITest, TheWindowAppliesTheStatesAndRefreshesTheMapperList) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("mapper", "padto.keys");
    ZubGUI& w = open();
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->currentText(), "padto.keys");
    EXPECT_TRUE(w.configurationFrame()->longGameFolderCheckButton()->isEnabled());
    EXPECT_FALSE(w.configurationFrame()->preExtractGamesCheckButton()->isEnabled());
    EXPECT_FALSE(w.configurationFrame()->mountPrefixEntry()->isEnabled());

    // The new target offers no mapper apart from "None". The list is filled again on each change
    // of target, and a choice that is no longer in it falls back to "None" instead of staying
    // visible.
    w.configurationFrame()->conversionTypeComboBox()->setCurrentText("MiSTer");
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->currentText(), "None");
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->count(), 1);
    EXPECT_TRUE(w.configurationFrame()->preExtractGamesCheckButton()->isEnabled());
    EXPECT_FALSE(w.configurationFrame()->expertModeCheckButton()->isEnabled());
    EXPECT_FALSE(w.configurationFrame()->vsyncCfgCheckButton()->isEnabled());
    EXPECT_TRUE(w.selection()->zubGamesListbox()->isEnabled());

    // Another collection kind: options off, selection and actions usable.
    const fs::path apple = tmp / "apple";
    makeCollection(apple, ZUBAPPLEIIGS);
    // Text set by the program takes effect at once, so the label can be read on the next line.
    // Typed text waits for a pause, which a later test covers.
    w.collectionPath()->entry()->setText(QString::fromStdString(apple.string()));
    EXPECT_EQ(w.configurationFrame()->collectionVersionLabel()->text(), "Collection: ZubAppleIIGS");
    // The element type is spelled out because the pointers are of different widget classes, from
    // which the compiler could not deduce one common type.
    for (QWidget* off : std::initializer_list<QWidget*>{
             w.configurationFrame()->downloadOnDemandCheckButton(), w.configurationFrame()->expertModeCheckButton(),
             w.configurationFrame()->mapperComboBox(), w.configurationFrame()->preExtractGamesCheckButton()})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    for (QWidget* on : std::initializer_list<QWidget*>{
             w.selection()->zubGamesListbox(), w.selection()->selectedGamesListbox(), w.proceedButton(),
             w.selection()->loadCustomButton(), w.configurationFrame()->conversionTypeComboBox()})
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();

    // No collection: only the paths.
    entries();
    // The queue has just been emptied, so the single error expected below must come from this
    // change of path and not from the steps before.
    w.collectionPath()->entry()->setText(QString::fromStdString((tmp / "nothing").string()));
    EXPECT_EQ(w.configurationFrame()->collectionVersionLabel()->text(), "Collection: None");
    const auto errors = at(entries(), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u); // the setup.bat question is for Windows
    EXPECT_EQ(errors[0], "\n" + (tmp / "nothing").string() +
                             " is not a directory, doesn't exist, or is not a valid Zub collection directory");
    EXPECT_TRUE(w.collectionPath()->entry()->isEnabled());
    EXPECT_TRUE(w.outputPath()->button()->isEnabled());
    EXPECT_FALSE(w.proceedButton()->isEnabled());
    EXPECT_FALSE(w.selection()->zubGamesListbox()->isEnabled());
}

// A fresh start (no collection chosen) greets the user and names the control to use: no error.
TEST_F(ZubGUITest, AFirstStartGreetsInsteadOfReportingAnError) {
    open();
    const auto all = entries();
    // The front() of an empty list is not reached when all is well: the text after << is evaluated
    // only when the expectation fails, and then the list has an element.
    EXPECT_TRUE(at(all, LogLevel::Error).empty()) << at(all, LogLevel::Error).front();
    const auto infos = at(all, LogLevel::Info);
    EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& line) {
        return line.starts_with("\nWelcome to ") && line.find("\"Browse...\"") != std::string::npos;
    }));
}

// A typed path is checked once typing rests or the field is left, not at every key; a folder next
// to a collection gets a hint naming the folder to choose.
TEST_F(ZubGUITest, ATypedPathIsCheckedOnceAndHintsAtTheCollectionNearIt) {
    // The collection lies one level below the path that is typed first, so that path is no
    // collection itself but has one right inside it.
    makeCollection(tmp / "games" / "ZubDOS", ZUBDOS);
    ZubGUI& w = open();
    entries();
    QLineEdit* field = w.collectionPath()->entry();
    field->setFocus();
    // Keys are sent one at a time, so the field passes through many paths that lead nowhere. No
    // error straight afterwards means none of these partial paths was checked.
    QTest::keyClicks(field, QString::fromStdString((tmp / "games").string()));
    EXPECT_TRUE(at(entries(), LogLevel::Error).empty()) << "checked while typing";
    // Waits out the pause after which the field checks its text, with 300 ms to spare for a slow
    // machine. One error in total shows that the whole path was looked at a single time.
    QTest::qWait(ui::PathField::settleMilliseconds + 300);
    auto all = entries();
    ASSERT_EQ(at(all, LogLevel::Error).size(), 1u);
    EXPECT_EQ(at(all, LogLevel::Warning),
              (std::vector<std::string>{"  Hint: this folder holds ZubDOS/, a ZubDOS v6 collection: choose " +
                                        (tmp / "games" / "ZubDOS").string()}));
    // Enter takes the path at once.
    QTest::keyClicks(field, "/ZubDOS");
    // The version is read right after the key without any wait, so Enter has to act immediately.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(w.collectionVersion(), ZUBDOS);
    all = entries();
    EXPECT_TRUE(at(all, LogLevel::Error).empty());
    // The keys typed before Enter also started a pause. When it runs out the path has been taken
    // already, and a second check would load the collection again and repeat its messages.
    QTest::qWait(ui::PathField::settleMilliseconds + 300);
    EXPECT_TRUE(entries().empty()) << "checked again when the wait ended";
}

TEST_F(ZubGUITest, ExpertModeWarnsInTheConsoleAtStartAndWithABoxWhenTicked) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("expertMode", "1");
    ZubGUI& w = open();
    // The same sentence appears by two ways: in the console when the settings file already has the
    // mode on, and in a box when the user turns it on.
    const std::string warning = "Only use Expert Mode if you know what you are doing!\nCheck the github wiki for more "
                                "information";
    EXPECT_TRUE(has(at(entries(), LogLevel::Error), "\n" + warning));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(w.configurationFrame()->mountPrefixEntry()->isEnabled());
    // Starting from on, four clicks give off, on, off, on. Only the two changes to on may raise a
    // box, hence the vector of two equal texts; the mount prefix field follows each change.
    w.configurationFrame()->expertModeCheckButton()->click(); // off
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(w.configurationFrame()->mountPrefixEntry()->isEnabled());
    w.configurationFrame()->expertModeCheckButton()->click(); // on
    w.configurationFrame()->expertModeCheckButton()->click(); // off
    w.configurationFrame()->expertModeCheckButton()->click(); // on
    EXPECT_EQ(boxes, std::vector<std::string>(2, "Are you sure ?|" + warning));
    EXPECT_TRUE(w.configurationFrame()->mountPrefixEntry()->isEnabled());
}

// The name is a valid mapper, only not for this target, so the settings file alone cannot decide
// whether it may be shown. The list holds two entries here, "None" among them.
TEST_F(ZubGUITest, AMapperTheTargetLacksIsShownAsNone) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("conversionType", "Emuelec");
    setSetting("mapper", "padto.keys");
    ZubGUI& w = open();
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->currentText(), "None");
    EXPECT_EQ(w.configurationFrame()->mapperComboBox()->count(), 2);
}

// ---- Requests ----------------------------------------------------------------------------------

struct RequestCase {
    // The first four members are put into the window's controls, the last two are what the request
    // must hold after the rules of the target have been applied.
    std::string type;
    bool longFolders, pureZip, preExtract;
    bool expectLong, expectPure;
};

TEST_F(ZubGUITest, RequestsForceLongFoldersAndPureZipsOutsideTheirTargets) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", output.string());
    setSetting("gameMirrorUrl", "https://mirror.example/zub/");
    ZubGUI& w = open();
    // A ticked box for long folders survives only in the Batocera and Recalbox rows, and one for
    // pure zips only in the Batocera and Retrobat rows. Retropie, MiSTer and Emuelec get false for
    // both even though both are ticked. The pre-extract value is passed on as it stands in every
    // row.
    const std::vector<RequestCase> cases = {
        {"Retropie", true, true, false, false, false}, {"Batocera", true, true, false, true, true},
        {"Recalbox", true, false, true, true, false},  {"Retrobat", false, true, false, false, true},
        {"MiSTer", true, true, true, false, false},     {"Emuelec", true, true, true, false, false},
        {"OpenDingux/Esoteric", false, false, true, false, false},
    };
    // One window serves all cases, so each case sets every control it depends on; otherwise a
    // value left from the row before would decide the result.
    for (const auto& c : cases) {
        ui::ConfigurationFrame& f = *w.configurationFrame();
        f.conversionTypeComboBox()->setCurrentText(QString::fromStdString(c.type));
        // setChecked() works on a disabled box too. The cases can therefore put in values that the
        // target's own state would keep a user from ticking, and the request has to cope with
        // them.
        f.longGameFolderCheckButton()->setChecked(c.longFolders);
        f.dosboxPureZipGamesCheckButton()->setChecked(c.pureZip);
        f.preExtractGamesCheckButton()->setChecked(c.preExtract);
        f.vsyncCfgCheckButton()->setChecked(true);
        f.expertModeCheckButton()->setChecked(false);
        f.outputCfgEntry()->setText("opengl");
        // The second name is not in the index. It has to stay in the request as an empty entry at
        // its place instead of being dropped, so that positions still correspond to the names
        // passed in.
        const ConversionRequest request = w.makeRequest(ZUBDOS, {"Hello World (1991)", "Not In The Index (1999)"});
        EXPECT_EQ(targetName(request.target), c.type);
        EXPECT_EQ(request.useLongFolderNames, c.expectLong) << c.type;
        EXPECT_EQ(request.conversionConf.dosboxPureZip, c.expectPure) << c.type;
        EXPECT_EQ(request.conversionConf.preExtractGames, c.preExtract) << c.type;
        EXPECT_TRUE(request.conversionConf.vsyncCfg);
        EXPECT_FALSE(request.conversionConf.useExpertMode);
        EXPECT_EQ(request.conversionConf.outputCfg, "opengl"); // passed even with expert mode off
        EXPECT_EQ(request.conversionConf.gameMirrorUrl, "https://mirror.example/zub/");
        EXPECT_EQ(request.games, (std::vector<std::optional<std::string>>{"hello", std::nullopt}));
        EXPECT_EQ(request.collectionVersion, ZUBDOS);
        EXPECT_EQ(request.collectionDir, collection);
        EXPECT_EQ(request.outputDir, output);
        EXPECT_EQ(request.scriptDir, program);
        EXPECT_EQ(request.gameIndex, w.fullnameToGameDir());
        EXPECT_EQ(request.logger, &logger);
        EXPECT_EQ(request.jobs, zub::defaultJobs()) << "games at once are an expert setting";
    }
    // The games at once of the expert frame, and its 0 for one per core.
    ui::ConfigurationFrame& f = *w.configurationFrame();
    f.conversionTypeComboBox()->setCurrentText("Batocera");
    f.expertModeCheckButton()->setChecked(true);
    // Each pair is the number in the spin box and the jobs the request must carry: 3 gives 3, 1
    // gives 1, and 0 is turned into the default number before it reaches the request.
    for (const auto& [shown, jobs] : std::vector<std::pair<int, int>>{{3, 3}, {1, 1}, {0, zub::defaultJobs()}}) {
        f.jobsSpinBox()->setValue(shown);
        EXPECT_EQ(w.makeRequest(ZUBDOS, {"Hello World (1991)"}).jobs, jobs) << shown;
    }
}

// ---- Selection ---------------------------------------------------------------------------------

TEST_F(ZubGUITest, FilterAndMoveButtonsWorkOnTheHighlightedNames) {
    for (const auto& [shortName, longName] : std::vector<std::pair<std::string, std::string>>{
             {"alpha", "alpha (1990)"}, {"alphac", "Alpha Centauri (1995)"}, {"beta", "beta (1991)"},
             {"zeta", "Zeta (1992)"}, {"gamma", "gAMMA (1993)"}})
        addGame(shortName, longName);
    setSetting("collectionDir", collection.string());
    ZubGUI& w = open();
    // Names are ordered by character code, not by alphabet: all names with a capital first letter
    // come before those with a small one, so "Zeta" precedes "alpha". The other name lists in
    // these tests assume the same order.
    EXPECT_EQ(items(w.selection()->zubGamesListbox()), (std::vector<std::string>{"Alpha Centauri (1995)", "Zeta (1992)",
                                                                  "alpha (1990)", "beta (1991)", "gAMMA (1993)"}));
    // Upper case finds both "alpha" and "Alpha Centauri", so the filter ignores case. "Select all"
    // afterwards takes just the two names that are shown, not the whole collection.
    w.selection()->filterEntry()->setText("ALP");
    EXPECT_EQ(items(w.selection()->zubGamesListbox()),
              (std::vector<std::string>{"Alpha Centauri (1995)", "alpha (1990)"}));
    EXPECT_EQ(w.selection()->leftListLabel()->text(), "Collection games (2)");
    w.selection()->selectAll();
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()),
              (std::vector<std::string>{"Alpha Centauri (1995)", "alpha (1990)"}));
    w.selection()->filterEntry()->setText("");
    // "alpha (1990)" is in the right list already. Moving it a second time must not double it, so
    // two highlighted names add only one and the total becomes three.
    highlight(w.selection()->zubGamesListbox(), {"alpha (1990)", "gAMMA (1993)"});
    w.selection()->clickRight();
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()),
              (std::vector<std::string>{"Alpha Centauri (1995)", "alpha (1990)", "gAMMA (1993)"}));
    EXPECT_EQ(w.selection()->zubGamesListbox()->selectedItems().size(), 0);
    EXPECT_EQ(w.selection()->rightListLabel()->text(), "Games to convert (3)");
    highlight(w.selection()->selectedGamesListbox(), {"Alpha Centauri (1995)", "gAMMA (1993)"});
    w.selection()->clickLeft();
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()), (std::vector<std::string>{"alpha (1990)"}));
    // The left list shows the collection, not what is left to choose from. Moving a name to the
    // right or back again leaves its five rows as they are.
    EXPECT_EQ(items(w.selection()->zubGamesListbox()).size(), 5u);
    w.selection()->unselectAll();
    EXPECT_EQ(w.selection()->rightListLabel()->text(), "Games to convert (0)");
}

// A double-click or Enter moves the highlighted games to the other list; the filter has a label and
// a placeholder, and Ctrl+F anywhere in the window puts the cursor into it.
TEST_F(ZubGUITest, DoubleClickEnterAndCtrlFWorkOnTheLists) {
    addGame("hello", "Hello World (1991)");
    addGame("space", "Space Maze (1992)");
    setSetting("collectionDir", collection.string());
    ZubGUI& w = open();
    // Focus and window-wide shortcuts work only in an active window, so this test shows the window
    // where most others leave it hidden.
    w.window()->show();
    w.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
    QListWidget* left = w.selection()->zubGamesListbox();
    QListWidget* right = w.selection()->selectedGamesListbox();
    ASSERT_EQ(items(left), (std::vector<std::string>{"Hello World (1991)", "Space Maze (1992)"}));

    // A double-click as the system delivers it: a click, then the second press as a double-click.
    const auto doubleClick = [](QListWidget* list, int row) {
        // A list receives mouse events on its viewport, and visualItemRect() is given in the
        // viewport's coordinates. Clicks sent to the list widget itself would not reach a row.
        const QPoint at = list->visualItemRect(list->item(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick(left, 1);
    EXPECT_EQ(items(right), (std::vector<std::string>{"Space Maze (1992)"}));

    highlight(left, {"Hello World (1991)"});
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Return);
    EXPECT_EQ(items(right), (std::vector<std::string>{"Hello World (1991)", "Space Maze (1992)"}));

    highlight(right, {"Hello World (1991)"});
    right->setFocus();
    // Return on the main keys was used for the left list, Enter on the number pad is used here: Qt
    // has two separate key codes for them, and both have to move the games.
    QTest::keyClick(right, Qt::Key_Enter);
    EXPECT_EQ(items(right), (std::vector<std::string>{"Space Maze (1992)"}));
    doubleClick(right, 0);
    EXPECT_TRUE(items(right).empty());

    QLineEdit* filter = w.selection()->filterEntry();
    EXPECT_EQ(w.selection()->filterLabel()->text(), "Filter");
    EXPECT_EQ(w.selection()->filterLabel()->buddy(), filter);
    EXPECT_FALSE(filter->placeholderText().isEmpty());
    filter->setText("maze");
    right->setFocus();
    // Sent to the window while the right list has the focus, so the shortcut must not depend on
    // where the cursor is. The text already in the filter is selected, so that typing replaces it.
    QTest::keySequence(w.window(), QKeySequence::Find);
    EXPECT_TRUE(filter->hasFocus());
    EXPECT_EQ(filter->selectedText(), "maze");
    w.window()->close();
}

TEST_F(ZubGUITest, SelectionFilesAreSavedWithDatedBackupsAndLoadedAsWritten) {
    addGame("alpha", "Alpha (1990)");
    addGame("beta", "Beta (1991)");
    setSetting("collectionDir", collection.string());
    const fs::path file = tmp / "selections" / "mine.txt";
    setSetting("selectionPath", file.string());
    ZubGUI& w = open();
    entries();

    // The folder of the selection file does not exist yet. Saving has to report that and not
    // create the folder; the same call succeeds once the test has made it.
    w.selection()->selectAll();
    w.selection()->saveCustom();
    EXPECT_EQ(at(entries(), LogLevel::Error),
              std::vector<std::string>{"Parent dir \"" + file.parent_path().string() + "\" for Selection File \"" +
                                       file.string() + "\" does not exist"});
    fs::create_directories(file.parent_path());
    w.selection()->saveCustom();
    EXPECT_EQ(readFile(file), "Alpha (1990)\nBeta (1991)\n");
    EXPECT_TRUE(has(messages(), "Saved selection File \"" + file.string() + "\" with 2 games"));

    w.selection()->unselectAll();
    w.selection()->saveCustom(); // backs up the two names, writes an empty file
    EXPECT_EQ(readFile(file), "");
    EXPECT_TRUE(has(messages(), "Saved selection File \"" + file.string() + "\" with 0 games"));
    // Matches the name of the selection file followed by date and time down to the second. The
    // dots are escaped, and regex_match wants the complete name, so the selection file itself is
    // not counted as a backup.
    const std::regex backupName("mine\\.txt-\\d\\d-\\d\\d-\\d{4}-\\d\\d-\\d\\d-\\d\\d");
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (std::regex_match(entry.path().filename().string(), backupName)) backups.push_back(entry.path());
    ASSERT_FALSE(backups.empty());
    // Ordered by write time because the date in the name does not begin with the year, so sorting
    // by name would not put the newest last.
    std::sort(backups.begin(), backups.end(), [](const fs::path& a, const fs::path& b) {
        return fs::last_write_time(a) < fs::last_write_time(b);
    });
    EXPECT_EQ(readFile(backups.back()), "Alpha (1990)\nBeta (1991)\n");

    // Loading replaces the right list, keeps doubles, reports unknown names and empties the filter;
    // a byte-order mark and blank lines are no names.
    writeFile(file, "\xEF\xBB\xBF" "Beta (1991)  \r\nNot A Game\r\n\r\nAlpha (1990)\nBeta (1991)\n");
    // This filter matches nothing and leaves the left list empty. Names from the file must still
    // be found, so they have to be looked up in the whole collection and not in the rows shown.
    w.selection()->filterEntry()->setText("zzz");
    highlight(w.selection()->zubGamesListbox(), {});
    w.selection()->loadCustom();
    // The file has Beta, an unknown name, Alpha and Beta again. The list shows them by name with
    // both Betas kept, and the spaces and carriage returns at the line ends are gone.
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()),
              (std::vector<std::string>{"Alpha (1990)", "Beta (1991)", "Beta (1991)"}));
    EXPECT_EQ(w.selection()->filterEntry()->text(), "");
    EXPECT_EQ(items(w.selection()->zubGamesListbox()).size(), 2u);
    const auto all = entries();
    EXPECT_EQ(at(all, LogLevel::Error),
              (std::vector<std::string>{"Game \"Not A Game\" not found in collection"}));
    // Three is the number of names taken over: the doubled one counts twice, the unknown one and
    // the blank line not at all.
    EXPECT_TRUE(has(at(all, LogLevel::Info), "Loaded selection File \"" + file.string() + "\" with 3 games"));

    // A missing file changes nothing.
    w.selection()->selectionPathField()->entry()->setText(QString::fromStdString((tmp / "absent.txt").string()));
    w.selection()->loadCustom();
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()).size(), 3u);
    EXPECT_EQ(at(entries(), LogLevel::Error),
              std::vector<std::string>{"Selection File \"" + (tmp / "absent.txt").string() + "\" does not exist"});
}

TEST_F(ZubGUITest, DialogsStartInTheRightFolderAndFillTheirValue) {
    addGame("alpha", "Alpha (1990)");
    ZubGUI& w = open();
    std::vector<std::string> asked;
    QString answer;
    // Stands in for the file dialog: it notes what it was asked as "dir or file|title|start
    // folder|filter" and returns the prepared answer. An empty answer means that the user
    // cancelled.
    w.askPath = [&](bool openDir, const QString& dialogTitle, const QString& start, const QString& filter) {
        asked.push_back((openDir ? "dir|" : "file|") + dialogTitle.toStdString() + "|" + start.toStdString() + "|" +
                        filter.toStdString());
        return answer;
    };
    // The folder of this path does not exist, so the dialog cannot start there and has to fall
    // back to the program folder. After the cancelled dialog the field keeps its text, even though
    // it leads nowhere.
    w.selection()->selectionPathField()->entry()->setText(QString::fromStdString((tmp / "gone" / "sel.txt").string()));
    w.browseSelectionPath();
    EXPECT_EQ(asked.back(), "file|Select your Selection file|" + program.string() + "|Selection Files (*.*)");
    EXPECT_EQ(w.selection()->selectionPathField()->entry()->text().toStdString(),
              (tmp / "gone" / "sel.txt").string()); // cancelled

    // Choosing a collection in the dialog loads it at once: version and game list are checked with
    // no further action.
    answer = QString::fromStdString(collection.string());
    w.browseCollectionDir();
    EXPECT_EQ(asked.back(), "dir|Select your Collection folder||");
    EXPECT_EQ(w.collectionVersion(), ZUBDOS);
    EXPECT_EQ(items(w.selection()->zubGamesListbox()), std::vector<std::string>{"Alpha (1990)"});

    writeFile(tmp / "picked.txt", "Alpha (1990)\n");
    answer = QString::fromStdString((tmp / "picked.txt").string());
    // A picked selection file is also loaded, not only entered in the field; the right list fills
    // without a call of loadCustom().
    w.browseSelectionPath();
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()), std::vector<std::string>{"Alpha (1990)"});
}

// ---- Actions -----------------------------------------------------------------------------------

TEST_F(ZubGUITest, VerifyReportsEachMissingPath) {
    ZubGUI& w = open();
    entries();
    // With both folders absent Verify names each of them and ends there. The messages can be read
    // right after the click because no background check is started in this case.
    w.outputPath()->entry()->setText(QString::fromStdString((tmp / "no-output").string()));
    w.clickVerify();
    EXPECT_EQ(messages(), (std::vector<std::string>{"\n<--------- Verify zub Parameters --------->",
                                                    "outputDir folder does not exist",
                                                    "collectionDir folder does not exist"}));
    w.outputPath()->entry()->setText(QString::fromStdString(output.string()));
    // For Verify's first part any folder that exists will do, so the output folder serves as the
    // collection too. Setting it logs that it is no collection, and the next line drops that
    // message.
    w.collectionPath()->entry()->setText(QString::fromStdString(output.string()));
    entries();
    w.clickVerify();
    // Now the launch paths are checked in the background, and the messages are complete only when
    // verifying() has become false.
    ASSERT_TRUE(waitUntil([&w] { return !w.verifying(); }));
    // An empty output folder has no launch paths to check.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "\n<--------- Verify zub Parameters --------->", "All Good!",
                  "Checking every path the Batocera conversion in " + output.string() + " launches ...",
                  "The output folder " + output.string() + " holds no Batocera conversion: it holds no converted game at all"}));
}

TEST_F(ZubGUITest, ProceedThatCannotStartReturnsToTheIdleState) {
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    // The obstacles are removed or added one by one: first the output folder is absent, then the
    // program's data files, and at last the collection loses a folder. Each time the window has to
    // name the cause and be usable again.
    setSetting("outputDir", (tmp / "no-output").string());
    ZubGUI& w = open(); // the program folder has no data files: the converter cannot be made
    w.selection()->selectAll();
    entries();

    w.clickProceed();
    EXPECT_FALSE(w.running());
    EXPECT_TRUE(w.proceedButton()->isEnabled());
    auto errors = at(entries(), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("The output folder"), std::string::npos);

    w.outputPath()->entry()->setText(QString::fromStdString(output.string()));
    w.clickProceed();
    EXPECT_FALSE(w.running());
    EXPECT_TRUE(w.collectionPath()->entry()->isEnabled());
    errors = at(entries(), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("The conversion cannot start: ")) << errors[0];
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()).size(), 1u); // nothing ran: the selection stays

    // The collection was valid when the window loaded it. Taking a folder away afterwards shows
    // that Proceed looks at the disk again and does not rely on what was found earlier.
    fs::remove_all(collection / "Images");
    w.clickProceed();
    EXPECT_FALSE(w.running());
    EXPECT_TRUE(w.collectionPath()->entry()->isEnabled());
    EXPECT_TRUE(has(messages(), collection.string() + " doesn't seem to be a valid collection folder"));
}

// The program itself, as a user starts it (offscreen here), with nothing of it in the user's
// folders yet: told to quit at start, it builds and shows the window and closes from its event loop
// as after a user's close, writing what it last used below HOME, with nothing on standard error.
TEST_F(ZubGUITest, TheProgramStartsAndClosesWithoutAnError) {
    copyProgramData();
    // The program runs from a copy, so the folder it finds itself in is the test's, as the printed
    // script path confirms, and it cannot touch the build's own files.
    fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter", program / "zubconverter");
    const fs::path home = tmp / "home";
    const auto environment = zubtest::userHome(home);
    fs::create_directories(tmp / "runtime");
    // The runtime folder must be open to its owner only. Qt writes a warning to standard error for
    // other permissions, and this test accepts no line there.
    fs::permissions(tmp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    environment->set("XDG_RUNTIME_DIR", (tmp / "runtime").string());
    environment->set("QT_QPA_PLATFORM", "offscreen");
    zubtest::Child window({(program / "zubconverter").string(), "--quit-at-start"});
    std::vector<std::string> printed;
    // Lines of standard output go to the function passed in, lines of standard error are returned.
    // Both are read before wait(), so the child cannot get stuck on a full pipe while the test
    // waits for its end.
    std::vector<std::string> errors = window.readLines([&printed](const std::string& line) { printed.push_back(line); });
    // The offscreen platform's own notice that it does not pass size hints on is no error.
    std::erase(errors, "This plugin does not support propagateSizeHints()");
    EXPECT_EQ(window.wait(), 0);
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_TRUE(has(printed, "Script path : " + program.string())) << join(printed, "\n");
    EXPECT_TRUE(fs::is_regular_file(home / ".config/zubconverter/last-used-zub.conf"));
}

TEST_F(ZubGUITest, ProceedWithNoGamesEndsAtOnce) {
    // The data files are needed although no game is chosen, because the converter is created
    // before the games are looked at; without them the run would be refused as in the test of a
    // Proceed that cannot start.
    copyProgramData();
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", output.string());
    ZubGUI& w = open();
    w.clickProceed();
    // The end of a run arrives as an event, so even an empty run needs the event loop to turn
    // before running() becomes false.
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    EXPECT_TRUE(w.proceedButton()->isEnabled());
    const auto logged = messages();
    EXPECT_TRUE(has(logged, "0 game(s) selected for conversion"));
    EXPECT_TRUE(has(logged, "\n<--------- Starting zub Process --------->"));
}

TEST_F(ZubGUITest, ARunThatFailsOutsideTheGameStepReturnsToTheIdleState) {
    copyProgramData();
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", output.string());
    ZubGUI& w = open();
    // Spoiled only after the window has been built, so the game list is complete and the broken
    // file is met by the run. Written before open(), it would have disturbed loading the
    // collection instead.
    writeFile(getCollectionMetadataDir(collection) / "MS-DOS.xml", "<LaunchBox><Game>"); // cannot be parsed
    w.selection()->selectAll();
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    const auto all = entries();
    const auto errors = at(all, LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    // The message that ends the run must be the last error logged, whatever else was reported on
    // the way.
    EXPECT_TRUE(errors.back().starts_with("The conversion stopped: ")) << errors.back();
    EXPECT_FALSE(at(all, LogLevel::Warning).empty());
    EXPECT_TRUE(w.proceedButton()->isEnabled());
    EXPECT_TRUE(w.collectionPath()->entry()->isEnabled());
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()),
              std::vector<std::string>{"Hello World (1991)"}); // kept for a retry
    EXPECT_FALSE(w.console()->progressBar()->isVisible());
}

// A copy of the sample collection the build generates (a conversion changes its collection, and
// other tests copy the sample meanwhile); the game index and the picture caches go into the test's
// program folder.
class SampleRun : public ZubGUITest {
protected:
    // Opens no window, so a test can still change settings before it calls open(). The base setup
    // has to come first, since it creates the program folder that the data files and settings go
    // into.
    void SetUp() override {
        ZubGUITest::SetUp();
        copyProgramData();
        zubtest::copySample("ZubDOS", collection);
        setSetting("collectionDir", collection.string());
        setSetting("outputDir", output.string());
        setSetting("selectionPath", (tmp / "selection.txt").string());
    }
};

TEST_F(SampleRun, ProceedConvertsOnAWorkerAndEndsInPostProcess) {
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), ZUBDOS);
    // From here on the console takes the messages out of the queue, as in the real program. What
    // the run logged is therefore looked up in the printed stream at the end and not with
    // entries().
    w.console()->startPolling();
    // The bar is hidden when the run is over, so its highest value is noted while it moves.
    int highest = 0;
    QObject::connect(w.console()->progressBar(), &QProgressBar::valueChanged, [&highest](int value) {
        highest = std::max(highest, value);
    });
    w.selection()->selectAll();
    const int selected = static_cast<int>(w.selection()->selectedGamesValues().size());
    // Two of the sample's games are broken on purpose. More than two chosen games means that at
    // least one can be converted.
    ASSERT_GT(selected, 2);
    w.clickProceed();
    EXPECT_TRUE(w.running());
    // The table is used here only as the list of all controls; the enabled value it gives for an
    // idle window is ignored, because during a run each of them must be off.
    for (const auto& [control, enabled] : ui::componentStates(ZUBDOS, "Batocera", false, false))
        EXPECT_FALSE(w.control(control)->isEnabled()) << ui::controlName(control);
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    // The converted games leave the list of games to convert; the sample's two broken games stay.
    const std::vector<std::string> failed = {"Missing Adventure (1989)", "Zero Bytes (1994)"};
    EXPECT_EQ(w.selection()->selectedGamesValues(), failed);
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()), failed);
    EXPECT_EQ(w.selection()->rightListLabel()->text(), "Games to convert (2)");
    EXPECT_TRUE(w.proceedButton()->isEnabled());
    EXPECT_TRUE(w.collectionPath()->entry()->isEnabled());
    EXPECT_FALSE(w.console()->progressBar()->isVisible());
    EXPECT_EQ(highest, ui::Console::progressSteps); // the bar follows the run's bytes to its end
    EXPECT_EQ(w.console()->progressBar()->maximum(), ui::Console::progressSteps);
    EXPECT_TRUE(fs::exists(output / "gamelist.xml"));
    EXPECT_NE(out.str().find("<--------- Finished Process --------->"), std::string::npos);
    // The console empties the queue by a timer, so the last messages may still be waiting when the
    // run ends; the macro asks again until none is left.
    QTRY_VERIFY(logger.takeEntry() == std::nullopt); // the console drained the queue
    EXPECT_TRUE(w.console()->text()->document()->blockCount() <= ui::Console::consoleLines);
}

// A program folder without the portable marker (an installed or read-only copy) is only read: the
// game index, the picture caches, the run log and a Save go to the user's folders below HOME.
// Root may write anyway, so the folder is compared with what it held before.
TEST_F(SampleRun, AReadOnlyProgramFolderIsOnlyRead) {
    const fs::path home = tmp / "home";
    const auto environment = zubtest::userHome(home);
    // Names and contents of everything in the program folder, compared after the run. It is taken
    // after all settings are in place, so only what the window does itself can make a difference.
    const auto before = zubtest::treeBytes(program);
    zubtest::setFoldersWritable(program, false);
    // The marker file that makes a folder portable is not there, so the places for writing are
    // looked for in the user's folders, which the test has moved into its own home.
    const ProgramFolders folders = findProgramFolders(program, program);
    ASSERT_FALSE(folders.portable);

    ZubGUI& w = open(folders);
    ASSERT_EQ(w.collectionVersion(), ZUBDOS); // the shipped settings, pointed at the sample
    w.console()->startPolling();
    w.selection()->selectAll();
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    EXPECT_TRUE(fs::exists(output / "gamelist.xml"));
    w.clickSave();

    // Writing is allowed again before the comparison, so that the folder can also be removed when
    // the test is over.
    zubtest::setFoldersWritable(program, true);
    EXPECT_EQ(zubtest::treeBytes(program), before);
    EXPECT_TRUE(fs::is_regular_file(home / ".cache/zubconverter/indexes/ZubDOSv6.csv"));
    EXPECT_TRUE(fs::is_regular_file(home / ".cache/zubconverter/.ZubDOSv6-frontPicCache"));
    const std::string saved = zubtest::readFile(home / ".config/zubconverter/conf-zub.conf");
    EXPECT_NE(saved.find("collectionDir = " + collection.string()), std::string::npos) << saved;
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(home / ".local/state/zubconverter/logs")) logs.push_back(entry.path());
    // One run writes one log. The printed messages have to name this very file, and the file has
    // to reach the line that marks the end of the process.
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(out.str().find(". Whole log: " + logs.front().string()), std::string::npos);
    EXPECT_NE(zubtest::readFile(logs.front()).find("<--------- Finished Process --------->"), std::string::npos);
}

// The other collections' samples convert from the window too, to the same gamelist as from the
// command line.
struct OtherSampleRunCase {
    // The folder is the sample's name on disk and also names the test; collection is the
    // identifier the window must detect from the folder's structure.
    std::string folder;
    std::string collection;
};
std::ostream& operator<<(std::ostream& os, const OtherSampleRunCase& c) { return os << c.folder; }

class OtherSampleRun : public ZubGUITest, public ::testing::WithParamInterface<OtherSampleRunCase> {
protected:
    // The same steps as for the main sample, with the folder taken from the parameter. The
    // detected kind is checked in the test itself, after the window has been opened.
    void SetUp() override {
        ZubGUITest::SetUp();
        copyProgramData();
        zubtest::copySample(GetParam().folder, collection);
        setSetting("collectionDir", collection.string());
        setSetting("outputDir", output.string());
        setSetting("selectionPath", (tmp / "selection.txt").string());
    }
};

TEST_P(OtherSampleRun, ProceedConvertsEveryGame) {
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), GetParam().collection);
    w.console()->startPolling();
    w.selection()->selectAll();
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    // These samples contain no broken game. The list of games to convert therefore ends up empty,
    // and no error log may be written.
    EXPECT_TRUE(w.selection()->selectedGamesValues().empty());
    EXPECT_FALSE(fs::exists(output / "error_log.txt"));
    zubtest::expectOtherSampleGamelist(output, collection, GetParam().folder);
}

INSTANTIATE_TEST_SUITE_P(Samples, OtherSampleRun,
                         ::testing::Values(OtherSampleRunCase{"C64Dreams", C64DREAMS},
                                           OtherSampleRunCase{"ZubAppleIIGS", ZUBAPPLEIIGS},
                                           OtherSampleRunCase{"ZubScummVM", ZUBSCUMMVM}),
                         [](const auto& info) { return info.param.folder; });

// ---- Two runs in one session -------------------------------------------------------------------

// The choices of one run; the window's controls and the command line's flags are both set from it.
struct RunChoices {
    std::string type;
    // Everything has a default, so a case names only what it changes. The designated initializers
    // used for that must follow the order in which the members are declared here, so moving a
    // member can break the cases further down.
    bool genre = false, longFolders = false, pureZip = false, preExtract = false, debug = false, vsync = false;
    bool mapSticks = false, keyb2joypad = false, expert = false;
    std::string mapper = "None";
    std::string mountPrefix = "/userdata/roms/dos", fullresolution = "desktop", renderer = "auto",
                outputMode = "texture";
    bool firstGamesOnly = false; // the first three games of the collection, else all of them
};

// Both runs are made in the same window one after the other, while the command line is started
// anew for each.
struct TwoRunsCase {
    std::string label;
    RunChoices first, second;
};

std::ostream& operator<<(std::ostream& os, const TwoRunsCase& c) { return os << c.label; }

class TwoRuns : public SampleRun, public ::testing::WithParamInterface<TwoRunsCase> {
protected:
    void SetUp() override {
        SampleRun::SetUp();
        // The command line program is placed in the same folder as the window's files, and the
        // marker makes that folder portable. Both then keep their index and picture caches there
        // and start from the same data.
        fs::copy_file(fs::path(ZUB_APP_DIR) / "zubconverter-cli", program / "zubconverter-cli");
        writeFile(program / portableMarkerName, "");
    }

    // The games a run converts, sorted as both front ends sort them.
    std::vector<std::string> gamesOf(const RunChoices& c, const GameIndex& index) const {
        // Once three names are collected the remaining ones are passed over, so the short form
        // yields the first three in the order of the index, or fewer if the index has fewer. An
        // index without games gives an empty list.
        std::vector<std::string> names;
        for (const auto& [longName, shortName] : index)
            if (!c.firstGamesOnly || names.size() < 3) names.push_back(longName);
        return names;
    }

    // The target is set first because changing it fills the mapper list again; a mapper chosen
    // earlier could be lost. The assertion on the mapper catches a case that asks for one its
    // target does not offer.
    void choose(ZubGUI& w, const RunChoices& c, const fs::path& out) {
        ui::ConfigurationFrame& f = *w.configurationFrame();
        f.conversionTypeComboBox()->setCurrentText(QString::fromStdString(c.type));
        f.useGenreSubFolderCheckButton()->setChecked(c.genre);
        f.longGameFolderCheckButton()->setChecked(c.longFolders);
        f.dosboxPureZipGamesCheckButton()->setChecked(c.pureZip);
        f.preExtractGamesCheckButton()->setChecked(c.preExtract);
        f.debugModeCheckButton()->setChecked(c.debug);
        f.vsyncCfgCheckButton()->setChecked(c.vsync);
        f.mapSticksCheckButton()->setChecked(c.mapSticks);
        f.useKeyb2JoypadCheckButton()->setChecked(c.keyb2joypad);
        f.expertModeCheckButton()->setChecked(c.expert);
        f.mapperComboBox()->setCurrentText(QString::fromStdString(c.mapper));
        ASSERT_EQ(f.mapperComboBox()->currentText().toStdString(), c.mapper);
        f.mountPrefixEntry()->setText(QString::fromStdString(c.mountPrefix));
        f.fullResolutionCfgEntry()->setText(QString::fromStdString(c.fullresolution));
        f.rendererCfgEntry()->setText(QString::fromStdString(c.renderer));
        f.outputCfgEntry()->setText(QString::fromStdString(c.outputMode));
        w.outputPath()->entry()->setText(QString::fromStdString(out.string()));
        // The broken games of the first run are still in the right list. They are removed before
        // the new names are highlighted and moved, or the second run would get them even if its
        // choices leave them out.
        w.selection()->unselectAll();
        highlight(w.selection()->zubGamesListbox(), gamesOf(c, w.fullnameToGameDir()));
        w.selection()->clickRight();
    }

    std::vector<std::string> cliArgs(const RunChoices& c, const fs::path& out) {
        std::vector<std::string> args = {(program / "zubconverter-cli").string(), "convert", "--collection",
                                         collection.string(), "--output", out.string(), "--target", c.type};
        // A switch is passed only when the choice is on, because leaving it out is how the command
        // line expresses off.
        for (const auto& [on, flag] : std::vector<std::pair<bool, const char*>>{
                 {c.genre, "--genre-subfolders"}, {c.longFolders, "--long-folders"}, {c.pureZip, "--dosbox-pure-zip"},
                 {c.preExtract, "--pre-extract"}, {c.debug, "--debug"}, {c.vsync, "--vsync"},
                 {c.mapSticks, "--map-sticks"}, {c.keyb2joypad, "--keyb2joypad"}, {c.expert, "--expert"}})
            if (on) args.push_back(flag);
        // Options with a value are always passed, even when they equal the default, so the
        // comparison does not depend on both programs having the same built-in defaults.
        for (const std::string& arg : {std::string("--mapper"), c.mapper, std::string("--mount-prefix"), c.mountPrefix,
                                       std::string("--fullresolution"), c.fullresolution, std::string("--renderer"),
                                       c.renderer, std::string("--output-mode"), c.outputMode})
            args.push_back(arg);
        if (!c.firstGamesOnly) {
            args.push_back("--all");
        } else {
            // Prints into a stream of its own, so messages from loading the index do not get mixed
            // with those of the window, which other checks read.
            Logger quiet{out_};
            for (const std::string& name : gamesOf(c, loadGameIndex(collection, program / "data", ZUBDOS, quiet))) {
                args.push_back("--game");
                args.push_back(name);
            }
        }
        return args;
    }

    // The request the command line builds for these choices, by its own steps: the index, the games
    // in name order, the picture caches and the options under the forcing rules.
    ConversionRequest cliRequest(const RunChoices& c, const fs::path& out) {
        Logger quiet{out_};
        ConversionOptions options;
        options.targetName = c.type;
        options.genreSubFolders = c.genre;
        options.longGameFolder = c.longFolders;
        options.dosboxPureZip = c.pureZip;
        options.preExtractGames = c.preExtract;
        options.debugMode = c.debug;
        options.vsync = c.vsync;
        options.mapSticks = c.mapSticks;
        options.keyb2joypad = c.keyb2joypad;
        options.expertMode = c.expert;
        options.mapper = c.mapper;
        options.mountPrefix = c.mountPrefix;
        options.fullresolution = c.fullresolution;
        options.renderer = c.renderer;
        options.output = c.outputMode;
        RequestSources sources;
        sources.gameIndex = loadGameIndex(collection, program / "data", ZUBDOS, quiet);
        // Derived from the index that was just loaded, so it has to be filled before sources is
        // moved into the request.
        sources.longNames = gamesOf(c, sources.gameIndex);
        sources.cache = buildCache(program / "cache", collection, ZUBDOS, quiet);
        sources.scriptDir = program;
        sources.cacheDir = program / "cache";
        sources.collectionVersion = ZUBDOS;
        sources.collectionDir = collection;
        sources.outputDir = out;
        sources.logger = &quiet;
        ConversionRequest request = buildConversionRequest(options, std::move(sources));
        // The logger is local to this function and ends with it, so the request must not carry its
        // address out.
        request.logger = nullptr;
        return request;
    }

    // Compares member by member, so that a failure tells which one differs. The logger is left out
    // on purpose: the window's request has the window's logger and the other one has none, and the
    // caller checks the former itself.
    static void expectSameRequest(const ConversionRequest& window, const ConversionRequest& cli) {
        EXPECT_EQ(window.games, cli.games);
        EXPECT_EQ(window.cache.frontPicCache, cli.cache.frontPicCache);
        EXPECT_EQ(window.cache.fanartFrontPicCache, cli.cache.fanartFrontPicCache);
        EXPECT_EQ(window.cache.titlePicCache, cli.cache.titlePicCache);
        EXPECT_EQ(window.cache.gameplayPicCache, cli.cache.gameplayPicCache);
        EXPECT_EQ(window.scriptDir, cli.scriptDir);
        EXPECT_EQ(window.collectionVersion, cli.collectionVersion);
        EXPECT_EQ(window.collectionDir, cli.collectionDir);
        EXPECT_EQ(window.outputDir, cli.outputDir);
        EXPECT_EQ(window.target, cli.target);
        EXPECT_EQ(window.useLongFolderNames, cli.useLongFolderNames);
        EXPECT_EQ(window.useGenreSubFolders, cli.useGenreSubFolders);
        EXPECT_EQ(window.conversionConf, cli.conversionConf);
        EXPECT_EQ(window.gameIndex, cli.gameIndex);
        EXPECT_EQ(window.jobs, cli.jobs);
    }

    // Collects what the helper loggers print; separate from the stream of the window's logger.
    std::ostringstream out_;
};

TEST_P(TwoRuns, ProceedTwiceGivesWhatTwoCommandLineRunsGive) {
    const TwoRunsCase& c = GetParam();
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), ZUBDOS);
    // The number goes into the folder names "window-1" and "cli-1", by which the results of the
    // same run are paired at the end.
    const std::vector<std::pair<const RunChoices*, std::string>> runs = {{&c.first, "1"}, {&c.second, "2"}};
    for (const auto& [choices, n] : runs) {
        const fs::path out = tmp / ("window-" + n);
        fs::create_directories(out);
        choose(w, *choices, out);
        ASSERT_FALSE(w.selection()->selectedGamesValues().empty());
        // Made with the same values that Proceed uses a moment later, so the request can be
        // compared before the run changes the list of chosen games.
        const ConversionRequest request = w.makeRequest(w.collectionVersion(), w.selection()->selectedGamesValues());
        SCOPED_TRACE("run " + n);
        expectSameRequest(request, cliRequest(*choices, out));
        EXPECT_EQ(request.logger, &logger);
        std::vector<std::string> broken; // of the sample's two broken games, those chosen: they fail and stay
        // Which broken games to expect depends on the case, since a run of the first three games
        // may include neither. They are collected in the order of the selection, so the remaining
        // list can be compared directly.
        for (const std::string& name : w.selection()->selectedGamesValues())
            if (name == "Missing Adventure (1989)" || name == "Zero Bytes (1994)") broken.push_back(name);
        w.clickProceed();
        QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
        EXPECT_EQ(w.selection()->selectedGamesValues(), broken);
        entries();
    }

    // The command line on a fresh copy of the same collection, as the window had it.
    zubtest::copySample("ZubDOS", collection);
    for (const auto& [choices, n] : runs) {
        const fs::path out = tmp / ("cli-" + n);
        fs::create_directories(out);
        zubtest::Child child(cliArgs(*choices, out));
        // The lines are not needed, but they have to be read: a child whose output nobody takes
        // would stop once the pipe is full.
        child.readLines([](const std::string&) {});
        child.wait(); // 1 when some of the sample's broken games were among them
    }
    for (const auto& [choices, n] : runs) {
        const fs::path window = tmp / ("window-" + n), cli = tmp / ("cli-" + n);
        const auto windowTree = zubtest::outputTree(window, tmp / "scratch", window.string());
        const auto cliTree = zubtest::outputTree(cli, tmp / "scratch", cli.string());
        // The file names are compared first and contents only for paths both folders have. A file
        // that one side lacks is then reported once by its name and not again as different
        // content.
        EXPECT_EQ(zubtest::listTree(window), zubtest::listTree(cli)) << "run " << n;
        for (const auto& [path, content] : cliTree) {
            const auto found = windowTree.find(path);
            if (found != windowTree.end()) {
                EXPECT_EQ(found->second, content) << "run " << n << ": " << path;
            }
        }
        EXPECT_EQ(windowTree.size(), cliTree.size()) << "run " << n;
    }
}

// In the first pair nearly every choice changes between the runs, so a value the window carried
// over from the first would show in the second. The other pair keeps the target and changes only
// the extraction and the number of games.
INSTANTIATE_TEST_SUITE_P(
    Targets, TwoRuns,
    ::testing::Values(
        TwoRunsCase{"BatoceraThenRetropie",
                    RunChoices{.type = "Batocera", .genre = true, .longFolders = true, .pureZip = true,
                               .mapSticks = true, .keyb2joypad = true, .mapper = "padto.keys"},
                    RunChoices{.type = "Retropie", .debug = true, .vsync = true, .expert = true,
                               .mountPrefix = "/home/pi/RetroPie/roms/pc", .renderer = "opengl",
                               .firstGamesOnly = true}},
        TwoRunsCase{"MisterTwice", RunChoices{.type = "MiSTer"},
                    RunChoices{.type = "MiSTer", .preExtract = true, .firstGamesOnly = true}}),
    [](const auto& info) { return info.param.label; });

TEST_F(SampleRun, ProceedWarnsInTheConsoleWhenTheOutputVolumeIsShortOfSpace) {
    ZubGUI& w = open();
    // Reports 1024 free bytes whatever folder is asked for, far less than the sample needs. The
    // hook must be in place before Proceed, where the space is looked up.
    w.freeSpace = [](const fs::path&) { return std::optional<std::uintmax_t>(1024); };
    w.console()->startPolling();
    w.selection()->selectAll();
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    // Logged through the logger whose queue the console shows (the console keeps only its last lines).
    EXPECT_NE(out.str().find("<WARNING> Not enough free space in " + output.string()), std::string::npos) << out.str();
    EXPECT_TRUE(fs::exists(output / "gamelist.xml")) << "the run still goes on";
}

TEST_F(SampleRun, ClosingDuringARunStopsAfterTheCurrentGameAndThenCloses) {
    ZubGUI& w = open();
    w.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    int asked = 0;
    // Replaces the silent answer from open() in order to count: one close may ask only one
    // question.
    w.confirmStop = [&asked] {
        ++asked;
        return true;
    };
    w.selection()->selectAll();
    const size_t selected = w.selection()->selectedGamesValues().size();
    w.clickProceed();
    ASSERT_TRUE(w.running());
    // Closing does not end the window at once. The stop is requested, the game under way comes to
    // its end, and only when the run is over does the window disappear.
    w.window()->close();
    EXPECT_EQ(asked, 1);
    // The run may have ended between the click and this line. Either the window is still there, or
    // there is no run left that it would have to wait for.
    EXPECT_TRUE(w.window()->isVisible() || !w.running());
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    QTRY_VERIFY(!w.window()->isVisible());
    const std::string printed = out.str();
    const size_t stop = printed.find("Conversion stopped after ");
    ASSERT_NE(stop, std::string::npos) << printed;
    // The counter line of the last game, such as ">>> 9/9 >>>" for nine games, must not be
    // printed. That shows the stop came before the end of the list and not merely at it.
    EXPECT_EQ(printed.find(">>> " + std::to_string(selected) + "/" + std::to_string(selected) + " >>>"),
              std::string::npos); // the last game never started
}

TEST_F(SampleRun, TheWindowIsGrabbedToAPicture) {
    ZubGUI& w = open();
    // Paths as a newcomer's first start shows them (the collection shown without loading it again).
    {
        // While the signals are blocked the new text does not reach the window, so the collection
        // already loaded stays. The blocker ends with the braces, and the fields set below work as
        // usual.
        const QSignalBlocker quiet(w.collectionPath()->entry());
        w.collectionPath()->entry()->setText(QString::fromStdString((fs::path(ZUB_SAMPLES_DIR) / "ZubDOS").string()));
    }
    w.outputPath()->entry()->setText(QString::fromStdString((fs::path(ZUB_BUILD_DIR) / "sample-output").string()));
    w.selection()->selectionPathField()->entry()->setText(
        QString::fromStdString((fs::path(ZUB_BUILD_DIR) / "sample-selection.txt").string()));
    // The smaller of 3 and the row count, so a list with fewer games does not lead to an item that
    // is not there; the row highlighted further down is guarded in the same way.
    for (int row = 0; row < std::min(3, w.selection()->zubGamesListbox()->count()); ++row)
        w.selection()->zubGamesListbox()->item(row)->setSelected(true);
    w.selection()->clickRight();
    if (w.selection()->zubGamesListbox()->count() > 4) w.selection()->zubGamesListbox()->item(4)->setSelected(true);
    // Polling is off, so the start messages are moved into the console by hand; otherwise it would
    // be empty in the picture.
    w.console()->updateConsoleFromQueue();
    w.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    QTest::qWait(50);
    const QPixmap picture = w.window()->grab();
    ASSERT_FALSE(picture.isNull());
    // The picture is measured in device pixels and the window in logical ones. On a screen with
    // ratio 2 the picture is twice as wide and high, and dividing by the ratio makes them
    // comparable.
    EXPECT_EQ(picture.size() / picture.devicePixelRatio(), w.window()->size());
    // Stored in the build folder and not below tmp, so that it is still there after the test and
    // can be looked at.
    const fs::path file = fs::path(ZUB_BUILD_DIR) / "window.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    EXPECT_GT(fs::file_size(file), 10000u);
}

// ---- Stopping, the end of a run and Verify's check ----------------------------------------------

TEST_F(SampleRun, StopEndsTheRunAndTheBannerSaysWhatBecameOfTheGames) {
    ZubGUI& w = open();
    EXPECT_FALSE(w.stopButton()->isEnabled()); // nothing to stop
    w.selection()->selectAll();
    const int selected = static_cast<int>(w.selection()->selectedGamesValues().size());
    w.clickProceed();
    ASSERT_TRUE(w.running());
    EXPECT_TRUE(w.stopButton()->isEnabled());
    QTest::mouseClick(w.stopButton(), Qt::LeftButton);
    // Checked directly after the click, while the run is still coming to its end: the button has
    // to go off at once so that it cannot be pressed again.
    EXPECT_FALSE(w.stopButton()->isEnabled()) << "asked once";
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));
    EXPECT_FALSE(w.stopButton()->isEnabled());
    EXPECT_TRUE(w.proceedButton()->isEnabled());
    // This window is never shown, so isVisible() would be false for everything in it.
    // isVisibleTo() tells whether the banner would be seen if the window were.
    ASSERT_TRUE(w.runBanner()->isVisibleTo(w.window()));
    const std::string text = w.runBanner()->text()->text().toStdString();
    EXPECT_TRUE(text.starts_with("Conversion stopped: ")) << text;
    // The banner counts the games the run did not get to. They are neither converted nor failed,
    // which is why the button that selects failed games stays hidden below.
    EXPECT_NE(text.find(" not reached"), std::string::npos) << text;
    EXPECT_FALSE(w.runBanner()->selectFailedButton()->isVisibleTo(w.window()));
    // Whatever game was under way when the stop came is gone: only finished games have folders.
    const std::string printed = out.str();
    EXPECT_NE(printed.find("Conversion stopped after "), std::string::npos) << printed;
    EXPECT_EQ(printed.find(">>> " + std::to_string(selected) + "/" + std::to_string(selected) + " >>>"),
              std::string::npos);
}

// Stop pressed while the second game unpacks: the worker waits at that report until the click on
// the window's thread is done, so the stop lands inside the game. Only the games the run finished
// are in the output folder, as a run of those games alone writes it; nothing of the run's own is
// left there; and the games it did not convert stay in the list of games to convert, in order.
class StopDuringARun : public SampleRun, public ::testing::WithParamInterface<int> {};

TEST_P(StopDuringARun, LeavesTheFinishedGamesAndKeepsTheOthersSelected) {
    const int jobs = GetParam();
    // The number of jobs is an expert setting; without expert mode the request would use the
    // default number and the parameter would have no effect.
    setSetting("expertMode", "1");
    setSetting("jobs", std::to_string(jobs));
    ZubGUI& w = open();
    w.selection()->selectAll();
    const std::vector<std::string> selected = w.selection()->selectedGamesValues();
    ASSERT_GT(selected.size(), 3u);
    // Written on the thread that reports progress and read on the window's thread, hence atomic.
    std::atomic<bool> pressed = false;
    std::string pressedAt; // the game and step of the report the stop came at
    QObject::connect(
        w.runner(), &ui::ConversionRunner::reported, w.runner(),
        [&](const RunProgress& progress) {
            // Acts on the first matching report only. Unpacking can report many times for one
            // game, and the flag is set before the click so that a later report does not press
            // again.
            if (pressed || progress.counter != 2 || progress.step != RunStep::unpacking) return;
            pressed = true;
            pressedAt = progress.longName + " " + progress.step;
            // The click has to happen on the window's thread, while the reporting thread waits
            // until it is done. This works only because the two are different threads; a blocking
            // call to a receiver on the same thread would never return.
            QMetaObject::invokeMethod(
                w.stopButton(), [&w] { QTest::mouseClick(w.stopButton(), Qt::LeftButton); },
                Qt::BlockingQueuedConnection);
        },
        Qt::DirectConnection);
    std::optional<RunResult> result;
    // The result is copied, because the reference is only certain to be valid while the signal is
    // being delivered.
    QObject::connect(w.runner(), &ui::ConversionRunner::ended, [&result](const RunResult& r) { result = r; });
    w.clickProceed();
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));
    ASSERT_TRUE(pressed) << "the second game never unpacked";
    // The counter of a report starts at 1, the index of the list at 0, so the report with counter
    // 2 belongs to the second name.
    EXPECT_EQ(pressedAt, selected[1] + " unpacking");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, RunResult::Outcome::Stopped);
    // Each chosen game has an outcome, including those the run never came to. The loop below
    // depends on that when it divides them into converted and kept.
    ASSERT_EQ(result->games.size(), selected.size());

    std::vector<std::string> converted, kept;
    for (const GameOutcome& game : result->games) {
        EXPECT_NE(game.state, GameOutcome::State::failed) << game.longName; // the sample's broken games come later
        (game.state == GameOutcome::State::converted ? converted : kept).push_back(game.longName);
    }
    EXPECT_EQ(result->games[1].state, GameOutcome::State::notReached) << "the game under way is given up";
    // With one job the games follow each other strictly, so the first is finished when the second
    // unpacks. With two jobs the first may still be under way at the stop, so its outcome is left
    // open.
    if (jobs == 1) {
        EXPECT_EQ(converted, std::vector<std::string>{selected[0]});
    }
    EXPECT_EQ(w.selection()->selectedGamesValues(), kept);
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()), kept);
    EXPECT_EQ(w.selection()->rightListLabel()->text().toStdString(),
              "Games to convert (" + std::to_string(kept.size()) + ")");

    // Nothing of the run's own (lock, journals, staging) is left anywhere below the test's folder.
    for (const std::string& path : zubtest::listTree(tmp))
        for (const auto& part : fs::path(path))
            EXPECT_FALSE(part.string().starts_with(".zubconverter")) << path;

    // With two jobs the first game may be under way too and given up with the second: then the output
    // holds no game, only the empty gamelist of the run.
    if (converted.empty()) {
        // Folders appear with a slash at the end and no content. Even a run that converts nothing
        // leaves its two folders and a valid, empty gamelist.
        const zubtest::TreeContents empty = {
            {"downloaded_images/", ""}, {"gamelist.xml", "<?xml version=\"1.0\" ?>\n<gameList/>"}, {"manuals/", ""}};
        EXPECT_EQ(zubtest::treeBytes(output), empty);
        return;
    }
    // The same games converted by a run that is not stopped give the same output folder.
    const fs::path reference = tmp / "reference";
    fs::create_directories(reference);
    w.outputPath()->entry()->setText(QString::fromStdString(reference.string()));
    // The list still holds the games that were kept. It has to be emptied first, so that the
    // reference run converts exactly the games the stopped one finished.
    w.selection()->unselectAll();
    highlight(w.selection()->zubGamesListbox(), converted);
    w.selection()->clickRight();
    EXPECT_EQ(w.selection()->selectedGamesValues(), converted);
    w.clickProceed();
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));
    // Each folder is read with its own path passed along, since the two differ in location but
    // should agree in everything else.
    EXPECT_EQ(zubtest::outputTree(output, tmp / "scratch", output.string()),
              zubtest::outputTree(reference, tmp / "scratch", reference.string()));
}

INSTANTIATE_TEST_SUITE_P(Jobs, StopDuringARun, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Jobs"; });

TEST_F(ZubGUITest, TheBannerOpensTheOutputTheErrorLogTheRunLogAndSelectsTheFailedGames) {
    copyProgramData();
    addGame("hello", "Hello World (1991)");
    addGame("broken", "Broken Game (1992)");
    // The archive exists under the right name but is not one, so the game is listed as usual and
    // fails only when the run opens it.
    writeFile(getCollectionGamesDir(collection, ZUBDOS) / "Broken Game (1992).zip", "not a zip at all");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", output.string());
    ZubGUI& w = open();
    std::vector<fs::path> opened;
    // Notes the path where the real hook would open another program.
    w.openPath = [&opened](const fs::path& path) { opened.push_back(path); };
    EXPECT_FALSE(w.runBanner()->isVisibleTo(w.window()));
    w.selection()->selectAll();
    w.clickProceed();
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));

    ui::RunBanner& banner = *w.runBanner();
    ASSERT_TRUE(banner.isVisibleTo(w.window()));
    EXPECT_EQ(banner.text()->text().toStdString(), "Conversion finished: 1 converted, 0 already converted, 1 failed");
    EXPECT_EQ(w.selection()->selectedGamesValues(), std::vector<std::string>{"Broken Game (1992)"})
        << "the converted game leaves the list of games to convert, the failed one stays";
    // Emptied so that the failed game can only come back through the banner's button; it was still
    // in the list after the run.
    w.selection()->unselectAll();
    // The buttons are clicked in this order, which fixes the order of the paths noted: output
    // folder, error log, run log. The button for the failed games is checked here but clicked
    // later, because it opens nothing.
    for (QPushButton* button : {banner.openOutputButton(), banner.openErrorLogButton(), banner.selectFailedButton(),
                                banner.openLogButton()}) {
        EXPECT_TRUE(button->isVisibleTo(w.window())) << button->objectName().toStdString();
        if (button != banner.selectFailedButton()) QTest::mouseClick(button, Qt::LeftButton);
    }
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_EQ(opened[0], output);
    EXPECT_EQ(opened[1], output / "error_log.txt");
    EXPECT_EQ(opened[2].parent_path(), program / "logs");
    EXPECT_TRUE(fs::is_regular_file(opened[2]));
    EXPECT_NE(readFile(opened[2]).find("Broken Game (1992)"), std::string::npos) << "the run's own log";

    QTest::mouseClick(banner.selectFailedButton(), Qt::LeftButton);
    EXPECT_EQ(w.selection()->selectedGamesValues(), std::vector<std::string>{"Broken Game (1992)"});
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()), std::vector<std::string>{"Broken Game (1992)"});
    EXPECT_EQ(w.selection()->selectionPath(), ""); // the selection file field is not touched

    // The next run starts without the last one's banner; a run without failures offers no error log.
    writeFile(output / "unrelated.txt", "x");
    w.selection()->unselectAll();
    // Row 0 is "Broken Game (1992)", since the list is ordered by name. Only the good game is run
    // again, and as its output is already there it counts as already converted.
    w.selection()->zubGamesListbox()->item(1)->setSelected(true); // "Hello World (1991)"
    w.selection()->clickRight();
    w.clickProceed();
    // The old banner must disappear when the run starts and not when it ends, or it would show
    // results that no longer belong to the run under way.
    EXPECT_FALSE(banner.isVisibleTo(w.window()));
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));
    EXPECT_EQ(banner.text()->text().toStdString(), "Conversion finished: 0 converted, 1 already converted, 0 failed");
    EXPECT_FALSE(banner.openErrorLogButton()->isVisibleTo(w.window()));
    EXPECT_FALSE(banner.selectFailedButton()->isVisibleTo(w.window()));
    QTest::mouseClick(banner.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(banner.isVisibleTo(w.window()));
}

struct RunEndCase {
    // The counts are set separately and not derived from each other. Only requested equal to 0
    // changes the sentence as a whole; the reason is added at the end when it is not empty.
    const char* name;
    RunResult::Outcome outcome;
    int converted, skipped, failed, notReached, requested;
    const char* reason;
    const char* expected;
};

class RunEndTexts : public ::testing::TestWithParam<RunEndCase> {};

TEST_P(RunEndTexts, SayHowTheRunEndedAndCountTheGames) {
    const RunEndCase& c = GetParam();
    RunResult result;
    result.outcome = c.outcome;
    result.converted = c.converted;
    result.skipped = c.skipped;
    result.notReached = c.notReached;
    result.abortReason = c.reason;
    // Failed games have no counter of their own in the result: their number is the length of this
    // list, so it is filled with as many entries as the case wants.
    for (int i = 0; i < c.failed; ++i) result.failures.emplace_back("game" + std::to_string(i), "why");
    // The text needs to know only how many games were asked for, so entries with default values
    // are enough. With none of them the message says that no game was selected.
    result.games.resize(static_cast<size_t>(c.requested));
    EXPECT_EQ(ui::runEndText(result), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    ZubGUI, RunEndTexts,
    ::testing::Values(
        RunEndCase{"Finished", RunResult::Outcome::Finished, 12, 3, 1, 0, 16, "",
                   "Conversion finished: 12 converted, 3 already converted, 1 failed"},
        RunEndCase{"Stopped", RunResult::Outcome::Stopped, 4, 1, 0, 15, 20, "",
                   "Conversion stopped: 4 converted, 1 already converted, 0 failed, 15 not reached"},
        RunEndCase{"Aborted", RunResult::Outcome::Aborted, 0, 0, 0, 5, 5, "the output folder is full",
                   "Conversion ended by a failure: 0 converted, 0 already converted, 0 failed, 5 not reached. "
                   "the output folder is full"},
        RunEndCase{"NothingSelected", RunResult::Outcome::Finished, 0, 0, 0, 0, 0, "",
                   "Nothing was converted: no game was selected"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SampleRun, VerifyRunsTheCommandLinesCheckOnTheConversion) {
    ZubGUI& w = open();
    w.selection()->selectAll();
    w.clickProceed();
    ASSERT_TRUE(waitUntil([&w] { return !w.running(); }));
    // Drops the messages of the run, so that each call of the helper below returns those of one
    // check only.
    entries();

    const auto verify = [&] {
        w.clickVerify();
        EXPECT_TRUE(waitUntil([&w] { return !w.verifying(); }));
        return entries();
    };
    // What `zubconverter-cli verify` prints for the same folder, each line indented under a heading.
    const auto expected = [&] {
        // Worked out anew at each call from the folder as it is then, so the same helper serves
        // before and after the picture is removed.
        std::vector<std::string> lines{"Launch paths of the Batocera conversion in " + output.string() + ":"};
        for (const std::string& line : describeLaunchCheck(checkLaunchPaths(output, Target::batocera)))
            lines.push_back("  " + line);
        return lines;
    };
    auto logged = verify();
    std::vector<std::string> texts;
    for (const auto& entry : logged) texts.push_back(entry.message);
    ASSERT_GE(texts.size(), 4u);
    // The first three messages are the heading of Verify, its "All Good!" and the line announcing
    // the check. Everything after them has to equal what the check itself describes, line by line.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()), expected());
    EXPECT_TRUE(texts.back().starts_with("  All launch paths of ")) << texts.back();
    EXPECT_TRUE(at(logged, LogLevel::Warning).empty());

    // A picture the gamelist names is gone: the check names it, as a warning.
    fs::path picture;
    // Keeps the last regular file it meets; which one does not matter, since the gamelist names it
    // and the warning is compared with the name found here.
    for (const auto& entry : fs::recursive_directory_iterator(output / "downloaded_images"))
        if (entry.is_regular_file()) picture = entry.path();
    ASSERT_FALSE(picture.empty());
    fs::remove(picture);
    logged = verify();
    texts.clear();
    for (const auto& entry : logged) texts.push_back(entry.message);
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()), expected());
    const auto warnings = at(logged, LogLevel::Warning);
    // At least two warnings: one for the picture that is gone and, as the last, the summary with
    // the number of broken paths.
    ASSERT_GE(warnings.size(), 2u);
    EXPECT_NE(warnings.front().find(picture.filename().string()), std::string::npos) << warnings.front();
    EXPECT_NE(warnings.back().find("1 broken launch path"), std::string::npos) << warnings.back();

    // For a target the folder holds no conversion of, Verify says what it holds instead, as verify does.
    w.configurationFrame()->conversionTypeComboBox()->setCurrentText("MiSTer");
    logged = verify();
    const auto other = at(logged, LogLevel::Warning);
    ASSERT_EQ(other.size(), 1u);
    // The expected text comes from the function that examines the folder, so the window must not
    // have a wording of its own. The check after it makes sure that this text really names what
    // the folder holds.
    EXPECT_EQ(other[0], verifyOutputFolder(output, Target::mister).notes.at(0));
    EXPECT_TRUE(other[0].starts_with("The output folder " + output.string() +
                                     " holds no MiSTer conversion: it holds a conversion for Batocera, Recalbox or "
                                     "Retrobat ("))
        << other[0];
}

// ---- Layout and what the window remembers --------------------------------------------------------

// Two visible widgets laid out side by side in the same parent must not cover each other.
static std::vector<std::string> overlaps(QWidget* parent) {
    std::vector<std::string> found;
    std::vector<QWidget*> children;
    // Only direct children are compared with each other, as their rectangles share one coordinate
    // system. Hidden widgets, separate windows and Qt's internal helpers, whose names begin with
    // "qt_", do not take part in the layout.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisibleTo(parent) && !child->isWindow() && !child->objectName().startsWith("qt_"))
            children.push_back(child);
    for (size_t i = 0; i < children.size(); ++i) {
        // Starting after i compares each pair once and no widget with itself. Rectangles that
        // merely touch do not intersect, so neighbours without a gap are accepted.
        for (size_t j = i + 1; j < children.size(); ++j)
            if (children[i]->geometry().intersects(children[j]->geometry()))
                found.push_back(children[i]->metaObject()->className() + std::string(" ") +
                                children[i]->objectName().toStdString() + " / " +
                                children[j]->metaObject()->className() + " " + children[j]->objectName().toStdString());
        // Goes down into each child, so overlaps at any depth are found; the result names both
        // widgets by class and object name.
        const auto inner = overlaps(children[i]);
        found.insert(found.end(), inner.begin(), inner.end());
    }
    return found;
}

TEST_F(SampleRun, TheWindowFitsALaptopScreenAndGivesMoreRoomToTheListsAndTheConsole) {
    ZubGUI& w = open();
    QWidget* window = w.window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QSize minimum = window->minimumSizeHint();
    // The limits stand for a screen of 1366 by 768 pixels with 48 taken by the task bar, which
    // leaves 720 in height. Both the smallest size and the one the window opens with must fit.
    EXPECT_LE(minimum.width(), 1366);
    EXPECT_LE(minimum.height(), 768 - 48) << "beside a task bar";
    EXPECT_LE(window->width(), 1366);
    EXPECT_LE(window->height(), 768 - 48);
    EXPECT_GE(window->width(), minimum.width());

    window->resize(minimum);
    // The new layout is applied by events, so sizes read straight after resize() might still be
    // the old ones.
    QTest::qWait(20);
    EXPECT_EQ(overlaps(window), std::vector<std::string>{});
    const QSize listAtMinimum = w.selection()->zubGamesListbox()->size();
    const int consoleAtMinimum = w.console()->text()->height();
    window->resize(minimum + QSize(400, 300));
    QTest::qWait(20);
    EXPECT_EQ(overlaps(window), std::vector<std::string>{});
    // Of the 400 extra pixels each list must get more than 100, so at least half goes to the
    // lists. Of the 300 in height, the lists must gain more than 50 and the console more than 30.
    EXPECT_GT(w.selection()->zubGamesListbox()->width(), listAtMinimum.width() + 100);
    EXPECT_GT(w.selection()->selectedGamesListbox()->width(), listAtMinimum.width() + 100);
    EXPECT_GT(w.selection()->zubGamesListbox()->height(), listAtMinimum.height() + 50);
    EXPECT_GT(w.console()->text()->height(), consoleAtMinimum + 30); // in proportion to the splitter's parts
}

TEST_F(SampleRun, TheValuesAndLayoutLastUsedComeBackWithoutSave) {
    // Closing the window stores its values in a file of their own; this text shows afterwards that
    // the settings file was left alone.
    const std::string savedSettings = readFile(confFile());
    fs::path otherOutput = tmp / "other output";
    fs::create_directories(otherOutput);
    {
        ZubGUI& w = open();
        w.window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window()));
        w.configurationFrame()->conversionTypeComboBox()->setCurrentText("Retropie");
        w.configurationFrame()->vsyncCfgCheckButton()->setChecked(true);
        w.outputPath()->setText(otherOutput.string());
        w.window()->resize(w.window()->minimumSizeHint() + QSize(123, 45));
        w.mainSplitter()->setSizes({500, 150});
        QTest::qWait(20);
    }
    const QSize size = gui->window()->size();
    // Read back and not taken from the numbers set above, because a splitter adjusts the sizes it
    // is given to the room it has.
    const QList<int> splitter = gui->mainSplitter()->sizes();
    gui.reset(); // closing the window
    EXPECT_EQ(readFile(confFile()), savedSettings) << "only Save writes the settings file";
    ASSERT_TRUE(fs::exists(program / "conf" / "last-used-zub.conf"));

    ZubGUI& again = open();
    again.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(again.window()));
    EXPECT_EQ(again.configurationFrame()->conversionType(), "Retropie");
    EXPECT_TRUE(again.configurationFrame()->vsyncCfgCheckButton()->isChecked());
    EXPECT_EQ(again.outputPath()->text(), otherOutput.string());
    EXPECT_EQ(again.window()->size(), size);
    EXPECT_EQ(again.mainSplitter()->sizes(), splitter);
    // Closed before the settings file is edited, since closing writes the last used values. Done
    // the other way round, these would be the newer ones and win.
    gui.reset();

    // A settings file saved or edited after the window closed wins over what it last used.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The short sleep gives the settings file a later write time than the last used values. The
    // newer file then decides for all settings: the tick for vsync, set only in the last used
    // values, is gone as well.
    setSetting("conversionType", "Emuelec");
    ZubGUI& edited = open();
    EXPECT_EQ(edited.configurationFrame()->conversionType(), "Emuelec");
    EXPECT_FALSE(edited.configurationFrame()->vsyncCfgCheckButton()->isChecked());
}

TEST_F(ZubGUITest, ALastUsedValueTheSettingsFileWouldRefuseIsSkipped) {
    writeFile(program / "conf" / "last-used-zub.conf",
              "conversionType = Nonsense\nvsyncCfg = 1\ndebugMode = yes\nunknownKey = 1\n");
    // The last used values count only if they are newer than the settings file, so their time is
    // set 5 seconds after it instead of relying on how fast the two were written.
    const auto later = fs::last_write_time(confFile()) + std::chrono::seconds(5);
    fs::last_write_time(program / "conf" / "last-used-zub.conf", later);
    ZubGUI& w = open();
    const auto warnings = at(entries(), LogLevel::Warning);
    EXPECT_EQ(w.configurationFrame()->conversionType(), "Batocera");
    // The one acceptable value is taken although its neighbours are refused: values are judged
    // singly, not the file as a whole. The unknown key is passed over without a warning, so only
    // two are expected.
    EXPECT_TRUE(w.configurationFrame()->vsyncCfgCheckButton()->isChecked());
    EXPECT_FALSE(w.configurationFrame()->debugModeCheckButton()->isChecked());
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("\"conversionType\""), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("\"debugMode\""), std::string::npos) << warnings[1];
}

// ---- Console -----------------------------------------------------------------------------------

struct ConsoleCase {
    // An entry consists of its level, whether it is a progress line, and its text.
    std::string label;
    std::vector<Logger::Entry> entries;
    std::string text;
};

std::ostream& operator<<(std::ostream& os, const ConsoleCase& c) { return os << c.label; }

class ConsoleLines : public ZubGUITest, public ::testing::WithParamInterface<ConsoleCase> {};

TEST_P(ConsoleLines, ProgressLinesAreRewrittenInPlace) {
    ZubGUI& w = open();
    // Removes whatever the window's start has put there, so the text compared is made by the
    // entries of the case alone.
    w.console()->text()->clear();
    for (const auto& entry : GetParam().entries) w.console()->writeToConsole(entry);
    EXPECT_EQ(w.console()->text()->toPlainText().toStdString(), GetParam().text);
}

// Whether a line is replaced depends on the new entry's flag and on the form of the line before
// it. In "NoFlagNoReplace" the first line was logged without the flag, yet the flagged "[2%]"
// replaces it, while "c" is added below. "  [x]" does not have the form of a progress line and
// stays, and an ordinary line in between also protects an older one.
INSTANTIATE_TEST_SUITE_P(
    ZubGUI, ConsoleLines,
    ::testing::Values(
        ConsoleCase{"TwoProgressEntries",
                    {{LogLevel::Info, false, "a"}, {LogLevel::Info, true, "    [1%]"}, {LogLevel::Info, true, "    [2%]"}},
                    "a\n    [2%]"},
        ConsoleCase{"OnlyLine", {{LogLevel::Info, true, "    [1%]"}, {LogLevel::Info, true, "    [2%]"}}, "    [2%]"},
        ConsoleCase{"ProgressAfterAnOrdinaryLine",
                    {{LogLevel::Info, true, "    [1%]"}, {LogLevel::Info, false, "b"}, {LogLevel::Info, true, "    [2%]"}},
                    "    [1%]\nb\n    [2%]"},
        ConsoleCase{"NoFlagNoReplace",
                    {{LogLevel::Info, false, "    [1%]"}, {LogLevel::Info, true, "    [2%]"}, {LogLevel::Info, false, "c"}},
                    "    [2%]\nc"},
        ConsoleCase{"NotAProgressForm", {{LogLevel::Info, false, "  [x]"}, {LogLevel::Info, true, "    [2%]"}}, "  [x]\n    [2%]"},
        ConsoleCase{
            "BannerLeavesAnEmptyLine", {{LogLevel::Info, false, "x"}, {LogLevel::Info, false, "\n<--- B --->"}}, "x\n\n<--- B --->"}),
    [](const auto& info) { return info.param.label; });

TEST_F(ZubGUITest, TheConsoleKeepsItsLastLinesAndColoursThemByLevel) {
    ZubGUI& w = open();
    w.console()->text()->clear();
    for (int i = 0; i < 30; ++i) w.console()->writeToConsole({LogLevel::Info, false, "line " + std::to_string(i)});
    QTextDocument* document = w.console()->text()->document();
    EXPECT_EQ(document->blockCount(), ui::Console::consoleLines);
    EXPECT_EQ(document->firstBlock().text(), "line 6");
    std::string many;
    for (int i = 0; i < 30; ++i) many += "part " + std::to_string(i) + "\n";
    // One entry with 31 lines is more than the console keeps, so the limit has to be applied to
    // lines and not to entries. One line above it is tolerated until the next entry arrives.
    w.console()->writeToConsole({LogLevel::Warning, false, many + "end"});
    w.console()->writeToConsole({LogLevel::Error, false, "failed"});
    EXPECT_LE(document->blockCount(), ui::Console::consoleLines + 1);
    w.console()->writeToConsole({LogLevel::Info, false, "next"});
    EXPECT_LE(document->blockCount(), ui::Console::consoleLines);
    EXPECT_EQ(document->lastBlock().text(), "next");
    auto colourOf = [document](const QString& line) {
        // Looks for the line and takes the colour of its first piece of text. A line that has
        // already been dropped gives "absent", which makes the failure understandable.
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            if (block.text() == line) return block.begin().fragment().charFormat().foreground().color().name();
        return QString("absent");
    };
    EXPECT_EQ(colourOf("end"), QColor("orange").name());
    EXPECT_EQ(colourOf("failed"), QColor("red").name());
    EXPECT_EQ(colourOf("next"), QColor("yellow").name());

    // Goes through the logger and the queue like a message of a run, while the lines above were
    // written to the console directly.
    logger.log("from the queue");
    w.console()->updateConsoleFromQueue();
    EXPECT_EQ(document->lastBlock().text(), "from the queue");
    EXPECT_EQ(logger.takeEntry(), std::nullopt);
}

// An output folder that overlaps the collection, or that another run is writing into, is refused
// with the reason in the console; nothing is written and the window is ready again.
TEST_F(ZubGUITest, ProceedIntoAFolderOverlappingTheCollectionOrInUseSaysWhy) {
    copyProgramData();
    addGame("hello", "Hello World (1991)");
    setSetting("collectionDir", collection.string());
    setSetting("outputDir", (collection / "out").string());
    // The folder is created so that the refusal can only be due to where it lies and not to its
    // absence.
    fs::create_directories(collection / "out");
    ZubGUI& w = open();
    w.selection()->selectAll();
    entries();
    w.clickProceed();
    EXPECT_FALSE(w.running());
    auto errors = at(entries(), LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "The output folder " + (collection / "out").string() + " lies inside the collection folder " +
                             collection.string() + "; choose a folder outside the collection");
    EXPECT_TRUE(fs::is_empty(collection / "out"));
    EXPECT_TRUE(w.proceedButton()->isEnabled());

    w.outputPath()->entry()->setText(QString::fromStdString(output.string()));
    // Holds the lock as a second run would. The object has to live until the run has been refused,
    // because the lock is given up with it.
    const FolderLock other(output, ".zubconverter-lock");
    ASSERT_EQ(other.state(), FolderLock::State::held);
    w.clickProceed();
    // This refusal comes from inside the run, which has already started in the background, so the
    // test has to wait for its end. The overlap above was found before anything started.
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    errors = at(entries(), LogLevel::Error);
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().starts_with("The conversion stopped: Another conversion is writing into the output "
                                          "folder " + output.string()))
        << errors.back();
    // Only the lock held by the test is there: the refused run may not have created its gamelist,
    // folders or logs in the output folder.
    EXPECT_EQ(zubtest::listTree(output), std::vector<std::string>{".zubconverter-lock"});
    EXPECT_EQ(items(w.selection()->selectedGamesListbox()),
              std::vector<std::string>{"Hello World (1991)"}); // kept for a retry
    EXPECT_TRUE(w.proceedButton()->isEnabled());
}

// ---- Details pane and sorting ------------------------------------------------------------------

// A collection whose games carry their own year and genre, convertible by the program's data files.
class DetailsTest : public ZubGUITest {
protected:
    // Does not copy the data files or any games. Tests that convert call copyProgramData()
    // themselves, and the others do not need it.
    void SetUp() override {
        ZubGUITest::SetUp();
        setSetting("collectionDir", collection.string());
        setSetting("outputDir", output.string());
    }

    // Builds on addGame(), then replaces the bare configuration with one that mounts a drive and
    // starts the game, and completes the last record before the metadata is written again. An
    // empty year makes a game without one.
    void addDatedGame(const std::string& shortName, const std::string& longName, const std::string& year,
                      const std::string& genre = "Action") {
        addGame(shortName, longName);
        writeFile(getCollectionGamesConfDir(collection, ZUBDOS) / shortName / "dosbox.conf",
                  "[autoexec]\r\n@echo off\r\nmount c .\\ZubDOS\\\r\nc:\r\ncd " + shortName + "\r\nGAME.EXE\r\nexit\r\n");
        records.back().year = year;
        records.back().genre = genre;
        zubtest::writeMetadataXml(collection, records);
    }

    // The click makes the row current as well as highlighted; the pane follows the current row,
    // which highlight() leaves alone.
    static void click(QListWidget* list, int row) {
        QApplication::processEvents(); // a list lays out new items later
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    static QString field(QLabel* label) { return label->text(); }
};

TEST_F(DetailsTest, ThePaneFollowsTheListLastClickedOrMovedIn) {
    addDatedGame("hello", "Hello World (1991)", "1991", "Sports;Racing");
    addDatedGame("space", "Space Maze (1992)", "1992", "Shooter");
    addDatedGame("zork", "Zork (1980)", "1980", "Text Adventure");
    ZubGUI& w = open();
    ui::DetailsPane* pane = w.detailsPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(w.window()->findChild<ui::DetailsPane*>("detailsPane"), pane);
    w.window()->show();
    w.window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window()));
    // Beside the game lists, to their right.
    EXPECT_GE(pane->mapTo(w.window(), QPoint(0, 0)).x(),
              w.selection()->mapTo(w.window(), QPoint(w.selection()->width(), 0)).x());
    EXPECT_TRUE(pane->game().isEmpty());

    QListWidget* left = w.selection()->zubGamesListbox();
    QListWidget* right = w.selection()->selectedGamesListbox();
    entries();
    click(left, 0);
    EXPECT_EQ(pane->game(), "Hello World (1991)");
    EXPECT_EQ(messages(), std::vector<std::string>{}) << "looking at a game says nothing in the console";
    EXPECT_EQ(field(pane->titleLabel()), "Hello World (1991)");
    EXPECT_EQ(field(pane->yearLabel()), "1991");
    // The pane shows the genre after it has been mapped, not the text of the metadata:
    // "Sports;Racing" becomes "Racing" here, and "Shooter" below becomes "ShootEmUp".
    EXPECT_EQ(field(pane->genreLabel()), "Racing");
    QTest::keyClick(left, Qt::Key_Down);
    EXPECT_EQ(pane->game(), "Space Maze (1992)");
    EXPECT_EQ(field(pane->genreLabel()), "ShootEmUp");

    // The keys have left a row highlighted. It is cleared so that only the next game is moved, and
    // clearing the selection does not move the list's cursor.
    left->clearSelection();
    highlight(left, {"Zork (1980)"});
    w.selection()->clickRight();
    ASSERT_EQ(items(right), std::vector<std::string>{"Zork (1980)"});
    EXPECT_EQ(pane->game(), "Space Maze (1992)"); // the left list's cursor stays where it was
    click(right, 0);
    EXPECT_EQ(pane->game(), "Zork (1980)");
    EXPECT_EQ(field(pane->genreLabel()), "Adventure-Visual");
    click(left, 1); // the game under the left cursor already: the pane goes back to that list
    EXPECT_EQ(pane->game(), "Space Maze (1992)");
    // The right list has a single row, so the key cannot change its current game. The pane must go
    // to that list nevertheless, because the user is now working there.
    QTest::keyClick(right, Qt::Key_Up);
    EXPECT_EQ(pane->game(), "Zork (1980)");
    QTest::keyClick(left, Qt::Key_Up);
    EXPECT_EQ(pane->game(), "Hello World (1991)");

    // A filter that hides the game under the cursor leaves the pane empty.
    w.selection()->filterEntry()->setText("zork");
    EXPECT_TRUE(pane->game().isEmpty());
    EXPECT_FALSE(pane->details());
    w.window()->close();
}

TEST_F(DetailsTest, ACoverIsScaledKeepingItsShapeAndAGameWithoutOneSaysSo) {
    addDatedGame("hello", "Hello World (1991)", "1991");
    addDatedGame("space", "Space Maze (1992)", "1992");
    // Four times as wide as high, so scaling to the pane's width must give a height of a quarter
    // of it. A picture stretched to fill the space would have another size.
    QImage wide(400, 100, QImage::Format_RGB32);
    wide.fill(Qt::darkBlue);
    // The cover belongs to the game by its file name: the long name followed by a number. It is
    // saved before open(), so it is there when the window gathers the pictures.
    const fs::path picture = collection / "Images" / "MS-DOS" / "Box - Front" / "Hello World (1991)-01.png";
    fs::create_directories(picture.parent_path());
    ASSERT_TRUE(wide.save(QString::fromStdString(picture.string()), "PNG"));
    ZubGUI& w = open();
    ui::DetailsPane* pane = w.detailsPane();

    pane->showGame("Hello World (1991)");
    ASSERT_TRUE(pane->details() && pane->details()->cover);
    EXPECT_EQ(*pane->details()->cover, picture);
    const QPixmap shown = pane->coverLabel()->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.size(), QSize(ui::DetailsPane::coverWidth, ui::DetailsPane::coverWidth / 4));
    EXPECT_TRUE(pane->coverLabel()->text().isEmpty());

    pane->showGame("Space Maze (1992)");
    EXPECT_TRUE(pane->coverLabel()->pixmap().isNull());
    EXPECT_EQ(pane->coverLabel()->text(), "No cover");
    EXPECT_EQ(field(pane->titleLabel()), "Space Maze (1992)");
    // A game without a cover is not treated as a problem: the label for problems stays hidden and
    // nothing is logged as an error.
    EXPECT_TRUE(pane->problemLabel()->isHidden());
    EXPECT_EQ(field(pane->archiveLabel()).toStdString(),
              formatBytes(fs::file_size(getCollectionGamesDir(collection, ZUBDOS) / "Space Maze (1992).zip")));
    EXPECT_TRUE(at(entries(), LogLevel::Error).empty());
}

// The archive's state and the description follow the settings of the window.
TEST_F(DetailsTest, TheArchiveStateFollowsDownloadOnDemandAndTheDescriptionIsShownWhole) {
    addDatedGame("hello", "Hello World (1991)", "1991");
    // One very long line and a second short one, so the pane can neither cut the text nor lose the
    // line break. The metadata has to be written again before the window reads it.
    records.back().notes = std::string(2000, 'x') + "\nThe end.";
    zubtest::writeMetadataXml(collection, records);
    fs::remove(getCollectionGamesDir(collection, ZUBDOS) / "Hello World (1991).zip");
    ZubGUI& w = open();
    ui::DetailsPane* pane = w.detailsPane();
    pane->showGame("Hello World (1991)");
    EXPECT_EQ(field(pane->archiveLabel()), "not in the collection");
    EXPECT_FALSE(pane->problemLabel()->isHidden());
    // Turns the box to the other state, and the expected text is chosen from the setting that
    // results. The game is not shown again, so the pane has to follow the change by itself.
    w.configurationFrame()->downloadOnDemandCheckButton()->setChecked(
        !w.configurationFrame()->downloadOnDemandCheckButton()->isChecked());
    const bool downloading = w.currentSettings().downloadOnDemand;
    EXPECT_EQ(field(pane->archiveLabel()), downloading ? "downloadable" : "not in the collection");
    EXPECT_EQ(pane->descriptionText()->toPlainText().toStdString(), records.back().notes);
    EXPECT_TRUE(pane->descriptionText()->isReadOnly());
    EXPECT_EQ(pane->descriptionText()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
}

// The genre shown is what the run writes into the gamelist, and once the game is converted the
// pane says so; the output names depend on the settings, which the pane follows.
TEST_F(DetailsTest, GenreMatchesTheGamelistAndConvertedFlipsAfterARun) {
    copyProgramData();
    addDatedGame("hello", "Hello World (1991)", "1991", "Sports;Action");
    addDatedGame("space", "Space Maze (1992)", "1992", "Action;Adventure;Shooter");
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), ZUBDOS);
    // Whether a game counts as converted depends on where it would be written, so the test starts
    // from a known state without genre folders.
    w.configurationFrame()->useGenreSubFolderCheckButton()->setChecked(false);
    ui::DetailsPane* pane = w.detailsPane();
    QListWidget* left = w.selection()->zubGamesListbox();
    left->setFocus();
    QTest::keyClick(left, Qt::Key_Down); // the cursor comes to the first game
    // A list without a current row puts its cursor on the first row at the first key; the second
    // key goes on to the next.
    QTest::keyClick(left, Qt::Key_Down);
    ASSERT_EQ(pane->game(), "Space Maze (1992)");
    EXPECT_EQ(field(pane->convertedLabel()), "no");
    // Noted before the run and later compared with the gamelist, so the pane must have known the
    // genre before anything was written.
    const QString genre = field(pane->genreLabel());

    highlight(left, {"Space Maze (1992)"});
    w.selection()->clickRight();
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    pugi::xml_document gamelist;
    ASSERT_TRUE(gamelist.load_file((output / "gamelist.xml").c_str()));
    const pugi::xml_node entry = gamelist.child("gameList").child("game");
    ASSERT_TRUE(entry);
    EXPECT_STREQ(entry.child_value("name"), "Space Maze (1992)");
    EXPECT_EQ(genre.toStdString(), entry.child_value("genre"));
    EXPECT_EQ(genre, "ShootEmUp");

    EXPECT_EQ(pane->game(), "Space Maze (1992)");
    // No click or key has come in between: the pane has to look again when the run ends. The label
    // then changes with each setting that decides the output place, and a folder that does not
    // exist gets a text of its own.
    EXPECT_EQ(field(pane->convertedLabel()), "yes, a run skips it");
    // In genre folders the game is not converted yet; in another output folder neither.
    w.configurationFrame()->useGenreSubFolderCheckButton()->setChecked(true);
    EXPECT_EQ(field(pane->convertedLabel()), "no");
    w.configurationFrame()->useGenreSubFolderCheckButton()->setChecked(false);
    EXPECT_EQ(field(pane->convertedLabel()), "yes, a run skips it");
    fs::create_directories(tmp / "other");
    w.outputPath()->setText((tmp / "other").string());
    EXPECT_EQ(field(pane->convertedLabel()), "no");
    w.outputPath()->setText((tmp / "missing").string());
    EXPECT_EQ(field(pane->convertedLabel()), "no output folder");
}

// By year, games without one come last and games of one year go by name; the filter keeps working
// on the order chosen, and the games are converted in the order of the right list.
TEST_F(DetailsTest, SortingByYearOrdersBothListsAndTheRequest) {
    addDatedGame("alpha", "alpha (1990)", "1990");
    addDatedGame("beta", "Beta (1985)", "1985");
    addDatedGame("gamma", "Gamma", "");
    addDatedGame("delta", "Delta (1990)", "1990");
    addDatedGame("eps", "Epsilon", "");
    addDatedGame("zeta", "Zeta (1983)", "1983");
    ZubGUI& w = open();
    ui::GameSelection* s = w.selection();
    // Found by its object name, which must lead to the same box as the accessor.
    QComboBox* sort = w.window()->findChild<QComboBox*>("sortComboBox");
    ASSERT_EQ(sort, s->sortComboBox());
    EXPECT_EQ(sort->currentText(), "Name");
    const std::vector<std::string> byName = {"Beta (1985)", "Delta (1990)", "Epsilon", "Gamma", "Zeta (1983)",
                                             "alpha (1990)"};
    EXPECT_EQ(items(s->zubGamesListbox()), byName);
    EXPECT_EQ(s->zubGamesValues(), byName);

    sort->setCurrentText("Year");
    // The two games of 1990 are ordered by name, where the capital of "Delta" comes before the
    // small letter of "alpha". The two without a year follow at the end, again by name.
    const std::vector<std::string> byYear = {"Zeta (1983)", "Beta (1985)", "Delta (1990)", "alpha (1990)", "Epsilon",
                                             "Gamma"};
    EXPECT_EQ(items(s->zubGamesListbox()), byYear);
    EXPECT_EQ(s->zubGamesValues(), byYear);

    // "A" is contained in all names but "Epsilon", so five remain, still in order of year.
    s->filterEntry()->setText("A");
    EXPECT_EQ(items(s->zubGamesListbox()),
              (std::vector<std::string>{"Zeta (1983)", "Beta (1985)", "Delta (1990)", "alpha (1990)", "Gamma"}));
    s->selectAll();
    EXPECT_EQ(items(s->selectedGamesListbox()),
              (std::vector<std::string>{"Zeta (1983)", "Beta (1985)", "Delta (1990)", "alpha (1990)", "Gamma"}));
    s->filterEntry()->setText("");
    // Moved last but expected before "Gamma": a game is put at its place in the chosen order and
    // not added at the end.
    highlight(s->zubGamesListbox(), {"Epsilon"});
    s->clickRight();
    const std::vector<std::string> chosen = {"Zeta (1983)", "Beta (1985)", "Delta (1990)", "alpha (1990)", "Epsilon",
                                             "Gamma"};
    EXPECT_EQ(s->selectedGamesValues(), chosen);
    const ConversionRequest request = w.makeRequest(ZUBDOS, s->selectedGamesValues());
    // The request holds the short names in the order of the right list, so changing the sort order
    // also changes the order of conversion.
    EXPECT_EQ(request.games, (std::vector<std::optional<std::string>>{"zeta", "beta", "delta", "alpha", "eps",
                                                                      "gamma"}));

    // Back to names: both lists, the filter still applied.
    s->filterEntry()->setText("e");
    sort->setCurrentText("Name");
    EXPECT_EQ(items(s->zubGamesListbox()),
              (std::vector<std::string>{"Beta (1985)", "Delta (1990)", "Epsilon", "Zeta (1983)"}));
    EXPECT_EQ(s->filterEntry()->text(), "e");
    // The right list holds all six games. The filter applies to the left list only, while the sort
    // order applies to both.
    EXPECT_EQ(items(s->selectedGamesListbox()), byName);
    EXPECT_EQ(w.makeRequest(ZUBDOS, s->selectedGamesValues()).games,
              (std::vector<std::optional<std::string>>{"beta", "delta", "eps", "gamma", "zeta", "alpha"}));
}

// A loaded selection and games moved later take the order chosen; a new collection keeps it.
TEST_F(DetailsTest, ALoadedSelectionAndANewCollectionKeepTheYearOrder) {
    addDatedGame("alpha", "Alpha (1995)", "1995");
    addDatedGame("beta", "Beta (1980)", "1980");
    addDatedGame("gamma", "Gamma (1990)", "1990");
    writeFile(tmp / "selection.txt", "Alpha (1995)\nBeta (1980)\n");
    setSetting("selectionPath", (tmp / "selection.txt").string());
    ZubGUI& w = open();
    ui::GameSelection* s = w.selection();
    // Set before loading, so the selection file's order, Alpha before Beta, has to give way to the
    // years 1980 and 1995.
    s->setSortOrder(ui::GameSelection::SortOrder::year);
    s->loadCustom();
    EXPECT_EQ(items(s->selectedGamesListbox()), (std::vector<std::string>{"Beta (1980)", "Alpha (1995)"}));
    highlight(s->zubGamesListbox(), {"Gamma (1990)"});
    s->clickRight();
    EXPECT_EQ(items(s->selectedGamesListbox()),
              (std::vector<std::string>{"Beta (1980)", "Gamma (1990)", "Alpha (1995)"}));

    // Another collection, whose years differ: read anew, in year order.
    const fs::path second = tmp / "second";
    // This collection gets start files and metadata but no archives. Its games are listed all the
    // same, and the pane says that the archive is not in the collection.
    makeCollection(second, ZUBDOS);
    std::vector<zubtest::GameRecord> others;
    for (const auto& [shortName, longName, year] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"one", "One", "2001"}, {"two", "Two", "1999"}, {"three", "Three", ""}}) {
        writeFile(getCollectionGamesConfDir(second, ZUBDOS) / shortName / (longName + ".bat"), "@echo off\r\n");
        others.emplace_back(shortName, longName);
        others.back().year = year;
    }
    zubtest::writeMetadataXml(second, others);
    w.collectionPath()->setText(second.string());
    ASSERT_EQ(w.collectionVersion(), ZUBDOS);
    // The years 1999 and 2001 come first, the game without a year last. The choice made for the
    // former collection still holds, and the years must be read from the new metadata.
    EXPECT_EQ(items(s->zubGamesListbox()), (std::vector<std::string>{"Two", "One", "Three"}));
    w.detailsPane()->showGame("Two");
    EXPECT_EQ(field(w.detailsPane()->yearLabel()), "1999");
    EXPECT_EQ(field(w.detailsPane()->archiveLabel()), "not in the collection");
}

TEST_F(DetailsTest, TheSortChoiceIsDisabledWhileARunIsBusyAndWithoutACollection) {
    addDatedGame("hello", "Hello World (1991)", "1991");
    ZubGUI& w = open();
    QComboBox* sort = w.selection()->sortComboBox();
    EXPECT_TRUE(sort->isEnabled());
    // Puts the controls into the state of a running conversion without starting one.
    w.handleComponentsState(true);
    EXPECT_FALSE(sort->isEnabled());
    w.handleComponentsState(false);
    EXPECT_TRUE(sort->isEnabled());
    w.collectionPath()->setText((tmp / "nowhere").string());
    EXPECT_EQ(w.collectionVersion(), "None");
    // The sort box goes together with the filter: both are of use only when there is a list to
    // work on.
    EXPECT_EQ(sort->isEnabled(), w.selection()->filterEntry()->isEnabled());
    EXPECT_FALSE(sort->isEnabled());
    w.detailsPane()->showGame("Hello World (1991)");
    EXPECT_FALSE(w.detailsPane()->details()); // no collection: nothing to tell
    EXPECT_EQ(field(w.detailsPane()->genreLabel()), "-");
}

// ---- the run's progress: the bar follows the bytes, the text names the game ---------------------

struct ShownProgressCase {
    std::string label;
    RunProgress progress;
    int value;
    std::string text;
};
std::ostream& operator<<(std::ostream& os, const ShownProgressCase& c) { return os << c.label; }

class ShownProgress : public ::testing::TestWithParam<ShownProgressCase> {
protected:
    // The console is tested alone, without a window, and needs only a logger. The stream is
    // declared first because the logger prints into it.
    std::ostringstream out;
    Logger logger{out};
};

TEST_P(ShownProgress, TheBarAndTheTextFollowTheReport) {
    const ShownProgressCase& c = GetParam();
    ui::Console console(logger, 10, nullptr);
    // The numbers given are the game's place and the total, followed by short name, long name,
    // step, bytes done and bytes in all.
    console.showProgress(c.progress);
    EXPECT_EQ(console.progressBar()->maximum(), ui::Console::progressSteps);
    EXPECT_EQ(console.progressBar()->value(), c.value);
    EXPECT_EQ(console.progressText()->text().toStdString(), c.text);
    // The console is never shown, so isHidden() is asked: it tells whether the widget was hidden
    // itself, not whether it can be seen.
    EXPECT_FALSE(console.progressText()->isHidden());
    EXPECT_FALSE(console.progressBar()->isHidden());
    console.hideProgress();
    EXPECT_TRUE(console.progressBar()->isHidden());
    EXPECT_TRUE(console.progressText()->isHidden());
    EXPECT_EQ(console.progressText()->text(), "");
}

// A quarter of the bytes, 1 MB of 4 MB, gives 250 of 1000 steps. With no bytes known the games
// before the present one count: in game 3 of 4 two are done, which gives 500, and the text leaves
// the bytes out. An empty long name is replaced by the short one, and with both empty the text
// counts games instead of naming one.
INSTANTIATE_TEST_SUITE_P(
    Reports, ShownProgress,
    ::testing::Values(
        ShownProgressCase{"AQuarterOfTheBytes", {2, 8, "hello", "Hello World (1991)", "unpacking", 1 << 20, 4 << 20}, 250,
                          "Game 2 of 8: Hello World (1991) \u2014 unpacking \u2014 1.0 MB of 4.0 MB"},
        ShownProgressCase{"NoBytesCountsTheGamesBefore", {3, 4, "c64", "", "copying", 0, 0}, 500,
                          "Game 3 of 4: c64 \u2014 copying"},
        ShownProgressCase{"TheEnd", {4, 4, "", "", "finishing", 4 << 20, 4 << 20}, ui::Console::progressSteps,
                          "4 of 4 games \u2014 finishing \u2014 4.0 MB of 4.0 MB"}),
    [](const auto& info) { return info.param.label; });

// The bar never goes back within a run, and starts afresh with the next one.
TEST(ShownProgressRuns, TheBarNeverGoesBackAndANewRunStartsAtZero) {
    std::ostringstream out;
    Logger logger{out};
    ui::Console console(logger, 10, nullptr);
    console.showProgress({1, 2, "a", "", "unpacking", 600, 1000});
    // 500 of 1000 bytes would set the bar to 500; it has to stay at 600, the highest value reached
    // so far.
    console.showProgress({1, 2, "a", "", "unpacking", 500, 1000}); // never sent by a run, but must not show
    EXPECT_EQ(console.progressBar()->value(), 600);
    // Hiding the progress marks the end of a run and also forgets the highest value. Without that,
    // the 0 of the next run would be held back at 600.
    console.hideProgress();
    console.showProgress({1, 2, "a", "", "starting", 0, 1000});
    EXPECT_EQ(console.progressBar()->value(), 0);
}

// A real run of the sample collection: the bar climbs to its maximum and the text beside it names
// the games and the bytes as the run goes.
TEST_F(SampleRun, TheBarClimbsToItsMaximumWithTheGameAndBytesBesideIt) {
    ZubGUI& w = open();
    ASSERT_EQ(w.collectionVersion(), ZUBDOS);
    w.console()->startPolling();
    std::vector<int> values;
    std::vector<std::string> texts;
    // The text is read at the moment the bar changes, so the console has to set the text before
    // the bar. In the other order each value would be paired with the text of the report before
    // it.
    QObject::connect(w.console()->progressBar(), &QProgressBar::valueChanged, [&](int value) {
        values.push_back(value);
        texts.push_back(w.console()->progressText()->text().toStdString());
    });
    w.selection()->selectAll();
    const std::vector<std::string> titles = w.selection()->selectedGamesValues();
    const int selected = static_cast<int>(titles.size());
    ASSERT_GT(selected, 2);
    w.clickProceed();
    QTRY_VERIFY_WITH_TIMEOUT(!w.running(), zubtest::hangWaitMilliseconds());
    ASSERT_FALSE(values.empty());
    // Covers the end of the run as well: resetting the bar to 0 while it is being hidden would add
    // a smaller value after the maximum and fail here and on the next line.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << ::testing::PrintToString(values);
    EXPECT_EQ(values.back(), ui::Console::progressSteps);
    // A text has the game's number, its name, the step and two byte amounts, and may end with the
    // time left, which is optional because it is not always given.
    const std::regex gameText("Game ([0-9]+) of " + std::to_string(selected) + ": (.+) \u2014 [a-z]+ \u2014 "
                              "[0-9.]+ [KMG]?B of [0-9.]+ [KMG]?B( \u2014 .+ left)?");
    // The back reference asks for the same amount twice, so the final text must say that all bytes
    // are done.
    const std::regex endText(std::to_string(selected) + " of " + std::to_string(selected) +
                             " games \u2014 finishing \u2014 ([0-9.]+ [KMG]?B) of \\1");
    for (const std::string& text : texts) {
        std::smatch match;
        // The name caught from the text has to be one of the chosen games. Any text that does not
        // name a game can only be the one for the end of the run.
        if (std::regex_match(text, match, gameText)) {
            EXPECT_NE(std::find(titles.begin(), titles.end(), match[2].str()), titles.end()) << text;
        } else {
            EXPECT_TRUE(std::regex_match(text, endText)) << text;
        }
    }
    EXPECT_FALSE(w.console()->progressBar()->isVisible());
    EXPECT_EQ(w.console()->progressText()->text(), "") << "cleared at the end of the run";
}

} // namespace
