#include "zubgui.h"

#include "collections/download.h"
#include "converters/converterfactory.h"
#include "shell/fileops.h"
#include "shell/platform.h"
#include "shell/textfile.h"
#include "wckToolTips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zub::ui {

const std::vector<std::string> actionButtons = {"verifyButton", "saveButton", "proceedButton"};
const std::vector<std::string> pathControls = {"collectionEntry", "outputEntry", "selectCollectionDirButton",
                                               "selectOutputDirButton"};
const std::vector<std::string> converterOptions = {"preExtractGamesCheckButton", "dosboxPureZipGamesCheckButton",
                                                   "downloadOnDemandCheckButton", "longGameFolderCheckButton"};
const std::vector<std::string> dosboxBasicOptions = {"vsyncCfgCheckButton", "debugModeCheckButton", "mapperComboBox",
                                                     "mapSticksCheckButton", "useKeyb2JoypadCheckButton"};
const std::vector<std::string> dosboxExpertOptions = {"mountPrefixEntry", "fullResolutionCfgEntry", "rendererCfgEntry",
                                                      "outputCfgEntry"};
const std::vector<std::string> selectionAndGeneralControls = {
    "zubGamesListbox",        "selectedGamesListbox",   "selectGameButton",      "deselectGameButton",
    "selectAllGamesButton",   "unselectAllGamesButton", "loadCustomButton",      "saveCustomButton",
    "selectionPathEntry",     "selectSelectionPathButton", "filterEntry",        "expertModeCheckButton",
    "conversionTypeComboBox", "useGenreSubFolderCheckButton"};

const std::vector<std::string> settingsKeys = {
    "collectionDir", "outputDir",     "collectionVersion", "conversionType",    "genreSubFolders",
    "downloadOnDemand", "longGameFolder", "dosboxPureZip", "preExtractGames",   "debugMode",
    "vsyncCfg",      "mapper",        "mapSticks",         "useKeyb2Joypad",    "expertMode",
    "mountPrefix",   "fullresolutionCfg", "rendererCfg",   "outputCfg",         "selectionPath",
    "gameMirrorUrl"};
const std::vector<std::string> checkBoxKeys = {"genreSubFolders", "downloadOnDemand", "longGameFolder",
                                               "dosboxPureZip",   "preExtractGames",  "debugMode",
                                               "vsyncCfg",        "mapSticks",        "useKeyb2Joypad",
                                               "expertMode"};
const std::vector<std::string> uiStringIds = {
    "collectionDir",     "selectCollectionDir", "outputDir",        "selectOutputDir",      "collectionVersion",
    "conversionType",    "genreSubFolders",     "converterSettings", "downloadOnDemand",    "longGameFolder",
    "dosboxPureZip",     "preExtractGames",     "dosboxBasicSettings", "debugMode",          "vsyncCfg",
    "mapper",            "mapSticks",           "useKeyb2Joypad",   "dosboxExpertSettings", "expertMode",
    "mountPrefix",       "fullresolutionCfg",   "rendererCfg",      "outputCfg",            "filter",
    "selectionPath",     "selectSelectionPath", "leftList",         "selectall",            "right",
    "left",              "rightList",           "unselectall",      "loadCustom",           "saveCustom",
    "verify",            "save",                "proceed",          "gameMirrorUrl"};
const std::vector<std::string> neverWrittenIds = {
    "verify",   "save",      "proceed",     "confirm",    "left",       "right",
    "leftList", "rightList", "filter",      "selectall",  "unselectall", "loadCustom",
    "saveCustom", "selectOutputDir", "selectCollectionDir", "selectSelectionPath"};

namespace {

constexpr const char* expertWarning =
    "Only use Expert Mode if you know what you are doing!\nCheck the github wiki for more information";

#ifdef _WIN32
constexpr const char* lineSeparator = "\r\n";
#else
constexpr const char* lineSeparator = "\n";
#endif

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

QString qs(const std::string& text) { return QString::fromStdString(text); }
std::string str(const QString& text) { return text.toStdString(); }

// Paths travel through the window as UTF-8 text.
fs::path pathOf(const std::string& text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}
std::string textOf(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

QByteArray builtInFile(const QString& name) {
    QFile file(":/zub-defaults/" + name);
    if (!file.open(QIODevice::ReadOnly))
        throw std::logic_error("the program lacks its built-in copy of " + name.toStdString());
    return file.readAll();
}

std::string localTimeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%d-%m-%Y-%H-%M-%S", &local);
    return text;
}

void writeAll(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": " + std::strerror(errno));
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": the write failed");
}

bool isProgressLine(const QString& line) { return line.startsWith("    [") && line.endsWith("]"); }

} // namespace

Settings shippedSettings() { return parseConf(builtInFile("conf/conf-zub.conf").toStdString()); }

GUIStrings shippedUIStrings() { return parseUIStrings(builtInFile("gui/gui-en-zub.csv").toStdString()); }

std::map<std::string, bool> componentStates(const std::string& collectionVersion, const std::string& conversionType,
                                            bool expertMode, bool busy) {
    std::map<std::string, bool> states;
    auto set = [&states](const std::vector<std::string>& group, bool enabled) {
        for (const std::string& name : group) states[name] = enabled;
    };
    for (const auto* group : {&actionButtons, &pathControls, &converterOptions, &dosboxBasicOptions,
                              &dosboxExpertOptions, &selectionAndGeneralControls})
        set(*group, false);
    if (busy) return states;
    set(pathControls, true);
    if (collectionVersion == "None") return states;
    set(actionButtons, true);
    set(selectionAndGeneralControls, true);
    if (collectionVersion != ZUBDOS && collectionVersion != ZUBWIN3X) {
        states["expertModeCheckButton"] = false;
        return states;
    }
    const bool isMister = conversionType == mister;
    const bool pureZipTarget = conversionType == batocera || conversionType == retrobat || conversionType == recalbox;
    states["expertModeCheckButton"] = !isMister;
    states["downloadOnDemandCheckButton"] = true;
    states["longGameFolderCheckButton"] = pureZipTarget;
    states["dosboxPureZipGamesCheckButton"] = pureZipTarget;
    states["preExtractGamesCheckButton"] = isMister;
    set(dosboxBasicOptions, !isMister);
    set(dosboxExpertOptions, !isMister && expertMode);
    return states;
}

// ---- Construction ----------------------------------------------------------------------------

