#pragma once

// The main window: paths, conversion settings, game selection, actions and console. It talks to the
// core only through the conversion request, its progress callback and the logger's queue.

#include "collections/imagecache.h"
#include "collections/util.h"
#include "dosconversion/conversionrequest.h"
#include "dosconversion/plan.h"
#include "shell/conf.h"
#include "shell/logger.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace zub {
struct RunResult;
}

namespace zub::ui {

// Control groups of the state table.
extern const std::vector<std::string> actionButtons;
extern const std::vector<std::string> pathControls;
extern const std::vector<std::string> converterOptions;
extern const std::vector<std::string> dosboxBasicOptions;
extern const std::vector<std::string> dosboxExpertOptions;
extern const std::vector<std::string> selectionAndGeneralControls;

// Which controls are enabled, by control member name, for the detected collection ("None" when
// there is none), the conversion type, the expert-mode tick and whether a run is starting.
std::map<std::string, bool> componentStates(const std::string& collectionVersion, const std::string& conversionType,
                                            bool expertMode, bool busy);

// Settings keys the window needs, in the order of the shipped settings file, and which of them are
// check boxes.
extern const std::vector<std::string> settingsKeys;
extern const std::vector<std::string> checkBoxKeys;
// UI string ids the window needs.
extern const std::vector<std::string> uiStringIds;
// Ids that Save never writes into the settings file.
extern const std::vector<std::string> neverWrittenIds;

// The shipped settings and UI strings, built into the program.
Settings shippedSettings();
GUIStrings shippedUIStrings();

class ZubGUI : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_FONT_SIZE = 9;
    static constexpr int consoleLines = 24; // lines the console keeps
    static constexpr int pollIntervalMs = 10;

    // Reads the settings and UI strings files of the program folder and creates the window; builds
    // no controls.
    ZubGUI(std::filesystem::path scriptDir, Logger& logger, std::string title);
    ~ZubGUI() override;
    ZubGUI(const ZubGUI&) = delete;
    ZubGUI& operator=(const ZubGUI&) = delete;

    // Builds every frame, shows the window and runs the event loop until it is closed.
    int draw();
    // Builds every frame without showing the window or running the loop.
    void build();

    void setFontSize(std::optional<int> value = std::nullopt);
    void openFileExplorer(bool openDir, const std::string& var, const std::string& fileType);
    void changeConversionType();
    void checkExpertMode();

    // Game selection.
    void handleCollectionFolder();
    void filterGamesList();
    void clickRight();
    void selectAll();
    void clickLeft();
    void unselectAll();
    void saveCustom();
    void loadCustom();

    // Actions, states and console.
    void clickVerify();
    void clickSave();
    void clickProceed();
    static void setComponentState(QWidget* component, bool state);
    void handleComponentsState(bool clickedProcess);
    void postProcess();
    void updateConsoleFromQueue();
    void writeToConsole(const Logger::Entry& msg);

    // Save's two steps. saveConfFile throws std::runtime_error naming the file when it cannot write.
    void saveConfFile();
    void saveConfInMem();

    // The request Proceed hands to the converter, from the window's values.
    ConversionRequest makeRequest(const std::string& detectedCollection,
                                  std::vector<std::optional<std::string>> games);

    // Window values by id: texts, and "1" / "0" for check boxes; absent for an id without a value.
    std::optional<std::string> guiVar(const std::string& id) const;
    void setGuiVar(const std::string& id, const std::string& value);

    bool running() const { return run_ != nullptr; }
    QWidget* component(const std::string& name) const;

    // Dialogs, replaceable so that the window can run unattended.
    std::function<void(const QString& title, const QString& text)> showWarning;
    std::function<bool()> confirmStop;
    std::function<QString(bool openDir, const QString& title, const QString& startDir, const QString& filter)>
        askPath;
    // Where Proceed's space check learns the free space of the output volume; replaceable for tests.
    FreeSpaceSource freeSpace = freeSpaceOf;

    // State.
    const std::filesystem::path scriptDir;
    const std::string setKey = "zub";
    std::optional<ImageCaches> cache;
    bool loading = true;
    Settings configuration;
    GUIStrings guiStrings;
    GameIndex fullnameToGameDir;
    QWidget* window = nullptr;
    int startFontSize = DEFAULT_FONT_SIZE;
    Logger& logger;
    std::vector<std::string> conversionTypeValues;
    std::vector<std::string> mapperValues;
    std::string collectionVersion = "None";
    std::string collectionVersionLabelText;
    std::string gameMirrorUrl;
    std::vector<std::string> zubGamesValues;
    std::vector<std::string> selectedGamesValues;

