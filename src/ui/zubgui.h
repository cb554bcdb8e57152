#pragma once

// The main window: lays out the paths, the configuration, the game selection, the action buttons
// and the console, and wires them to the collection handling, the state table and the runner.

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "controlstates.h"
#include "run/conversionrequest.h"
#include "run/converter.h"
#include "converters/plan.h"
#include "base/conf.h"
#include "base/programfolders.h"
#include "base/logger.h"
#include "windowsettings.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class QPushButton;
class QSplitter;
class QThread;
class QVBoxLayout;
class QWidget;

namespace zub::ui {

class ConfigurationFrame;
class Console;
class ConversionRunner;
class DetailsPane;
class GameSelection;
class PathField;
class RunBanner;

class ZubGUI : public QObject {
    Q_OBJECT
public:
    static constexpr int DEFAULT_FONT_SIZE = 9;

    // Reads the settings and UI strings files and creates the window; builds no controls.
    ZubGUI(ProgramFolders folders, Logger& logger, std::string title);
    ~ZubGUI() override;
    ZubGUI(const ZubGUI&) = delete;
    ZubGUI& operator=(const ZubGUI&) = delete;

    // Builds every frame, shows the window and runs the event loop until it is closed.
    int draw();
    // Builds every frame without showing the window or running the loop.
    void build();

    void setFontSize(std::optional<int> value = std::nullopt);

    // The Browse buttons: a chooser for the folder or file, which then fills the field.
    void browseCollectionDir();
    void browseOutputDir();
    void browseSelectionPath();

    void changeConversionType();
    void checkExpertMode();
    void handleCollectionFolder();

    void clickVerify();
    void clickSave();
    void clickProceed();
    // Asks the run to stop: the game in progress is given up and removed, the games before it stay.
    void clickStop();
    // True while Verify's check of the output folder runs.
    bool verifying() const { return verifyThread_ != nullptr; }
    // Writes the values and layout the window uses now into the last-used file; a failure is
    // logged as a warning.
    void rememberLastUsed();
    void handleComponentsState(bool clickedProcess);

    // Save's two steps. saveConfFile throws std::runtime_error naming the file when it cannot write.
    void saveConfFile();
    void saveConfInMem();

    // The settings the controls hold now.
    WindowSettings currentSettings() const;
    // The values Save writes, by id: the settings, the filter and the collection label.
    Settings windowValues() const;
    // The request Proceed hands to the converter.
    ConversionRequest makeRequest(const std::string& detectedCollection, std::vector<std::string> longNames) const;

    bool running() const;

    QWidget* window() const { return window_; }
    // The control of the state table; absent until its frame is built.
    QWidget* control(Control control) const;
    PathField* collectionPath() const { return collectionPath_; }
    PathField* outputPath() const { return outputPath_; }
    ConfigurationFrame* configurationFrame() const { return configurationFrame_; }
    GameSelection* selection() const { return selection_; }
    DetailsPane* detailsPane() const { return detailsPane_; }
    QPushButton* verifyButton() const { return verifyButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* proceedButton() const { return proceedButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    RunBanner* runBanner() const { return banner_; }
    QSplitter* mainSplitter() const { return mainSplitter_; }
    Console* console() const { return console_; }
    ConversionRunner* runner() const { return runner_.get(); }

    const std::string& collectionVersion() const { return collectionVersion_; }
    const GameIndex& fullnameToGameDir() const { return fullnameToGameDir_; }
    const Settings& configuration() const { return configuration_; }
    const GUIStrings& guiStrings() const { return guiStrings_; }
    const std::optional<ImageCaches>& cache() const { return cache_; }

    // Dialogs, replaceable so that the window can run unattended.
    std::function<void(const QString& title, const QString& text)> showWarning;
    std::function<bool()> confirmStop;
    std::function<QString(bool openDir, const QString& title, const QString& startDir, const QString& filter)>
        askPath;
    // Shows a file or folder in the desktop's own program; replaceable for tests.
    std::function<void(const std::filesystem::path&)> openPath;
    // Where Proceed's space check learns the free space of the output volume; replaceable for tests.
    FreeSpaceSource freeSpace = freeSpaceOf;

    const ProgramFolders folders;
    const std::string setKey = "zub";

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void drawMainframe(QVBoxLayout* outer);
    void drawPathsFrame(QVBoxLayout* parent);
    void drawConfigurationFrame(QVBoxLayout* parent);
    void drawSelectionFrame(QVBoxLayout* parent);
    void drawButtonsFrame(QVBoxLayout* parent);
    void drawConsole(QVBoxLayout* outer);
    QPushButton* makeButton(const std::string& id, Control control, QWidget* parent);

    void openFileExplorer(PathField* field, const std::string& var, bool openDir, const std::string& fileType);
    void loadIndexFromSettings();
    void setCollectionVersion(const std::string& value);
    void showProgress(const RunProgress& progress);
    void runEnded(const RunResult& result);
    void returnToIdle();
    void checkLaunchPathsOfOutput();
    void restoreLayout();

    Logger& logger_;
    // What the details pane's requests log, which nobody reads.
    std::ostream nowhere_{nullptr};
    Logger quietLogger_{nowhere_};
    std::string title_;
    Settings configuration_;
    WindowSettings initial_;
    GUIStrings guiStrings_;
    GameIndex fullnameToGameDir_;
    std::optional<ImageCaches> cache_;
    std::string collectionVersion_ = "None";
    std::string collectionVersionLabelText_;
    std::string gameMirrorUrl_;
    int startFontSize_ = DEFAULT_FONT_SIZE;
    bool loading_ = true;
    bool built_ = false;
    bool closeWhenFinished_ = false;

    QWidget* window_ = nullptr;
    PathField* collectionPath_ = nullptr;
    PathField* outputPath_ = nullptr;
    ConfigurationFrame* configurationFrame_ = nullptr;
    GameSelection* selection_ = nullptr;
    DetailsPane* detailsPane_ = nullptr;
    QPushButton* verifyButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    QPushButton* proceedButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    RunBanner* banner_ = nullptr;
    QSplitter* mainSplitter_ = nullptr;
    QThread* verifyThread_ = nullptr;
    Console* console_ = nullptr;
    std::unique_ptr<ConversionRunner> runner_;
};

} // namespace zub::ui