struct ZubGUI::Run {
    struct Shared {
        std::atomic<bool> stop{false};
    };
    unsigned id = 0;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread thread;
};

ZubGUI::ZubGUI(fs::path scriptDir_, Logger& logger_, std::string title)
    : scriptDir(std::move(scriptDir_)), logger(logger_), title_(std::move(title)) {
    showWarning = [this](const QString& boxTitle, const QString& text) {
        QMessageBox::warning(window, boxTitle, text, QMessageBox::Ok);
    };
    confirmStop = [this] {
        return QMessageBox::question(window, "Stop the conversion ?",
                                     "A conversion is running. Stop it after the current game and close the window ?",
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
    askPath = [this](bool openDir, const QString& dialogTitle, const QString& startDir, const QString& filter) {
        if (openDir) return QFileDialog::getExistingDirectory(window, dialogTitle, startDir);
        QFileDialog dialog(window, dialogTitle, startDir, filter);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                         : QString();
    };

    readSettings();
    readUIStrings();
    conversionTypeValues = conversionTypes;
    gameMirrorUrl = configuration.at("gameMirrorUrl");

    window = new QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint);
    window->setObjectName("zubMainWindow");
    window->installEventFilter(this);
    window->move(5, 5);
    const fs::path icon = scriptDir / guiDir / "zubdosicon.png";
    if (fs::exists(icon)) window->setWindowIcon(QIcon(qs(textOf(icon))));
    setFontSize(DEFAULT_FONT_SIZE);
    window->setWindowTitle(qs(title_));
}

ZubGUI::~ZubGUI() {
    if (run_) {
        // Stops after the current game's files are closed.
        run_->shared->stop = true;
        if (run_->thread.joinable()) run_->thread.join();
    }
    if (consoleTimer) consoleTimer->stop();
    delete window;
}

void ZubGUI::readSettings() {
    const fs::path file = scriptDir / confDir / getConfFilename(setKey);
    const Settings shipped = shippedSettings();
    try {
        configuration = loadConf(file);
    } catch (const std::exception& failure) {
        logger.log(std::string(failure.what()) + "; the shipped settings are used", Logger::WARNING);
        configuration = shipped;
        return;
    }
    for (const std::string& key : settingsKeys) {
        const auto found = configuration.find(key);
        const std::string& fallback = shipped.at(key);
        if (found == configuration.end()) {
            logger.log("The settings file " + file.string() + " has no usable line for \"" + key +
                           "\"; the shipped value \"" + fallback + "\" is used",
                       Logger::WARNING);
            configuration[key] = fallback;
        } else if (contains(checkBoxKeys, key) && found->second != "1" && found->second != "0") {
            logger.log("The setting \"" + key + "\" of " + file.string() + " is \"" + found->second +
                           "\", which is neither 1 nor 0; the shipped value \"" + fallback + "\" is used",
                       Logger::WARNING);
            found->second = fallback;
        } else if (key == "conversionType" && !contains(conversionTypes, found->second)) {
            logger.log("The setting \"conversionType\" of " + file.string() + " is \"" + found->second +
                           "\", which is no conversion type; the shipped value \"" + fallback + "\" is used",
                       Logger::WARNING);
            found->second = fallback;
        }
    }
}

void ZubGUI::readUIStrings() {
    const std::string name = getGuiStringsFilename(setKey);
    const GUIStrings shipped = shippedUIStrings();
    try {
        guiStrings = loadUIStrings(scriptDir, name);
    } catch (const std::exception& failure) {
        logger.log(std::string(failure.what()) + "; the shipped texts are used", Logger::WARNING);
        guiStrings = shipped;
        return;
    }
    int nextOrder = 0;
    for (const auto& [id, row] : guiStrings) nextOrder = std::max(nextOrder, row.order + 1);
    for (const std::string& id : uiStringIds) {
        if (guiStrings.contains(id)) continue;
        logger.log("The UI strings file " + textOf(scriptDir / guiDir / name) + " has no row \"" + id +
                       "\"; the shipped texts are used",
                   Logger::WARNING);
        GUIString row = shipped.at(id);
        row.order = nextOrder++;
        guiStrings[id] = row;
    }
}

void ZubGUI::setFontSize(std::optional<int> value) {
    QFont font = QApplication::font();
    font.setPointSize(value.value_or(startFontSize));
    QApplication::setFont(font);
    if (logTest) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSize(value.value_or(startFontSize));
        logTest->setFont(fixed);
    }
}

// ---- Building blocks ---------------------------------------------------------------------------

QString ZubGUI::label(const std::string& id) const { return qs(guiStrings.at(id).label); }

QString ZubGUI::help(const std::string& id) const { return qs(guiStrings.at(id).help); }

void ZubGUI::remember(const std::string& name, QWidget* control) {
    control->setObjectName(qs(name));
    components_[name] = control;
}

QWidget* ZubGUI::component(const std::string& name) const {
    const auto found = components_.find(name);
    return found == components_.end() ? nullptr : found->second;
}

QLabel* ZubGUI::makeLabel(const std::string& id, QWidget* parent) {
    auto* text = new QLabel(label(id), parent);
    registerToolTip(text, help(id));
    return text;
}

QCheckBox* ZubGUI::makeCheckBox(const std::string& id, QWidget* parent) {
    auto* box = new QCheckBox(label(id), parent);
    box->setChecked(configuration.at(id) == "1");
    registerToolTip(box, help(id));
    checkVars_[id] = box;
    return box;
}

QPushButton* ZubGUI::makeButton(const std::string& id, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    registerToolTip(button, help(id));
    return button;
}

QWidget* ZubGUI::makeHeading(const std::string& id, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 0);
    auto rule = [line] {
        auto* frame = new QFrame(line);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    };
    QLabel* text = makeLabel(id, line);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    layout->addWidget(rule(), 2);
    layout->addWidget(text, 1);
    layout->addWidget(rule(), 100);
    return line;
}

std::optional<std::string> ZubGUI::guiVar(const std::string& id) const {
    if (const auto box = checkVars_.find(id); box != checkVars_.end())
        return std::string(box->second->isChecked() ? "1" : "0");
    if (const auto field = textVars_.find(id); field != textVars_.end()) return str(field->second->text());
    if (id == "conversionType" && conversionTypeComboBox) return str(conversionTypeComboBox->currentText());
    if (id == "mapper" && mapperComboBox) return str(mapperComboBox->currentText());
    if (id == "collectionVersion") return collectionVersion;
    if (id == "collectionVersionLabel") return collectionVersionLabelText;
    if (id == "gameMirrorUrl") return gameMirrorUrl;
    return std::nullopt;
}

