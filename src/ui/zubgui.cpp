/*
 * Drives the main window: it starts the controls from the stored settings, keeps them usable or
 * greyed to suit the state, and turns clicks into saves, checks and conversion runs. Values flow
 * from the settings file and the last-used file into configuration_, then into initial_, then into
 * the controls; currentSettings() gathers them back for saving and for a run. The constructor
 * makes only the empty window, and build() draws the parts in a fixed order, because later parts
 * connect to earlier ones. A collectionVersion_ of "None" stands for no usable collection, and
 * handleComponentsState() derives the enabled controls from it. A run goes from clickProceed()
 * through the runner's signals to runEnded(), and returnToIdle() gives the controls back.
 */
#include "zubgui.h"

#include "run/verify.h"
#include "configurationframe.h"
#include "console.h"
#include "conversionrunner.h"
#include "detailspane.h"
#include "gameselection.h"
#include "pathfield.h"
#include "runbanner.h"
#include "uistrings.h"
#include "uitext.h"
#include "wckToolTips.h"
#include "windowrequest.h"

#include <QDir>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QSpinBox>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace fs = std::filesystem;

namespace zub::ui {

namespace {

// One text for both places where checkExpertMode() shows it, the console and the warning box.
constexpr const char* expertWarning =
    "Only use Expert Mode if you know what you are doing!\nCheck the github wiki for more information";

} // namespace

// ---- Construction ----------------------------------------------------------------------------

ZubGUI::ZubGUI(ProgramFolders folders_, Logger& logger, std::string title)
    : folders(std::move(folders_)), logger_(logger), title_(std::move(title)),
      runner_(std::make_unique<ConversionRunner>()) {
    // These lambdas read window_ when they are called, not here, where it has yet to be created.
    // None of them may run before the window exists.
    showWarning = [this](const QString& boxTitle, const QString& text) {
        QMessageBox::warning(window_, boxTitle, text, QMessageBox::Ok);
    };
    // No is the default button, so pressing Enter without reading keeps the run going.
    confirmStop = [this] {
        return QMessageBox::question(window_, "Stop the conversion ?",
                                     "A conversion is running. Stop it after the current game and close the window ?",
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    // An empty answer means the user cancelled. For files, AnyFile accepts a name that does not
    // exist yet, which openFileExplorer() treats as a new selection file to be written later.
    askPath = [this](bool openDir, const QString& dialogTitle, const QString& startDir, const QString& filter) {
        if (openDir) return QFileDialog::getExistingDirectory(window_, dialogTitle, startDir);
        QFileDialog dialog(window_, dialogTitle, startDir, filter);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    };

    // The same path is read and then handed to applyLastUsed(), which compares its time with the
    // last-used file; both calls must mean the same file.
    const fs::path settingsPath = settingsToRead(folders, setKey);
    // The map is kept beside the typed initial_ because it can hold more than WindowSettings has
    // fields for, such as the layout texts restoreLayout() looks up. Every settings key is present
    // after this call, so settingsFromMap() below finds what it needs.
    configuration_ = readSettingsFile(settingsPath, logger_);
    // What the window last used wins over the settings file, unless the file was saved or edited since.
    applyLastUsed(configuration_, lastUsedFile(folders.settings, setKey), settingsPath, logger_);
    // Must follow applyLastUsed(), or the controls would start from the settings file alone.
    // Nothing later in the window's life changes initial_; currentSettings() uses it as its base.
    initial_ = settingsFromMap(configuration_);
    guiStrings_ = readWindowUIStrings(folders.shipped, setKey, logger_);
    gameMirrorUrl_ = initial_.gameMirrorUrl;

    // fromLocalFile() turns the path into a proper URL, so a space or a "#" in a folder name is
    // not read as URL syntax.
    openPath = [](const fs::path& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(qs(textOf(path)))); };

    // The window has no parent, so nothing else deletes it; the destructor does, and its child
    // widgets go with it.
    window_ = new QWidget(nullptr, Qt::Window);
    window_->setObjectName("zubMainWindow");
    // This is how a close during a run is caught, in eventFilter().
    window_->installEventFilter(this);
    window_->move(5, 5);
    const fs::path icon = folders.shipped / guiDir / "zubdosicon.png";
    if (fs::exists(icon)) window_->setWindowIcon(QIcon(qs(textOf(icon))));
    setFontSize(DEFAULT_FONT_SIZE);
    window_->setWindowTitle(qs(title_));

    // Passing `this` as the receiver makes the lambda run in this object's thread, even for a
    // signal sent from another one, and ends the connection when this object goes. The two
    // connections below rely on it too.
    connect(runner_.get(), &ConversionRunner::progressed, this,
            [this](const RunProgress& progress) { showProgress(progress); });
    connect(runner_.get(), &ConversionRunner::failed, this, [this](const QString& failure) {
        logger_.log("The conversion stopped: " + str(failure), LogLevel::Error);
    });
    connect(runner_.get(), &ConversionRunner::ended, this, [this](const RunResult& result) { runEnded(result); });
}

// The order matters: background work ends first, then the values are read while the controls still
// exist, then the console stops polling, and the window goes last, taking its widgets with it.
ZubGUI::~ZubGUI() {
    // running() reads through runner_, so nothing after this line may call it.
    runner_.reset(); // a run in progress stops after its current game
    if (verifyThread_) verifyThread_->wait();
    // Without build() there are no controls and no layout to keep, and writing then would replace
    // the stored layout with that of a window never drawn.
    if (built_) rememberLastUsed();
    if (console_) console_->stopPolling();
    delete window_;
}

// No value means the start size. The application font and the console are set separately, and
// before drawConsole() there is no console to set.
void ZubGUI::setFontSize(std::optional<int> value) {
    QFont font = QApplication::font();
    font.setPointSize(value.value_or(startFontSize_));
    QApplication::setFont(font);
    if (console_) console_->setFontSize(value.value_or(startFontSize_));
}

// ---- Drawing -----------------------------------------------------------------------------------

int ZubGUI::draw() {
    build();
    window_->show();
    return QApplication::exec();
}

// Runs once; a second call does nothing. The main frame is drawn before the console so that it
// becomes the splitter's index 0 and the console index 1, which restoreLayout() counts on. Code
// reached while the main frame is drawn must not use console_, which is not there yet.
void ZubGUI::build() {
    if (built_) return;
    built_ = true;
    auto* outer = new QVBoxLayout(window_);
    outer->setContentsMargins(10, 5, 10, 5);
    // The settings above, the console below; the user moves the line between them.
    mainSplitter_ = new QSplitter(Qt::Vertical, window_);
    // restoreLayout() and rememberLastUsed() find a splitter by its object name in layoutKeys. A
    // name changed here no longer matches the state stored under the old one.
    mainSplitter_->setObjectName("mainSplitter");
    mainSplitter_->setChildrenCollapsible(false);
    outer->addWidget(mainSplitter_);
    drawMainframe(outer);
    drawConsole(outer);
    restoreLayout();
}

// Needs every part drawn, since it looks the splitters up among the window's children and measures
// the console.
void ZubGUI::restoreLayout() {
    // The stored texts are base64, because Qt's layout states are binary and the files hold text.
    // A missing key gives an empty array, which both uses below take as nothing stored.
    const auto value = [this](const std::string& key) -> QByteArray {
        const auto found = configuration_.find(key);
        return found == configuration_.end() ? QByteArray()
                                             : QByteArray::fromBase64(QByteArray::fromStdString(found->second));
    };
    // Room won by enlarging the window goes to the lists and the console, in proportion.
    for (int index : {0, 1}) mainSplitter_->setStretchFactor(index, 1);
    // The default size serves both a missing geometry and one that Qt refuses to restore.
    if (const QByteArray geometry = value("windowGeometry"); geometry.isEmpty() || !window_->restoreGeometry(geometry)) {
        // A first start: as much as the window wants, within the screen and never above what a
        // 1366x768 laptop shows beside its task bar.
        const QSize wanted = window_->sizeHint();
        // The room is 1366 x 720 at most. On a screen with 1280 x 984 available it shrinks to 1280
        // x 720, so a window that wants 1500 x 900 opens at 1280 x 720. Only a larger minimum size
        // goes beyond that.
        QSize room(1366, 768 - 48);
        if (const QScreen* screen = window_->screen()) room = room.boundedTo(screen->availableGeometry().size());
        window_->resize(wanted.boundedTo(room).expandedTo(window_->minimumSizeHint()));
        const int consoleHeight = console_->linesHeight(Console::shownLines);
        const int total = mainSplitter_->height();
        // The console gets the height of its shown lines unless the upper part needs the space.
        // With a total of 700, a console of 150 and an upper minimum of 500, the top gets 550 and
        // the console 150; with a minimum of 600 the console is left with 100.
        const int top = std::max(mainSplitter_->widget(0)->minimumSizeHint().height(), total - consoleHeight);
        mainSplitter_->setSizes({top, std::max(0, total - top)});
    }
    // Comes after the default sizes, so a stored splitter position wins over them even when the
    // window geometry was missing or refused.
    for (QSplitter* splitter : window_->findChildren<QSplitter*>()) {
        const std::string key = str(splitter->objectName());
        // A splitter whose name is not in layoutKeys keeps its default sizes, just as
        // rememberLastUsed() does not store it.
        if (std::find(layoutKeys.begin(), layoutKeys.end(), key) == layoutKeys.end()) continue;
        if (const QByteArray state = value(key); !state.isEmpty()) splitter->restoreState(state);
    }
}

// Keeps the values in use and the layout without touching the settings file. Called when a run
// starts and when the window is destroyed.
void ZubGUI::rememberLastUsed() {
    Settings values = settingsToMap(currentSettings());
    values["windowGeometry"] = window_->saveGeometry().toBase64().toStdString();
    for (QSplitter* splitter : window_->findChildren<QSplitter*>()) {
        const std::string key = str(splitter->objectName());
        if (std::find(layoutKeys.begin(), layoutKeys.end(), key) != layoutKeys.end())
            values[key] = splitter->saveState().toBase64().toStdString();
    }
    // A failed write is only a warning: it must not hinder a run, and an exception leaving the
    // destructor would end the program.
    try {
        writeLastUsed(lastUsedFile(folders.settings, setKey), values);
    } catch (const std::exception& failure) {
        logger_.log(std::string("The values in use could not be kept for the next start: ") + failure.what(),
                    LogLevel::Warning);
    }
}

// The order is a requirement. The paths frame loads the index that the selection starts from, and
// the selection frame connects to the path fields and the configuration frame, then runs the
// detection, which uses all of them.
void ZubGUI::drawMainframe(QVBoxLayout*) {
    auto* mainFrame = new QWidget(mainSplitter_);
    auto* layout = new QVBoxLayout(mainFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    mainSplitter_->addWidget(mainFrame);
    drawPathsFrame(layout);
    drawConfigurationFrame(layout);
    drawSelectionFrame(layout);
    drawButtonsFrame(layout);
}

void ZubGUI::drawPathsFrame(QVBoxLayout* parent) {
    auto* frame = new QGroupBox("Your Paths", window_);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    parent->addWidget(frame);

    collectionPath_ = new PathField(guiStrings_, "collectionDir", "selectCollectionDir", false, frame);
    collectionPath_->entry()->setObjectName(controlName(Control::collectionEntry));
    collectionPath_->button()->setObjectName(controlName(Control::selectCollectionDirButton));
    // Set before textChanged is connected below, because handleCollectionFolder() uses
    // configurationFrame_ and selection_, which do not exist yet.
    collectionPath_->setText(initial_.collectionDir);
    layout->addWidget(collectionPath_);
    // The index of the saved collection first; only then does a change of the folder start detection.
    loadIndexFromSettings();
    connect(collectionPath_, &PathField::textChanged, this, [this] { handleCollectionFolder(); });
    connect(collectionPath_, &PathField::browseClicked, this, [this] { browseCollectionDir(); });

    outputPath_ = new PathField(guiStrings_, "outputDir", "selectOutputDir", false, frame);
    outputPath_->entry()->setObjectName(controlName(Control::outputEntry));
    outputPath_->button()->setObjectName(controlName(Control::selectOutputDirButton));
    outputPath_->setText(initial_.outputDir);
    layout->addWidget(outputPath_);
    connect(outputPath_, &PathField::browseClicked, this, [this] { browseOutputDir(); });

    // The two fields start at the same place.
    const int labelWidth =
        std::max(collectionPath_->label()->sizeHint().width(), outputPath_->label()->sizeHint().width());
    // Both labels take the wider of the two widths; since the texts come from the UI strings, the
    // width is measured rather than fixed.
    collectionPath_->label()->setMinimumWidth(labelWidth);
    outputPath_->label()->setMinimumWidth(labelWidth);
}

// Goes by the saved version without checking the folder, so that the lists can be built from an
// index. The detection at the end of drawSelectionFrame() then looks at the folder itself and
// replaces this index when it finds a collection.
void ZubGUI::loadIndexFromSettings() {
    const std::string saved = initial_.collectionVersion;
    bool known = false;
    for (const auto& [id, dirs] : zubCollectionsDirs) known = known || id == saved;
    // A saved version that is not among the known ids is passed over quietly, and the index stays
    // as it was.
    if (!known) return;
    try {
        fullnameToGameDir_ = zub::loadGameIndex(pathOf(initial_.collectionDir), folders.indexes, saved, logger_);
    } catch (const std::exception& failure) {
        logger_.log("The game index of the saved collection could not be loaded: " + std::string(failure.what()),
                    LogLevel::Warning);
        // The window still opens after a failed load, with an empty index instead of whatever was
        // there before.
        fullnameToGameDir_.clear();
    }
}

void ZubGUI::drawConfigurationFrame(QVBoxLayout* parent) {
    configurationFrame_ = new ConfigurationFrame(guiStrings_, initial_, window_);
    parent->addWidget(configurationFrame_);
    // Comes before checkExpertMode(), whose handleComponentsState() decides the enabled controls
    // from the collection version.
    setCollectionVersion(initial_.collectionVersion);
    connect(configurationFrame_, &ConfigurationFrame::conversionTypeChanged, this, [this] { changeConversionType(); });
    connect(configurationFrame_, &ConfigurationFrame::expertModeClicked, this, [this] { checkExpertMode(); });
    // Called while loading_ is still set, so an expert mode restored from the settings is noted in
    // the console but opens no warning box at start. From the next line on, ticking the box does.
    checkExpertMode();
    loading_ = false;
}

void ZubGUI::drawSelectionFrame(QVBoxLayout* parent) {
    selection_ = new GameSelection(guiStrings_, fullnameToGameDir_, initial_.selectionPath, logger_, window_);
    // The details of the game under the cursor, beside the lists; they follow every setting that
    // changes the genre, the output names or the archive's state.
    detailsPane_ = new DetailsPane(fullnameToGameDir_, cache_, [this]() -> std::optional<ConversionRequest> {
        // With no collection there is nothing to build a request from, and the pane gets no
        // request at all.
        if (collectionVersion_ == "None") return std::nullopt;
        // Nothing of it reaches the console: the pane asks at every move in the lists.
        quietLogger_.takeAll();
        // Built anew from the controls at each call, so the pane sees edits that were never saved.
        // Unlike makeRequest(), it passes no game names, pictures or index, and it logs to
        // quietLogger_, which is emptied before each use.
        return makeWindowRequest(currentSettings(), collectionVersion_, {}, std::nullopt, GameIndex{}, folders,
                                 quietLogger_);
    }, window_);
    // The lists and the details side by side; the user moves the line between them.
    auto* row = new QSplitter(Qt::Horizontal, window_);
    row->setObjectName("selectionSplitter");
    row->setChildrenCollapsible(false);
    row->addWidget(selection_);
    row->addWidget(detailsPane_);
    row->setStretchFactor(0, 3);
    row->setStretchFactor(1, 1);
    parent->addWidget(row, 1); // the lists take what the window has more
    connect(selection_, &GameSelection::currentGameChanged, detailsPane_, &DetailsPane::showGame);
    // The lists ask the pane for a game's year, so an order by year can become outdated when the
    // pane's metadata changes; sorting again then puts it right.
    connect(detailsPane_, &DetailsPane::metadataChanged, selection_, &GameSelection::resort);
    selection_->setYearSource([this](const std::string& longName) { return detailsPane_->yearOf(longName); });
    connect(collectionPath_, &PathField::textChanged, detailsPane_, &DetailsPane::collectionChanged);
    connect(outputPath_, &PathField::textChanged, detailsPane_, &DetailsPane::refresh);
    connect(configurationFrame_, &ConfigurationFrame::conversionTypeChanged, detailsPane_, &DetailsPane::refresh);
    const ConfigurationFrame* c = configurationFrame_;
    for (QCheckBox* box : {c->useGenreSubFolderCheckButton(), c->longGameFolderCheckButton(),
                           c->dosboxPureZipGamesCheckButton(), c->downloadOnDemandCheckButton()})
        connect(box, &QCheckBox::toggled, detailsPane_, &DetailsPane::refresh);
    // Connected after the constructor's own connection to the same signal, and Qt calls receivers
    // in the order they were connected, so the pane refreshes once runEnded() has done its work.
    connect(runner_.get(), &ConversionRunner::ended, detailsPane_, &DetailsPane::refresh);
    connect(selection_->selectionPathField(), &PathField::browseClicked, this, [this] { browseSelectionPath(); });
    // The saved folder was put into its field before anything listened to it, so the first
    // detection has to be started by hand. The pane's collectionChanged() below is called for the
    // same reason, after the detection so that it meets the new state.
    handleCollectionFolder();
    detailsPane_->collectionChanged();
}

// `id` selects the label and the help text among the UI strings, while `control` gives the object
// name; the two have to describe the same button.
QPushButton* ZubGUI::makeButton(const std::string& id, Control control, QWidget* parent) {
    auto* button = new QPushButton(labelOf(guiStrings_, id), parent);
    button->setObjectName(controlName(control));
    button->setAutoDefault(false);
    button->setMinimumWidth(110);
    registerToolTip(button, helpOf(guiStrings_, id));
    return button;
}

void ZubGUI::drawButtonsFrame(QVBoxLayout* parent) {
    auto* frame = new QWidget(window_);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(6);
    parent->addWidget(frame);
    layout->addStretch(1);
    verifyButton_ = makeButton("verify", Control::verifyButton, frame);
    saveButton_ = makeButton("save", Control::saveButton, frame);
    proceedButton_ = makeButton("proceed", Control::proceedButton, frame);
    for (QPushButton* button : {verifyButton_, saveButton_, proceedButton_}) layout->addWidget(button);
    // Usable only while a run is in progress, when every other control is not.
    stopButton_ = new QPushButton("Stop", frame);
    // This button has no Control value, so componentStates() cannot decide about it;
    // handleComponentsState() sets it separately.
    stopButton_->setObjectName("stopButton");
    stopButton_->setAutoDefault(false);
    stopButton_->setMinimumWidth(110);
    stopButton_->setEnabled(false);
    registerToolTip(stopButton_, "Stops the conversion: the game being converted is given up and its files removed; "
                                 "the games before it stay converted, and the gamelist lists them");
    layout->addWidget(stopButton_);
    layout->addStretch(1);
    connect(stopButton_, &QPushButton::clicked, this, [this] { clickStop(); });

    banner_ = new RunBanner(window_);
    parent->addWidget(banner_);
    connect(banner_, &RunBanner::openRequested, this, [this](const fs::path& path) { openPath(path); });
    connect(banner_, &RunBanner::selectFailedRequested, this, [this](const fs::path& file) {
        if (selection_->loadSelection(file))
            logger_.log("The games that failed are in the list of games to convert again");
    });
    connect(verifyButton_, &QPushButton::clicked, this, [this] { clickVerify(); });
    connect(saveButton_, &QPushButton::clicked, this, [this] { clickSave(); });
    connect(proceedButton_, &QPushButton::clicked, this, [this] { clickProceed(); });
}

void ZubGUI::drawConsole(QVBoxLayout*) {
    console_ = new Console(logger_, startFontSize_, mainSplitter_);
    mainSplitter_->addWidget(console_);
    // Repeated here because the constructor's call came before there was a console to receive the
    // size.
    setFontSize(startFontSize_);
    console_->startPolling();
}

// Answers null for a control whose part of the window is not drawn yet. That happens in normal
// use: drawing the configuration frame calls handleComponentsState() before the selection and the
// buttons exist, so callers have to test the result.
QWidget* ZubGUI::control(Control control) const {
    const ConfigurationFrame* c = configurationFrame_;
    const GameSelection* s = selection_;
    // There is no default case, so a compiler that warns about unhandled enum values points out a
    // Control added without its line here.
    switch (control) {
    case Control::verifyButton: return verifyButton_;
    case Control::saveButton: return saveButton_;
    case Control::proceedButton: return proceedButton_;
    case Control::collectionEntry: return collectionPath_ ? collectionPath_->entry() : nullptr;
    case Control::outputEntry: return outputPath_ ? outputPath_->entry() : nullptr;
    case Control::selectCollectionDirButton: return collectionPath_ ? collectionPath_->button() : nullptr;
    case Control::selectOutputDirButton: return outputPath_ ? outputPath_->button() : nullptr;
    case Control::preExtractGamesCheckButton: return c ? c->preExtractGamesCheckButton() : nullptr;
    case Control::dosboxPureZipGamesCheckButton: return c ? c->dosboxPureZipGamesCheckButton() : nullptr;
    case Control::downloadOnDemandCheckButton: return c ? c->downloadOnDemandCheckButton() : nullptr;
    case Control::longGameFolderCheckButton: return c ? c->longGameFolderCheckButton() : nullptr;
    case Control::vsyncCfgCheckButton: return c ? c->vsyncCfgCheckButton() : nullptr;
    case Control::debugModeCheckButton: return c ? c->debugModeCheckButton() : nullptr;
    case Control::mapperComboBox: return c ? c->mapperComboBox() : nullptr;
    case Control::mapSticksCheckButton: return c ? c->mapSticksCheckButton() : nullptr;
    case Control::useKeyb2JoypadCheckButton: return c ? c->useKeyb2JoypadCheckButton() : nullptr;
    case Control::mountPrefixEntry: return c ? c->mountPrefixEntry() : nullptr;
    case Control::fullResolutionCfgEntry: return c ? c->fullResolutionCfgEntry() : nullptr;
    case Control::rendererCfgEntry: return c ? c->rendererCfgEntry() : nullptr;
    case Control::outputCfgEntry: return c ? c->outputCfgEntry() : nullptr;
    case Control::jobsSpinBox: return c ? c->jobsSpinBox() : nullptr;
    case Control::expertModeCheckButton: return c ? c->expertModeCheckButton() : nullptr;
    case Control::conversionTypeComboBox: return c ? c->conversionTypeComboBox() : nullptr;
    case Control::useGenreSubFolderCheckButton: return c ? c->useGenreSubFolderCheckButton() : nullptr;
    case Control::zubGamesListbox: return s ? s->zubGamesListbox() : nullptr;
    case Control::selectedGamesListbox: return s ? s->selectedGamesListbox() : nullptr;
    case Control::selectGameButton: return s ? s->selectGameButton() : nullptr;
    case Control::deselectGameButton: return s ? s->deselectGameButton() : nullptr;
    case Control::selectAllGamesButton: return s ? s->selectAllGamesButton() : nullptr;
    case Control::unselectAllGamesButton: return s ? s->unselectAllGamesButton() : nullptr;
    case Control::loadCustomButton: return s ? s->loadCustomButton() : nullptr;
    case Control::saveCustomButton: return s ? s->saveCustomButton() : nullptr;
    case Control::selectionPathEntry: return s ? s->selectionPathField()->entry() : nullptr;
    case Control::selectSelectionPathButton: return s ? s->selectionPathField()->button() : nullptr;
    case Control::filterEntry: return s ? s->filterEntry() : nullptr;
    }
    return nullptr;
}

// ---- Values ------------------------------------------------------------------------------------

WindowSettings ZubGUI::currentSettings() const {
    // Starting from initial_ means that a part not drawn yet, or a value without a control, keeps
    // its start value instead of turning empty.
    WindowSettings s = initial_;
    if (collectionPath_) s.collectionDir = collectionPath_->text();
    if (outputPath_) s.outputDir = outputPath_->text();
    // This is the version detected for the folder now in use, or "None", not the one the settings
    // were saved with.
    s.collectionVersion = collectionVersion_;
    if (configurationFrame_) configurationFrame_->readInto(s);
    if (selection_) s.selectionPath = selection_->selectionPath();
    s.gameMirrorUrl = gameMirrorUrl_;
    return s;
}

// Adds two texts that WindowSettings has no field for, the filter and the collection label. Both
// halves of Save use this map; settingsFileText() leaves out the ids listed in neverWrittenIds.
Settings ZubGUI::windowValues() const {
    Settings values = settingsToMap(currentSettings());
    if (selection_) values["filter"] = str(selection_->filterEntry()->text());
    values["collectionVersionLabel"] = collectionVersionLabelText_;
    return values;
}

// The request of a real run: unlike the details pane's, it carries the chosen games, the picture
// caches and the index, and its messages go to the window's logger.
ConversionRequest ZubGUI::makeRequest(const std::string& detectedCollection,
                                      std::vector<std::string> longNames) const {
    return makeWindowRequest(currentSettings(), detectedCollection, std::move(longNames), cache_, fullnameToGameDir_,
                             folders, logger_);
}

bool ZubGUI::running() const { return runner_->running(); }

// ---- Paths, settings and dialogs ---------------------------------------------------------------

void ZubGUI::setCollectionVersion(const std::string& value) {
    // Changes the version and its label but not which controls are enabled, so a caller has to
    // follow up with handleComponentsState(). The label text is kept as a member because
    // windowValues() needs it as well.
    collectionVersion_ = value;
    collectionVersionLabelText_ = str(labelOf(guiStrings_, "collectionVersion")) + ": " + value;
    if (configurationFrame_) configurationFrame_->setCollectionLabel(collectionVersionLabelText_);
}

// The conversion type is one of the inputs of componentStates(), so the enabled controls are
// worked out again.
void ZubGUI::changeConversionType() { handleComponentsState(false); }

// Runs for ticking and unticking alike: the controls are updated either way, and only switching on
// goes on to the warning.
void ZubGUI::checkExpertMode() {
    handleComponentsState(false);
    if (!configurationFrame_->expertMode()) return;
    logger_.log(std::string("\n") + expertWarning, LogLevel::Error);
    if (!loading_) showWarning("Are you sure ?", expertWarning);
}

void ZubGUI::browseCollectionDir() { openFileExplorer(collectionPath_, "collectionDir", true, ""); }

void ZubGUI::browseOutputDir() { openFileExplorer(outputPath_, "outputDir", true, ""); }

void ZubGUI::browseSelectionPath() {
    openFileExplorer(selection_->selectionPathField(), "selectionPath", false, "*");
}

void ZubGUI::openFileExplorer(PathField* field, const std::string& var, bool openDir, const std::string& fileType) {
    const QString dialogTitle = "Select your " + labelOf(guiStrings_, var);
    const std::string current = field->text();
    QString result;
    if (openDir) {
        result = askPath(true, dialogTitle, qs(current), QString());
    } else {
        // The dialog opens in the folder of the file named in the field. A bare name such as
        // "games.txt" has no parent folder, and a folder may have vanished; both lead to the
        // fallback, the shipped folder of a portable setup or else the home folder. The error_code
        // form of exists() keeps an unreadable path from throwing.
        const fs::path folder = pathOf(current).parent_path();
        std::error_code ec;
        const fs::path fallback = folders.portable ? folders.shipped : fs::path(str(QDir::homePath()));
        const fs::path start = !folder.empty() && fs::exists(folder, ec) ? folder : fallback;
        // browseSelectionPath() passes "*", which makes the pattern "*.*", so every file with a
        // dot in its name is listed whatever its ending.
        result = askPath(false, dialogTitle, qs(textOf(start)), QString("Selection Files (*.%1)").arg(qs(fileType)));
    }
    // A cancelled dialog leaves the field as it was.
    if (result.isEmpty()) return;
#ifdef _WIN32
    // Qt answers with forward slashes on every platform; the field shows the Windows form.
    result.replace('/', '\\');
#endif
    console_->updateConsoleFromQueue();
    field->setText(str(result));
    // A file that exists is loaded at once. A new name only stays in the field, and the file
    // appears when the selection is saved.
    if (!openDir) {
        std::error_code ec;
        if (fs::exists(pathOf(str(result)), ec))
            selection_->loadCustom();
        else
            logger_.log("New selection file \"" + str(result) + "\": the selection's Save writes it");
    }
}

// Throws when the file cannot be written. The success line is then not logged, and clickSave()
// skips the update in memory.
void ZubGUI::saveConfFile() {
    saveWindowSettings(settingsFile(folders.settings, setKey), settingsBackupFile(folders.settings, setKey), guiStrings_,
                       windowValues());
    logger_.log("    Configuration saved in " + getConfFilename(setKey) + " file");
}

// Updates configuration_ only; initial_ keeps the values the window started from.
void ZubGUI::saveConfInMem() {
    updateSettingsInMemory(configuration_, guiStrings_, windowValues());
    logger_.log("    Configuration saved in memory");
}

// ---- Collection --------------------------------------------------------------------------------

void ZubGUI::handleCollectionFolder() {
    // There are four outcomes: an empty field, a folder that is no collection, a collection whose
    // games cannot be listed, and a usable one. The first three set the version to "None" and
    // leave the earlier index and caches in memory. Each path ends in
    // handleComponentsState(false), so the controls agree with the version.
    const std::string folder = collectionPath_->text();
    const std::optional<std::string> found = folder.empty() ? std::nullopt : validCollectionPath(pathOf(folder));
    if (folder.empty()) {
        // A first start: nothing is wrong yet.
        setCollectionVersion("None");
        logger_.log("\nWelcome to " + title_ + ". Choose the folder of your collection with \"" +
                    labelOf(guiStrings_, "selectCollectionDir").toStdString() +
                    "\" beside \"" + labelOf(guiStrings_, "collectionDir").toStdString() +
                    "\" (the folder that holds its xml/ and Images/ folders), then the output folder.");
    } else if (!found) {
        setCollectionVersion("None");
        logger_.log("\n" + folder + " is not a directory, doesn't exist, or is not a valid Zub collection directory",
                    LogLevel::Error);
        // On Windows the else inside the #ifdef belongs to this if, so no statement may be put
        // between them.
        if (const auto hint = collectionFolderHint(pathOf(folder)))
            logger_.log("  Hint: " + *hint, LogLevel::Warning);
#ifdef _WIN32
        else
            logger_.log("Did you install the collection with setup.bat beforehand ?", LogLevel::Error);
#endif
    } else {
        // Loaded into a local first, so that a failure halfway leaves fullnameToGameDir_ whole; it
        // is moved over only after success.
        GameIndex index;
        try {
            index = zub::loadGameIndex(pathOf(folder), folders.indexes, *found, logger_);
        } catch (const std::exception& failure) {
            setCollectionVersion("None");
            logger_.log("\nThe games of the collection in " + folder + " cannot be listed: " + failure.what(),
                        LogLevel::Error);
            // This branch returns early and so needs its own update of the controls.
            handleComponentsState(false);
            return;
        }
        // The version and the index are both in place before showNewIndex() asks the lists to show
        // the new games.
        setCollectionVersion(*found);
        fullnameToGameDir_ = std::move(index);
        selection_->showNewIndex();
        logger_.log("\nBuild/Load image caches, this might take a while ...");
        try {
            cache_ = buildCache(folders.cache, pathOf(folder), *found, logger_);
        } catch (const std::exception& failure) {
            logger_.log("The picture caches of " + folder + " cannot be built, games get no pictures: " +
                            failure.what(),
                        LogLevel::Error);
            // A collection without pictures can still be converted, so this failure does not set
            // the version to "None". The caches are emptied because those of the previous
            // collection would otherwise stay.
            cache_ = ImageCaches{};
        }
    }
    handleComponentsState(false);
}

// ---- Actions and states ------------------------------------------------------------------------

void ZubGUI::handleComponentsState(bool clickedProcess) {
    // `clickedProcess` is true only while a run is starting or in progress. The configuration
    // frame must exist, since its values are read without a test; the other parts may still be
    // missing.
    const ControlStates states = componentStates(collectionVersion_, configurationFrame_->conversionType(),
                                                 configurationFrame_->expertMode(), clickedProcess);
    for (const auto& [which, enabled] : states)
        if (QWidget* widget = control(which)) widget->setEnabled(enabled);
    if (stopButton_) stopButton_->setEnabled(clickedProcess);
    // Sorting follows the filter field, so this has to come after the loop that has just enabled
    // or disabled that field.
    if (selection_) selection_->setSortEnabled(selection_->filterEntry()->isEnabled());
    // Skipped when a run starts and when there is no collection; otherwise the mapper list is
    // brought up to date each time the window becomes usable.
    if (!clickedProcess && collectionVersion_ != "None") configurationFrame_->refreshMapperList();
}

// Tests both folders before giving up, so that one click reports every missing one. The slower
// check of the launch paths starts only when both exist.
void ZubGUI::clickVerify() {
    logger_.log("\n<--------- Verify " + setKey + " Parameters --------->");
    bool allGood = true;
    for (const auto& [id, field] : {std::pair{"outputDir", outputPath_}, std::pair{"collectionDir", collectionPath_}}) {
        const std::string value = field->text();
        std::error_code ec;
        if (value.empty() || !fs::exists(pathOf(value), ec)) {
            logger_.log(std::string(id) + " folder does not exist");
            allGood = false;
        }
    }
    if (allGood) {
        logger_.log("All Good!");
        checkLaunchPathsOfOutput();
    }
}

// The check `zubconverter-cli verify` makes, on a worker: a large output folder takes a while.
void ZubGUI::checkLaunchPathsOfOutput() {
    // verifyThread_ is set from the start of a check until its finished handler has run, which
    // limits the window to one check at a time.
    if (verifyThread_) {
        logger_.log("The output folder is being checked already");
        return;
    }
    const std::optional<Target> target = parseTarget(configurationFrame_->conversionType());
    if (!target) return;
    // All the worker needs is copied out of the controls here, because widgets may be used only
    // from the window's own thread.
    const fs::path output = pathOf(outputPath_->text());
    std::optional<std::string> prefix;
    // The mount prefix counts only in expert mode, and an empty one is the same as none. The local
    // settings object serves just to read that one value from the frame.
    if (configurationFrame_->expertMode()) {
        WindowSettings settings;
        configurationFrame_->readInto(settings);
        if (!settings.mountPrefix.empty()) prefix = settings.mountPrefix;
    }
    const std::string name(targetName(*target));
    // Both results are shared because this function returns long before the worker is done. The
    // worker writes them and the finished handler reads them afterwards, so no lock is needed.
    auto found = std::make_shared<std::optional<VerifyVerdict>>();
    auto failure = std::make_shared<std::string>();
    // Exceptions are caught inside the worker, since one that left the thread would end the
    // program; the text travels back in `failure`.
    verifyThread_ = QThread::create([output, target, prefix, found, failure] {
        try {
            *found = verifyOutputFolder(output, *target, prefix);
        } catch (const std::exception& e) {
            *failure = e.what();
        }
    });
    // With `this` as the receiver the handler runs in the window's thread, where it can log and
    // reset verifyThread_ without a lock.
    connect(verifyThread_, &QThread::finished, this, [this, output, name, found, failure] {
        // deleteLater() rather than delete, because the thread object is the sender of the signal
        // being handled.
        verifyThread_->deleteLater();
        verifyThread_ = nullptr;
        // No verdict means that the check threw, and `failure` then holds the reason.
        if (!found->has_value()) {
            logger_.log("The output folder " + textOf(output) + " could not be checked: " + *failure,
                        LogLevel::Warning);
            return;
        }
        const VerifyVerdict& verdict = **found;
        if (!verdict.check) {
            // What the folder holds instead: nothing yet is what a first run finds, the rest a wrong folder.
            const LogLevel level =
                verdict.kind == VerifyVerdict::Kind::noConversion ? LogLevel::Info : LogLevel::Warning;
            for (const std::string& note : verdict.notes) logger_.log(note, level);
            return;
        }
        const LaunchCheck& check = *verdict.check;
        // Both conditions are needed: with no games counted but some broken entries, the report
        // below still has something to tell.
        if (check.games == 0 && check.broken.empty()) {
            logger_.log("The output folder holds no " + name + " conversion yet, so there are no launch paths to check");
            return;
        }
        logger_.log("Launch paths of the " + name + " conversion in " + textOf(output) + ":");
        const std::vector<std::string> lines = describeLaunchCheck(check);
        for (size_t i = 0; i < lines.size(); ++i) {
            // The last line is the summary. With nothing broken and a single line, that line is
            // logged as Info; with broken entries every line, the summary included, is a Warning.
            // Lines before the summary are Warnings in either case.
            const bool summary = i + 1 == lines.size();
            logger_.log("  " + lines[i], !summary || !check.broken.empty() ? LogLevel::Warning : LogLevel::Info);
        }
    });
    logger_.log("Checking every path the " + name + " conversion in " + textOf(output) + " launches ...");
    // Started only after the handler is connected, so that even a very short check cannot finish
    // unnoticed.
    verifyThread_->start();
}

// The file is written first and the memory updated second, so when writing fails configuration_
// still holds the old values.
void ZubGUI::clickSave() {
    logger_.log("\n<--------- Saving configuration --------->");
    try {
        saveConfFile();
        saveConfInMem();
    } catch (const std::exception& failure) {
        logger_.log(std::string("    The settings were not saved: ") + failure.what(), LogLevel::Error);
    }
}

// The counterpart of handleComponentsState(true) in clickProceed(). Every way out of a run has to
// come through here, whether it was refused, failed to start or ended, or the controls stay
// disabled.
void ZubGUI::returnToIdle() {
    console_->hideProgress();
    handleComponentsState(false);
}

void ZubGUI::clickProceed() {
    logger_.log("\n<--------- Saving " + setKey + " configuration --------->");
    banner_->hide();
    handleComponentsState(true);
    // The settings file is Save's; what this run uses is kept for the next start apart from it.
    rememberLastUsed();
    logger_.log("\n<--------- Starting " + setKey + " Process --------->");
    // The check can refuse the run before anything is started. Its reason goes to the console in
    // any case, and to a box as well when it brings a title for one.
    const ProceedCheck check = checkProceed(currentSettings());
    if (check.refusal) {
        logger_.log(*check.refusal, check.level);
        if (!check.boxTitle.empty()) showWarning(qs(check.boxTitle), qs(*check.refusal));
        returnToIdle();
        return;
    }
    // The run's whole log also goes to a file of its own, which its result line names.
    logger_.startRunLog(folders.logs);
    // Both building the request and starting the runner may throw. No ended signal is awaited
    // then, so the run log is closed and the controls are given back here instead of in
    // runEnded().
    try {
        runner_->start(makeRequest(check.collection, selection_->selectedGamesValues()), freeSpace);
    } catch (const std::exception& failure) {
        logger_.log(std::string("The conversion cannot start: ") + failure.what(), LogLevel::Error);
        logger_.stopRunLog();
        returnToIdle();
    }
}

// A progress signal that arrives when the run is already over is dropped; otherwise it could bring
// back the bar that returnToIdle() has hidden.
void ZubGUI::showProgress(const RunProgress& progress) {
    if (running()) console_->showProgress(progress);
}

// Only asks for the stop; the window stays in its running state until runEnded() is called.
// Disabling the button prevents a second request, and the next run enables it again.
void ZubGUI::clickStop() {
    if (!running()) return;
    runner_->requestStop();
    stopButton_->setEnabled(false);
    logger_.log("Stopping: the game being converted is given up and its files removed; the games before it stay "
                "converted",
                LogLevel::Warning);
}

void ZubGUI::runEnded(const RunResult& result) {
    // Taken before the log is stopped, because the banner names this file afterwards.
    const std::optional<fs::path> runLog = logger_.runLog();
    logger_.stopRunLog();
    banner_->showRun(result, pathOf(outputPath_->text()), runLog);
    // However the run ended, the games that failed or were not reached stay to be converted.
    selection_->removeGames(gamesDone(result));
    if (result.outcome == RunResult::Outcome::Aborted)
        logger_.log("The conversion ended early; the window is ready for another run", LogLevel::Warning);
    returnToIdle();
    // Carries out the close that eventFilter() put off. The runner must no longer count as running
    // at this point, or the filter would ignore this close too.
    if (closeWhenFinished_) window_->close();
}

// While a run is in progress the window never closes directly. Once the user has agreed,
// closeWhenFinished_ is set, further attempts are ignored without asking again, and runEnded()
// does the closing. After a No the run goes on, and the next attempt asks anew.
bool ZubGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Close && running()) {
        if (!closeWhenFinished_ && confirmStop()) {
            closeWhenFinished_ = true;
            runner_->requestStop();
            logger_.log("Stopping after the current game; the window closes once its files are written",
                        LogLevel::Warning);
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zub::ui