    // Controls; absent until drawn.
    QLineEdit* collectionEntry = nullptr;
    QPushButton* selectCollectionDirButton = nullptr;
    QLineEdit* outputEntry = nullptr;
    QPushButton* selectOutputDirButton = nullptr;
    QLabel* collectionVersionLabel = nullptr;
    QLabel* conversionTypeLabel = nullptr;
    QComboBox* conversionTypeComboBox = nullptr;
    QCheckBox* useGenreSubFolderCheckButton = nullptr;
    QCheckBox* downloadOnDemandCheckButton = nullptr;
    QCheckBox* longGameFolderCheckButton = nullptr;
    QCheckBox* dosboxPureZipGamesCheckButton = nullptr;
    QCheckBox* preExtractGamesCheckButton = nullptr;
    QCheckBox* debugModeCheckButton = nullptr;
    QCheckBox* vsyncCfgCheckButton = nullptr;
    QLabel* mapperLabel = nullptr;
    QComboBox* mapperComboBox = nullptr;
    QCheckBox* mapSticksCheckButton = nullptr;
    QCheckBox* useKeyb2JoypadCheckButton = nullptr;
    QCheckBox* expertModeCheckButton = nullptr;
    QLineEdit* mountPrefixEntry = nullptr;
    QLineEdit* fullResolutionCfgEntry = nullptr;
    QLineEdit* rendererCfgEntry = nullptr;
    QLineEdit* outputCfgEntry = nullptr;
    QLineEdit* filterEntry = nullptr;
    QLineEdit* selectionPathEntry = nullptr;
    QPushButton* selectSelectionPathButton = nullptr;
    QLabel* leftListLabel = nullptr;
    QPushButton* selectAllGamesButton = nullptr;
    QListWidget* zubGamesListbox = nullptr;
    QPushButton* selectGameButton = nullptr;
    QPushButton* deselectGameButton = nullptr;
    QLabel* rightListLabel = nullptr;
    QPushButton* loadCustomButton = nullptr;
    QPushButton* saveCustomButton = nullptr;
    QPushButton* unselectAllGamesButton = nullptr;
    QListWidget* selectedGamesListbox = nullptr;
    QPushButton* verifyButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* proceedButton = nullptr;
    QPlainTextEdit* logTest = nullptr;
    QProgressBar* progressBar = nullptr;
    QTimer* consoleTimer = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Run; // one conversion on the worker thread

    void readSettings();
    void readUIStrings();
    QString label(const std::string& id) const;
    QString help(const std::string& id) const;
    QLabel* makeLabel(const std::string& id, QWidget* parent);
    QCheckBox* makeCheckBox(const std::string& id, QWidget* parent);
    QPushButton* makeButton(const std::string& id, const QString& text, QWidget* parent);
    QWidget* makeHeading(const std::string& id, QWidget* parent);
    void remember(const std::string& name, QWidget* control);

    void drawMainframe(QVBoxLayout* outer);
    void drawPathsFrame(QVBoxLayout* parent);
    void drawConfigurationFrame(QVBoxLayout* parent);
    void drawGenericConfigurationFrame(QVBoxLayout* parent);
    void drawBasicConfigurationFrame(QVBoxLayout* parent);
    void drawExpertConfigurationFrame(QVBoxLayout* parent);
    void drawSelectionFrame(QVBoxLayout* parent);
    void drawButtonsFrame(QVBoxLayout* parent);
    void drawConsole(QVBoxLayout* outer);

    void loadIndexFromSettings();
    void showLeftList(std::vector<std::string> names);
    void showRightList();
    void refreshMapperList();
    void setCollectionVersion(const std::string& value);
    void showProgress(int counter, int total);
    void runEnded(unsigned runId, const RunResult& result);
    void returnToIdle();

    std::string title_;
    std::map<std::string, QWidget*> components_;
    std::map<std::string, QLineEdit*> textVars_;
    std::map<std::string, QCheckBox*> checkVars_;
    std::unique_ptr<Run> run_;
    unsigned runCounter_ = 0;
    bool closeWhenFinished_ = false;
    bool built_ = false;
};

} // namespace zub::ui