void ZubGUI::setGuiVar(const std::string& id, const std::string& value) {
    if (const auto box = checkVars_.find(id); box != checkVars_.end()) {
        box->second->setChecked(value == "1");
    } else if (const auto field = textVars_.find(id); field != textVars_.end()) {
        field->second->setText(qs(value));
    } else if (id == "conversionType" && conversionTypeComboBox) {
        conversionTypeComboBox->setCurrentText(qs(value));
    } else if (id == "mapper" && mapperComboBox) {
        if (mapperComboBox->findText(qs(value)) >= 0) mapperComboBox->setCurrentText(qs(value));
    } else if (id == "gameMirrorUrl") {
        gameMirrorUrl = value;
    } else {
        throw std::invalid_argument("the window holds no value \"" + id + "\"");
    }
}

// ---- Drawing -----------------------------------------------------------------------------------

int ZubGUI::draw() {
    build();
    window->show();
    return QApplication::exec();
}

void ZubGUI::build() {
    if (built_) return;
    built_ = true;
    auto* outer = new QVBoxLayout(window);
    outer->setContentsMargins(10, 5, 10, 5);
    outer->setSizeConstraint(QLayout::SetFixedSize); // the window is not resizable
    drawMainframe(outer);
    drawConsole(outer);
}

void ZubGUI::drawMainframe(QVBoxLayout* outer) {
    auto* mainFrame = new QWidget(window);
    auto* layout = new QVBoxLayout(mainFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    outer->addWidget(mainFrame);
    drawPathsFrame(layout);
    drawConfigurationFrame(layout);
    drawSelectionFrame(layout);
    drawButtonsFrame(layout);
}

void ZubGUI::drawPathsFrame(QVBoxLayout* parent) {
    auto* frame = new QGroupBox("Your Paths", window);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 5, 10, 5);
    grid->setColumnStretch(1, 1);
    parent->addWidget(frame);

    grid->addWidget(makeLabel("collectionDir", frame), 0, 0);
    collectionEntry = new QLineEdit(qs(configuration.at("collectionDir")), frame);
    remember("collectionEntry", collectionEntry);
    textVars_["collectionDir"] = collectionEntry;
    grid->addWidget(collectionEntry, 0, 1);
    selectCollectionDirButton = makeButton("selectCollectionDir", label("selectCollectionDir"), frame);
    remember("selectCollectionDirButton", selectCollectionDirButton);
    grid->addWidget(selectCollectionDirButton, 0, 2);
    // The index of the saved collection first; only then does a change of the folder start detection.
    loadIndexFromSettings();
    connect(collectionEntry, &QLineEdit::textChanged, this, [this] { handleCollectionFolder(); });
    connect(selectCollectionDirButton, &QPushButton::clicked, this,
            [this] { openFileExplorer(true, "collectionDir", ""); });

    grid->addWidget(makeLabel("outputDir", frame), 1, 0);
    outputEntry = new QLineEdit(qs(configuration.at("outputDir")), frame);
    remember("outputEntry", outputEntry);
    textVars_["outputDir"] = outputEntry;
    grid->addWidget(outputEntry, 1, 1);
    selectOutputDirButton = makeButton("selectOutputDir", label("selectOutputDir"), frame);
    remember("selectOutputDirButton", selectOutputDirButton);
    grid->addWidget(selectOutputDirButton, 1, 2);
    connect(selectOutputDirButton, &QPushButton::clicked, this, [this] { openFileExplorer(true, "outputDir", ""); });
}

void ZubGUI::loadIndexFromSettings() {
    const std::string saved = configuration.at("collectionVersion");
    bool known = false;
    for (const auto& [id, dirs] : zubCollectionsDirs) known = known || id == saved;
    if (!known) return;
    try {
        fullnameToGameDir = zub::fullnameToGameDir(pathOf(configuration.at("collectionDir")), scriptDir, saved, logger);
    } catch (const std::exception& failure) {
        logger.log("The game index of the saved collection could not be loaded: " + std::string(failure.what()),
                   Logger::WARNING);
        fullnameToGameDir.clear();
    }
}

void ZubGUI::drawConfigurationFrame(QVBoxLayout* parent) {
    auto* frame = new QGroupBox("Configuration", window);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(3);
    parent->addWidget(frame);
    drawGenericConfigurationFrame(layout);
    drawBasicConfigurationFrame(layout);
    drawExpertConfigurationFrame(layout);
    checkExpertMode();
    loading = false;
}

void ZubGUI::drawGenericConfigurationFrame(QVBoxLayout* parent) {
    QWidget* frame = parent->parentWidget();
    auto* versionFrame = new QHBoxLayout();
    parent->addLayout(versionFrame);
    collectionVersionLabel = new QLabel(frame);
    registerToolTip(collectionVersionLabel, help("collectionVersion"));
    setCollectionVersion(configuration.at("collectionVersion"));
    versionFrame->addWidget(collectionVersionLabel);
    versionFrame->addStretch(1);
    conversionTypeLabel = makeLabel("conversionType", frame);
    versionFrame->addWidget(conversionTypeLabel);
    conversionTypeComboBox = new QComboBox(frame);
    remember("conversionTypeComboBox", conversionTypeComboBox);
    conversionTypeComboBox->setEditable(false);
    for (const std::string& type : conversionTypeValues) conversionTypeComboBox->addItem(qs(type));
    conversionTypeComboBox->setCurrentText(qs(configuration.at("conversionType")));
    connect(conversionTypeComboBox, &QComboBox::currentIndexChanged, this, [this] { changeConversionType(); });
    versionFrame->addWidget(conversionTypeComboBox);
    versionFrame->addSpacing(10);
    useGenreSubFolderCheckButton = makeCheckBox("genreSubFolders", frame);
    remember("useGenreSubFolderCheckButton", useGenreSubFolderCheckButton);
    versionFrame->addWidget(useGenreSubFolderCheckButton);

    parent->addWidget(makeHeading("converterSettings", frame));
    auto* converterSettingsFrame = new QHBoxLayout();
    parent->addLayout(converterSettingsFrame);
    downloadOnDemandCheckButton = makeCheckBox("downloadOnDemand", frame);
    remember("downloadOnDemandCheckButton", downloadOnDemandCheckButton);
    longGameFolderCheckButton = makeCheckBox("longGameFolder", frame);
    remember("longGameFolderCheckButton", longGameFolderCheckButton);
    dosboxPureZipGamesCheckButton = makeCheckBox("dosboxPureZip", frame);
    remember("dosboxPureZipGamesCheckButton", dosboxPureZipGamesCheckButton);
    preExtractGamesCheckButton = makeCheckBox("preExtractGames", frame);
    remember("preExtractGamesCheckButton", preExtractGamesCheckButton);
    for (QCheckBox* box : {downloadOnDemandCheckButton, longGameFolderCheckButton, dosboxPureZipGamesCheckButton,
                           preExtractGamesCheckButton}) {
        converterSettingsFrame->addWidget(box);
        converterSettingsFrame->addSpacing(12);
    }
    converterSettingsFrame->addStretch(1);
}

void ZubGUI::drawBasicConfigurationFrame(QVBoxLayout* parent) {
    QWidget* frame = parent->parentWidget();
    parent->addWidget(makeHeading("dosboxBasicSettings", frame));
    auto* basicConversionFrame = new QHBoxLayout();
    parent->addLayout(basicConversionFrame);
    debugModeCheckButton = makeCheckBox("debugMode", frame);
    remember("debugModeCheckButton", debugModeCheckButton);
    vsyncCfgCheckButton = makeCheckBox("vsyncCfg", frame);
    remember("vsyncCfgCheckButton", vsyncCfgCheckButton);
    basicConversionFrame->addWidget(debugModeCheckButton);
    basicConversionFrame->addSpacing(12);
    basicConversionFrame->addWidget(vsyncCfgCheckButton);
    basicConversionFrame->addStretch(1);
    mapperLabel = makeLabel("mapper", frame);
    basicConversionFrame->addWidget(mapperLabel);
    mapperComboBox = new QComboBox(frame);
    remember("mapperComboBox", mapperComboBox);
    mapperComboBox->setEditable(false);
    mapperValues = getMapperValues(str(conversionTypeComboBox->currentText()));
    for (const std::string& value : mapperValues) mapperComboBox->addItem(qs(value));
    const std::string savedMapper = configuration.at("mapper");
    mapperComboBox->setCurrentText(qs(contains(mapperValues, savedMapper) ? savedMapper : "None"));
    mapperComboBox->setMinimumContentsLength(10);
    basicConversionFrame->addWidget(mapperComboBox);
    basicConversionFrame->addSpacing(12);
    mapSticksCheckButton = makeCheckBox("mapSticks", frame);
    remember("mapSticksCheckButton", mapSticksCheckButton);
    useKeyb2JoypadCheckButton = makeCheckBox("useKeyb2Joypad", frame);
    remember("useKeyb2JoypadCheckButton", useKeyb2JoypadCheckButton);
    basicConversionFrame->addWidget(mapSticksCheckButton);
    basicConversionFrame->addSpacing(12);
    basicConversionFrame->addWidget(useKeyb2JoypadCheckButton);
}

void ZubGUI::drawExpertConfigurationFrame(QVBoxLayout* parent) {
    QWidget* frame = parent->parentWidget();
    parent->addWidget(makeHeading("dosboxExpertSettings", frame));
    const int charWidth = QFontMetrics(QApplication::font()).horizontalAdvance('0');
    auto field = [&](const std::string& id, const char* member, int characters) {
        auto* entry = new QLineEdit(qs(configuration.at(id)), frame);
        remember(member, entry);
        textVars_[id] = entry;
        entry->setFixedWidth(charWidth * characters + 12);
        return entry;
    };
    auto* expertConversionFirstLineFrame = new QHBoxLayout();
    parent->addLayout(expertConversionFirstLineFrame);
    expertModeCheckButton = makeCheckBox("expertMode", frame);
    remember("expertModeCheckButton", expertModeCheckButton);
    connect(expertModeCheckButton, &QCheckBox::clicked, this, [this] { checkExpertMode(); });
    expertConversionFirstLineFrame->addWidget(expertModeCheckButton);
    expertConversionFirstLineFrame->addSpacing(20);
    expertConversionFirstLineFrame->addWidget(makeLabel("mountPrefix", frame));
    mountPrefixEntry = field("mountPrefix", "mountPrefixEntry", 51);
    expertConversionFirstLineFrame->addWidget(mountPrefixEntry);
    expertConversionFirstLineFrame->addStretch(1);

    auto* expertConversionSecondLineFrame = new QHBoxLayout();
    parent->addLayout(expertConversionSecondLineFrame);
    expertConversionSecondLineFrame->addWidget(makeLabel("fullresolutionCfg", frame));
    fullResolutionCfgEntry = field("fullresolutionCfg", "fullResolutionCfgEntry", 11);
    expertConversionSecondLineFrame->addWidget(fullResolutionCfgEntry);
    expertConversionSecondLineFrame->addSpacing(20);
    expertConversionSecondLineFrame->addWidget(makeLabel("rendererCfg", frame));
    rendererCfgEntry = field("rendererCfg", "rendererCfgEntry", 11);
    expertConversionSecondLineFrame->addWidget(rendererCfgEntry);
    expertConversionSecondLineFrame->addSpacing(20);
    expertConversionSecondLineFrame->addWidget(makeLabel("outputCfg", frame));
    outputCfgEntry = field("outputCfg", "outputCfgEntry", 11);
    expertConversionSecondLineFrame->addWidget(outputCfgEntry);
    expertConversionSecondLineFrame->addStretch(1);
}

void ZubGUI::drawSelectionFrame(QVBoxLayout* parent) {
    auto* frame = new QGroupBox(window);
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(10, 5, 10, 5);
    parent->addWidget(frame);
    const QFontMetrics metrics(QApplication::font());
    const int charWidth = metrics.horizontalAdvance('0');

    filterEntry = new QLineEdit(frame);
    remember("filterEntry", filterEntry);
    textVars_["filter"] = filterEntry;
    registerToolTip(filterEntry, help("filter"));
    connect(filterEntry, &QLineEdit::textChanged, this, [this] { filterGamesList(); });
    grid->addWidget(filterEntry, 0, 0);

    auto* selectionLine = new QHBoxLayout();
    QLabel* selectionLabel = makeLabel("selectionPath", frame);
    selectionLine->addWidget(selectionLabel);
    selectionPathEntry = new QLineEdit(qs(configuration.at("selectionPath")), frame);
    remember("selectionPathEntry", selectionPathEntry);
    textVars_["selectionPath"] = selectionPathEntry;
    selectionPathEntry->setFixedWidth(charWidth * 44 + 12);
    registerToolTip(selectionPathEntry, help("selectionPath"));
    selectionLine->addWidget(selectionPathEntry, 1);
    selectSelectionPathButton = makeButton("selectSelectionPath", label("selectSelectionPath"), frame);
    remember("selectSelectionPathButton", selectSelectionPathButton);
    connect(selectSelectionPathButton, &QPushButton::clicked, this,
            [this] { openFileExplorer(false, "selectionPath", "*"); });
    selectionLine->addWidget(selectSelectionPathButton);
    grid->addLayout(selectionLine, 0, 2);

    auto* leftHeading = new QHBoxLayout();
    leftListLabel = new QLabel(frame);
    registerToolTip(leftListLabel, help("leftList"));
    leftHeading->addWidget(leftListLabel);
    leftHeading->addSpacing(10);
    selectAllGamesButton = makeButton("selectall", label("selectall"), frame);
    remember("selectAllGamesButton", selectAllGamesButton);
    connect(selectAllGamesButton, &QPushButton::clicked, this, [this] { selectAll(); });
    leftHeading->addWidget(selectAllGamesButton);
    leftHeading->addStretch(1);
    grid->addLayout(leftHeading, 1, 0);

    auto* rightHeading = new QHBoxLayout();
    rightListLabel = new QLabel(label("rightList") + " (0)", frame);
    registerToolTip(rightListLabel, help("rightList"));
    rightHeading->addWidget(rightListLabel);
    rightHeading->addStretch(1);
    loadCustomButton = makeButton("loadCustom", label("loadCustom"), frame);
    remember("loadCustomButton", loadCustomButton);
    saveCustomButton = makeButton("saveCustom", label("saveCustom"), frame);
    remember("saveCustomButton", saveCustomButton);
    connect(loadCustomButton, &QPushButton::clicked, this, [this] { loadCustom(); });
    connect(saveCustomButton, &QPushButton::clicked, this, [this] { saveCustom(); });
    rightHeading->addWidget(loadCustomButton);
    rightHeading->addWidget(saveCustomButton);
    rightHeading->addSpacing(20);
    unselectAllGamesButton = makeButton("unselectall", label("unselectall"), frame);
    remember("unselectAllGamesButton", unselectAllGamesButton);
    connect(unselectAllGamesButton, &QPushButton::clicked, this, [this] { unselectAll(); });
    rightHeading->addWidget(unselectAllGamesButton);
    grid->addLayout(rightHeading, 1, 2);

    auto makeList = [&](const char* member) {
        auto* list = new QListWidget(frame);
        remember(member, list);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        list->setFixedWidth(charWidth * 70);
        list->setFixedHeight(metrics.lineSpacing() * 12 + 8);
        return list;
    };
    zubGamesListbox = makeList("zubGamesListbox");
    selectedGamesListbox = makeList("selectedGamesListbox");
    grid->addWidget(zubGamesListbox, 2, 0);
    grid->addWidget(selectedGamesListbox, 2, 2);

    auto* middle = new QVBoxLayout();
    middle->addStretch(1);
    selectGameButton = makeButton("right", "->", frame);
    remember("selectGameButton", selectGameButton);
    deselectGameButton = makeButton("left", "<-", frame);
    remember("deselectGameButton", deselectGameButton);
    for (QPushButton* button : {selectGameButton, deselectGameButton}) {
        button->setFixedWidth(charWidth * 5 + 12);
        middle->addWidget(button);
    }
    middle->insertSpacing(2, 10);
    middle->addStretch(1);
    connect(selectGameButton, &QPushButton::clicked, this, [this] { clickRight(); });
    connect(deselectGameButton, &QPushButton::clicked, this, [this] { clickLeft(); });
    grid->addLayout(middle, 2, 1);

    std::vector<std::string> names;
    for (const auto& [longName, shortName] : fullnameToGameDir) names.push_back(longName);
    showLeftList(std::move(names));
    handleCollectionFolder();
}

void ZubGUI::drawButtonsFrame(QVBoxLayout* parent) {
    auto* frame = new QWidget(window);
    auto* layout = new QHBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(6);
    parent->addWidget(frame);
    layout->addStretch(1);
    verifyButton = makeButton("verify", label("verify"), frame);
    remember("verifyButton", verifyButton);
    saveButton = makeButton("save", label("save"), frame);
    remember("saveButton", saveButton);
    proceedButton = makeButton("proceed", label("proceed"), frame);
    remember("proceedButton", proceedButton);
    for (QPushButton* button : {verifyButton, saveButton, proceedButton}) {
        button->setMinimumWidth(110);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    connect(verifyButton, &QPushButton::clicked, this, [this] { clickVerify(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { clickSave(); });
    connect(proceedButton, &QPushButton::clicked, this, [this] { clickProceed(); });
}

void ZubGUI::drawConsole(QVBoxLayout* outer) {
    auto* frame = new QWidget(window);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(3);
    outer->addWidget(frame);
    logTest = new QPlainTextEdit(frame);
    logTest->setObjectName("logTest");
    logTest->setReadOnly(true);
    logTest->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    logTest->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    logTest->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    logTest->setStyleSheet("QPlainTextEdit { background: black; color: yellow; }");
    setFontSize(startFontSize);
    logTest->setFixedHeight(QFontMetrics(logTest->font()).lineSpacing() * 22 + 2 * logTest->frameWidth() + 8);
    layout->addWidget(logTest);
    progressBar = new QProgressBar(frame);
    progressBar->setObjectName("progressBar");
    progressBar->setFormat("game %v of %m");
    progressBar->setTextVisible(true);
    progressBar->hide();
    layout->addWidget(progressBar);
    consoleTimer = new QTimer(this);
    consoleTimer->setInterval(pollIntervalMs);
    connect(consoleTimer, &QTimer::timeout, this, [this] { updateConsoleFromQueue(); });
    consoleTimer->start();
}

// ---- Paths, settings and dialogs ---------------------------------------------------------------

void ZubGUI::setCollectionVersion(const std::string& value) {
    collectionVersion = value;
    collectionVersionLabelText = str(label("collectionVersion")) + ": " + value;
    if (collectionVersionLabel) collectionVersionLabel->setText(qs(collectionVersionLabelText));
}

void ZubGUI::changeConversionType() { handleComponentsState(false); }

void ZubGUI::checkExpertMode() {
    handleComponentsState(false);
    if (guiVar("expertMode") != "1") return;
    logger.log(std::string("\n") + expertWarning, Logger::ERROR);
    if (!loading) showWarning("Are you sure ?", expertWarning);
}

void ZubGUI::openFileExplorer(bool openDir, const std::string& var, const std::string& fileType) {
    const QString dialogTitle = "Select your " + label(var);
    const std::string current = guiVar(var).value_or("");
    QString result;
    if (openDir) {
        result = askPath(true, dialogTitle, qs(current), QString());
    } else {
        const fs::path folder = pathOf(current).parent_path();
        std::error_code ec;
        const fs::path start = !folder.empty() && fs::exists(folder, ec) ? folder : scriptDir;
        result = askPath(false, dialogTitle, qs(textOf(start)), QString("Selection Files (*.%1)").arg(qs(fileType)));
    }
    if (result.isEmpty()) return;
#ifdef _WIN32
    result.replace('/', '\\');
#endif
    updateConsoleFromQueue();
    setGuiVar(var, str(result));
    if (!openDir && var == "selectionPath") {
        std::error_code ec;
        if (fs::exists(pathOf(str(result)), ec))
            loadCustom();
        else
            logger.log("New selection file \"" + str(result) + "\": the selection's Save writes it");
    }
}

void ZubGUI::saveConfFile() {
    const fs::path folder = scriptDir / confDir;
    const fs::path file = folder / getConfFilename(setKey);
    const fs::path backup = folder / getConfBakFilename(setKey);
    fs::path partial = file;
    partial += ".partial";
    try {
        fs::create_directories(folder);
        if (fs::exists(backup)) fs::remove(backup);
        if (fs::exists(file)) copyKeepingTime(file, backup);
    } catch (const std::exception& failure) {
        throw std::runtime_error("cannot back up the settings file " + file.string() + " as " + backup.string() +
                                 ": " + failure.what());
    }
    std::string text;
    for (const GUIString& row : guiStringsInOrder(guiStrings)) {
        if (contains(neverWrittenIds, row.id)) continue;
        if (!row.help.empty()) {
            std::string comment = row.help;
            replaceAll(comment, "\n", std::string(lineSeparator) + "# ");
            text += "# " + comment + lineSeparator;
        }
        std::optional<std::string> value;
        if (row.id == "images") {
            value = guiVar(row.label + " #1");
            if (value) {
                if (const auto second = guiVar(row.label + " #2")) *value += "|" + *second;
            }
        } else {
            value = guiVar(row.id);
        }
        if (value) text += row.id + " = " + *value + lineSeparator;
    }
    try {
        writeAll(partial, text);
        fs::rename(partial, file);
    } catch (const std::exception& failure) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw std::runtime_error("cannot write the settings file " + file.string() + ": " + failure.what());
    }
    logger.log("    Configuration saved in " + getConfFilename(setKey) + " file");
}

void ZubGUI::saveConfInMem() {
    for (const GUIString& row : guiStringsInOrder(guiStrings)) {
        if (row.id != "filter" && contains(neverWrittenIds, row.id)) continue;
        std::optional<std::string> value;
        if (row.id == "images") {
            value = guiVar(row.label + " #1");
            if (value) {
                if (const auto second = guiVar(row.label + " #2")) *value += "|" + *second;
            }
        } else {
            value = guiVar(row.id);
        }
        if (value) configuration[row.id] = *value;
    }
    logger.log("    Configuration saved in memory");
}

// ---- Game selection ----------------------------------------------------------------------------

void ZubGUI::showLeftList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    zubGamesValues = std::move(names);
    zubGamesListbox->clearSelection();
    zubGamesListbox->clear();
    for (const std::string& name : zubGamesValues) zubGamesListbox->addItem(qs(name));
    leftListLabel->setText(label("leftList") + QString(" (%1)").arg(zubGamesValues.size()));
}

void ZubGUI::showRightList() {
    selectedGamesListbox->clear();
    for (const std::string& name : selectedGamesValues) selectedGamesListbox->addItem(qs(name));
    rightListLabel->setText(label("rightList") + QString(" (%1)").arg(selectedGamesValues.size()));
}

void ZubGUI::handleCollectionFolder() {
    const std::string folder = str(collectionEntry->text());
    const std::optional<std::string> found = folder.empty() ? std::nullopt : validCollectionPath(pathOf(folder));
    if (!found) {
        setCollectionVersion("None");
        logger.log("\n" + folder + " is not a directory, doesn't exist, or is not a valid Zub collection directory",
                   Logger::ERROR);
        logger.log("Did you install the collection with setup.bat beforehand ?", Logger::ERROR);
    } else {
        GameIndex index;
        try {
            index = zub::fullnameToGameDir(pathOf(folder), scriptDir, *found, logger);
        } catch (const std::exception& failure) {
            setCollectionVersion("None");
            logger.log("\nThe games of the collection in " + folder + " cannot be listed: " + failure.what(),
                       Logger::ERROR);
            handleComponentsState(false);
            return;
        }
        setCollectionVersion(*found);
        fullnameToGameDir = std::move(index);
        {
            const QSignalBlocker quiet(filterEntry);
            filterEntry->clear();
        }
        selectedGamesListbox->clearSelection();
        selectedGamesValues.clear();
        showRightList();
        std::vector<std::string> names;
        for (const auto& [longName, shortName] : fullnameToGameDir) names.push_back(longName);
        showLeftList(std::move(names));
        logger.log("\nBuild/Load image caches, this might take a while ...");
        try {
            cache = buildCache(scriptDir, pathOf(folder), *found, logger);
        } catch (const std::exception& failure) {
            logger.log("The picture caches of " + folder + " cannot be built, games get no pictures: " +
                           failure.what(),
                       Logger::ERROR);
            cache = ImageCaches{};
        }
    }
    handleComponentsState(false);
}

void ZubGUI::filterGamesList() {
    const std::string filter = toLowerText(str(filterEntry->text()));
    std::vector<std::string> names;
    for (const auto& [longName, shortName] : fullnameToGameDir)
        if (toLowerText(longName).find(filter) != std::string::npos) names.push_back(longName);
    showLeftList(std::move(names));
}

void ZubGUI::clickRight() {
    const std::set<std::string> before(selectedGamesValues.begin(), selectedGamesValues.end());
    for (int row = 0; row < zubGamesListbox->count(); ++row) {
        if (!zubGamesListbox->item(row)->isSelected()) continue;
        const std::string& name = zubGamesValues[static_cast<size_t>(row)];
        if (!before.contains(name) && !contains(selectedGamesValues, name)) selectedGamesValues.push_back(name);
    }
    std::sort(selectedGamesValues.begin(), selectedGamesValues.end());
    zubGamesListbox->clearSelection();
    showRightList();
}

void ZubGUI::selectAll() {
    zubGamesListbox->selectAll();
    clickRight();
}

void ZubGUI::clickLeft() {
    for (int row = selectedGamesListbox->count() - 1; row >= 0; --row)
        if (selectedGamesListbox->item(row)->isSelected())
            selectedGamesValues.erase(selectedGamesValues.begin() + row);
    selectedGamesListbox->clearSelection();
    showRightList();
}

void ZubGUI::unselectAll() {
    selectedGamesValues.clear();
    showRightList();
}

void ZubGUI::saveCustom() {
    const std::string path = str(selectionPathEntry->text());
    const fs::path file = pathOf(path);
    const fs::path folder = file.parent_path();
    std::error_code ec;
    if (folder.empty() || !fs::exists(folder, ec)) {
        logger.log("Parent dir \"" + textOf(folder) + "\" for Selection File \"" + path + "\" does not exist",
                   Logger::ERROR);
        return;
    }
    try {
        if (fs::exists(fs::symlink_status(file, ec))) {
            const fs::path backup = pathOf(path + "-" + localTimeStamp());
            if (fs::is_regular_file(file) && fs::is_regular_file(backup)) fs::remove(backup);
            fs::rename(file, backup);
        }
        std::string text;
        for (const std::string& name : selectedGamesValues) text += name + lineSeparator;
        writeAll(file, text);
    } catch (const std::exception& failure) {
        logger.log("Selection File \"" + path + "\" cannot be saved: " + failure.what(), Logger::ERROR);
        return;
    }
    logger.log("Saved selection File \"" + path + "\" with " + std::to_string(selectedGamesValues.size()) + " games");
}

void ZubGUI::loadCustom() {
    const std::string path = str(selectionPathEntry->text());
    const fs::path file = pathOf(path);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(file, ec)) {
        logger.log("Selection File \"" + path + "\" does not exist", Logger::ERROR);
        return;
    }
    filterEntry->clear();
    filterGamesList();
    std::optional<std::vector<std::string>> names;
    try {
        names = readSelectionFile(file, fullnameToGameDir, logger);
    } catch (const std::exception& failure) {
        logger.log("Selection File \"" + path + "\" cannot be read: " + failure.what(), Logger::ERROR);
        return;
    }
    if (!names) return;
    selectedGamesValues = std::move(*names);
    showRightList();
}

// ---- Actions and states ------------------------------------------------------------------------

void ZubGUI::setComponentState(QWidget* component, bool state) {
    if (component) component->setEnabled(state);
}

void ZubGUI::handleComponentsState(bool clickedProcess) {
    const std::string type = guiVar("conversionType").value_or(configuration.at("conversionType"));
    const bool expert = guiVar("expertMode").value_or(configuration.at("expertMode")) == "1";
    for (const auto& [name, enabled] : componentStates(collectionVersion, type, expert, clickedProcess))
        setComponentState(component(name), enabled);
    if (!clickedProcess && collectionVersion != "None") refreshMapperList();
}

void ZubGUI::refreshMapperList() {
    if (!mapperComboBox) return;
    const std::string type = guiVar("conversionType").value_or("");
    const std::string current = str(mapperComboBox->currentText());
    mapperValues = getMapperValues(type);
    const QSignalBlocker quiet(mapperComboBox);
    mapperComboBox->clear();
    for (const std::string& value : mapperValues) mapperComboBox->addItem(qs(value));
    mapperComboBox->setCurrentText(qs(contains(mapperValues, current) ? current : "None"));
}

void ZubGUI::clickVerify() {
    logger.log("\n<--------- Verify " + setKey + " Parameters --------->");
    bool allGood = true;
    for (const char* id : {"outputDir", "collectionDir"}) {
        const std::string value = guiVar(id).value_or("");
        std::error_code ec;
        if (value.empty() || !fs::exists(pathOf(value), ec)) {
            logger.log(std::string(id) + " folder does not exist");
            allGood = false;
        }
    }
    if (allGood) logger.log("All Good!");
}

void ZubGUI::clickSave() {
    logger.log("\n<--------- Saving configuration --------->");
    try {
        saveConfFile();
        saveConfInMem();
    } catch (const std::exception& failure) {
        logger.log(std::string("    The settings were not saved: ") + failure.what(), Logger::ERROR);
    }
}

ConversionRequest ZubGUI::makeRequest(const std::string& detectedCollection,
                                      std::vector<std::optional<std::string>> games) {
    auto ticked = [this](const char* id) { return guiVar(id) == "1"; };
    ConversionOptions options;
    options.conversionType = guiVar("conversionType").value_or("");
    options.longGameFolder = ticked("longGameFolder");
    options.genreSubFolders = ticked("genreSubFolders");
    options.debugMode = ticked("debugMode");
    options.expertMode = ticked("expertMode");
    options.keyb2joypad = ticked("useKeyb2Joypad");
    options.mapSticks = ticked("mapSticks");
    options.mountPrefix = guiVar("mountPrefix").value_or("");
    options.fullresolution = guiVar("fullresolutionCfg").value_or("");
    options.renderer = guiVar("rendererCfg").value_or("");
    options.output = guiVar("outputCfg").value_or("");
    options.vsync = ticked("vsyncCfg");
    options.preExtractGames = ticked("preExtractGames");
    options.dosboxPureZip = ticked("dosboxPureZip");
    options.downloadOnDemand = ticked("downloadOnDemand");
    options.mapper = guiVar("mapper").value_or("None");
    options.gameMirrorUrl = gameMirrorUrl;

    ConversionRequest request;
    request.games = std::move(games);
    request.cache = cache.value_or(ImageCaches{});
    request.scriptDir = scriptDir;
    request.collectionVersion = detectedCollection;
    request.collectionDir = pathOf(guiVar("collectionDir").value_or(""));
    request.outputDir = pathOf(guiVar("outputDir").value_or(""));
    request.conversionType = options.conversionType;
    request.useLongFolderNames = usesLongFolderNames(options);
    request.useGenreSubFolders = options.genreSubFolders;
    request.conversionConf = makeConversionConf(options);
    request.fullnameToGameDir = fullnameToGameDir;
    request.logger = &logger;
    return request;
}

void ZubGUI::returnToIdle() {
    progressBar->hide();
    handleComponentsState(false);
}

void ZubGUI::clickProceed() {
    logger.log("\n<--------- Saving " + setKey + " configuration --------->");
    if (run_) {
        // The previous run has called postProcess and is closing down.
        if (run_->thread.joinable()) run_->thread.join();
        run_.reset();
    }
    handleComponentsState(true);
    logger.log("\n<--------- Starting " + setKey + " Process --------->");
    std::vector<std::optional<std::string>> games = selectGames(selectedGamesValues, fullnameToGameDir, logger);
    const std::string folder = guiVar("collectionDir").value_or("");
    const std::optional<std::string> found = folder.empty() ? std::nullopt : validCollectionPath(pathOf(folder));
    if (!found) {
        logger.log(folder + " doesn't seem to be a valid collection folder");
        returnToIdle();
        return;
    }
    if (guiVar("downloadOnDemand") == "1") {
        if (const auto refusal = downloadOnDemandRefusal(*found)) {
            logger.log(*refusal, Logger::ERROR);
            showWarning("Download on demand", qs(*refusal));
            returnToIdle();
            return;
        }
    }
    const std::string output = guiVar("outputDir").value_or("");
    std::error_code ec;
    if (output.empty() || !fs::is_directory(pathOf(output), ec)) {
        logger.log("The output folder \"" + output + "\" does not exist: create it or choose another one",
                   Logger::ERROR);
        returnToIdle();
        return;
    }
    if (const auto problem = outputFolderProblem(pathOf(folder), pathOf(output))) {
        logger.log(*problem, Logger::ERROR);
        returnToIdle();
        return;
    }

    auto run = std::make_unique<Run>();
    run->id = ++runCounter_;
    ConversionRequest request = makeRequest(*found, std::move(games));
    // The space check reads the archives' directories, so it runs on the worker before the games.
    ConversionRequest spaceRequest = request;
    spaceRequest.cache = {};
    request.progress = [this, shared = run->shared](int counter, int total, const std::string&) {
        if (shared->stop) return false;
        QMetaObject::invokeMethod(this, [this, counter, total] { showProgress(counter, total); },
                                  Qt::QueuedConnection);
        return true;
    };
    std::unique_ptr<Converter> converter;
    try {
        converter = makeConverter(std::move(request));
    } catch (const std::exception& failure) {
        logger.log(std::string("The conversion cannot start: ") + failure.what(), Logger::ERROR);
        returnToIdle();
        return;
    }
    const unsigned id = run->id;
    run->thread = std::thread([this, id, converter = std::move(converter),
                               spaceRequest = std::move(spaceRequest)]() mutable {
        RunResult result;
        try {
            checkSpaceBeforeRun(spaceRequest, logger, freeSpace);
            result = converter->convertGames();
        } catch (const std::exception& e) {
            result.outcome = RunResult::Outcome::Aborted;
            result.abortReason = e.what();
        } catch (...) {
            result.outcome = RunResult::Outcome::Aborted;
            result.abortReason = "an unknown failure";
        }
        converter.reset();
        QMetaObject::invokeMethod(this, [this, id, result] { runEnded(id, result); }, Qt::QueuedConnection);
    });
    run_ = std::move(run);
}

void ZubGUI::showProgress(int counter, int total) {
    if (!run_) return;
    progressBar->setRange(0, total);
    progressBar->setValue(counter);
    progressBar->show();
}

void ZubGUI::postProcess() {
    unselectAll();
    progressBar->hide();
    handleComponentsState(false);
}

void ZubGUI::runEnded(unsigned runId, const RunResult& result) {
    const bool aborted = result.outcome == RunResult::Outcome::Aborted;
    if (aborted) logger.log("The conversion stopped: " + result.abortReason, Logger::ERROR);
    if (!run_ || run_->id != runId) return;
    if (run_->thread.joinable()) run_->thread.join();
    run_.reset();
    if (aborted) {
        logger.log("The conversion ended early; the window is ready for another run", Logger::WARNING);
        returnToIdle();
    } else {
        postProcess();
    }
    progressBar->hide();
    if (closeWhenFinished_) window->close();
}

bool ZubGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Close && running()) {
        if (!closeWhenFinished_ && confirmStop()) {
            closeWhenFinished_ = true;
            run_->shared->stop = true;
            logger.log("Stopping after the current game; the window closes once its files are written",
                       Logger::WARNING);
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Console -----------------------------------------------------------------------------------

void ZubGUI::updateConsoleFromQueue() {
    if (!logTest) return;
    while (std::optional<Logger::Entry> entry = logger.takeEntry()) writeToConsole(*entry);
}

void ZubGUI::writeToConsole(const Logger::Entry& msg) {
    QTextDocument* document = logTest->document();
    QTextCursor cursor(document);
    // Keep the last lines only; a message of several lines may have gone past the limit.
    while (document->blockCount() >= consoleLines) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (msg.replaceLine && isProgressLine(document->lastBlock().text())) {
        const QTextBlock last = document->lastBlock();
        cursor.setPosition(last.blockNumber() > 0 ? last.position() - 1 : 0);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.movePosition(QTextCursor::End);
    if (!document->isEmpty()) cursor.insertText("\n");
    QTextCharFormat format;
    if (msg.level == Logger::ERROR)
        format.setForeground(QColor("red"));
    else if (msg.level == Logger::WARNING)
        format.setForeground(QColor("orange"));
    else
        format.setForeground(QColor("yellow"));
    format.setBackground(QColor("black"));
    cursor.insertText(qs(msg.message), format);
    logTest->verticalScrollBar()->setValue(logTest->verticalScrollBar()->maximum());
}

} // namespace zub::ui
