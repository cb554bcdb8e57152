/*
 * Builds the settings group box and carries values between its controls and a WindowSettings. The
 * constructor stacks three sections from top to bottom and fills them from the initial settings;
 * the order counts, because the mapper list of the second section depends on the target box made
 * in the first. Label and tooltip texts are looked up by id in the shared strings. A change of
 * target or a click on expert mode leaves the frame as a signal. The frame does not refill its
 * mapper list on such a change: that waits for a call to refreshMapperList().
 */
#include "configurationframe.h"

#include "controlstates.h"
#include "uistrings.h"
#include "uitext.h"
#include "wckToolTips.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace zub::ui {

namespace {

// Compares exactly, letter case included.
bool offers(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Refills the box for a target name and keeps `wanted` if the new list holds it. Going from
// Batocera to Recalbox, "mapper.map" stays, while "padto.keys" is not offered and becomes "None".
void fillMapperList(QComboBox* box, const std::string& type, const std::string& wanted) {
    const std::vector<std::string>& values = getMapperValues(type);
    // Clearing and filling change the current index several times; the blocker keeps listeners
    // from seeing those half-filled states.
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& value : values) box->addItem(qs(value));
    // A box that is not editable ignores a text it does not hold, so the fallback must be in the
    // list. "None" is in each mapper list.
    box->setCurrentText(qs(offers(values, wanted) ? wanted : "None"));
}

// Returns the widget under its own type, so that it can be created, named and stored in one
// expression.
template <typename W> W* named(W* widget, Control control) {
    widget->setObjectName(controlName(control));
    return widget;
}

} // namespace

// `strings` is kept by reference and must outlive the frame; `initial` is read only during
// construction.
ConfigurationFrame::ConfigurationFrame(const GUIStrings& strings, const WindowSettings& initial, QWidget* parent)
    : QGroupBox("Configuration", parent), strings_(strings) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 5, 10, 5);
    layout->setSpacing(3);
    // Has to come first: drawBasicSettings() reads the target from the combo box made here.
    drawGenericSettings(layout, initial);
    drawBasicSettings(layout, initial);
    drawExpertSettings(layout, initial);
}

// The frame is the parent, so Qt deletes the label with it and callers may drop the pointer.
QLabel* ConfigurationFrame::makeLabel(const std::string& id) {
    auto* text = new QLabel(labelOf(strings_, id), this);
    registerToolTip(text, helpOf(strings_, id));
    return text;
}

// The tick is set before the caller can connect anything, so the starting value raises no signal
// there.
QCheckBox* ConfigurationFrame::makeCheckBox(const std::string& id, bool ticked) {
    auto* box = new QCheckBox(labelOf(strings_, id), this);
    box->setChecked(ticked);
    registerToolTip(box, helpOf(strings_, id));
    return box;
}

// A section heading: a short rule, the heading text and a long rule.
QWidget* ConfigurationFrame::makeHeading(const std::string& id) {
    auto* line = new QWidget(this);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 4, 0, 0);
    // Makes a new line at each call, since a widget can take only one place in a layout. The
    // heading widget owns both lines.
    auto rule = [line] {
        auto* frame = new QFrame(line);
        frame->setFrameShape(QFrame::HLine);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    };
    auto* text = new QLabel(labelOf(strings_, id), line);
    registerToolTip(text, helpOf(strings_, id));
    // font() gives read-only access, so a copy is changed and set back.
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    // The stretch factors 2, 1 and 100 give nearly all spare width to the right-hand rule, which
    // keeps the heading text near the left edge.
    layout->addWidget(rule(), 2);
    layout->addWidget(text, 1);
    layout->addWidget(rule(), 100);
    return line;
}

// The width is that of `characters` zeros plus 12 pixels for the border: with zeros 8 pixels wide,
// 11 characters give 100 pixels. It limits what is visible, not how much can be typed.
QLineEdit* ConfigurationFrame::makeField(const std::string& text, int characters) {
    const int charWidth = QFontMetrics(QApplication::font()).horizontalAdvance('0');
    auto* entry = new QLineEdit(qs(text), this);
    entry->setFixedWidth(charWidth * characters + 12);
    return entry;
}

// Draws the line with the collection version and the target, then the converter options below
// their heading.
void ConfigurationFrame::drawGenericSettings(QVBoxLayout* layout, const WindowSettings& initial) {
    auto* versionFrame = new QHBoxLayout();
    layout->addLayout(versionFrame);
    // Starts without text; setCollectionLabel() fills it in.
    collectionVersionLabel_ = new QLabel(this);
    registerToolTip(collectionVersionLabel_, helpOf(strings_, "collectionVersion"));
    versionFrame->addWidget(collectionVersionLabel_);
    versionFrame->addStretch(1);
    conversionTypeLabel_ = makeLabel("conversionType");
    versionFrame->addWidget(conversionTypeLabel_);
    conversionTypeComboBox_ = named(new QComboBox(this), Control::conversionTypeComboBox);
    conversionTypeComboBox_->setEditable(false);
    for (const std::string& type : targetNames()) conversionTypeComboBox_->addItem(qs(type));
    // Selects by exact text. A name that is not in the list leaves the first target selected.
    conversionTypeComboBox_->setCurrentText(qs(initial.conversionType));
    // Connected after the box is filled and set, so construction emits no conversionTypeChanged().
    // The lambda drops the index, as listeners can ask conversionType().
    connect(conversionTypeComboBox_, &QComboBox::currentIndexChanged, this, [this] { emit conversionTypeChanged(); });
    versionFrame->addWidget(conversionTypeComboBox_);
    versionFrame->addSpacing(10);
    useGenreSubFolderCheckButton_ =
        named(makeCheckBox("genreSubFolders", initial.genreSubFolders), Control::useGenreSubFolderCheckButton);
    versionFrame->addWidget(useGenreSubFolderCheckButton_);

    layout->addWidget(makeHeading("converterSettings"));
    auto* converterSettingsFrame = new QHBoxLayout();
    layout->addLayout(converterSettingsFrame);
    downloadOnDemandCheckButton_ =
        named(makeCheckBox("downloadOnDemand", initial.downloadOnDemand), Control::downloadOnDemandCheckButton);
    longGameFolderCheckButton_ =
        named(makeCheckBox("longGameFolder", initial.longGameFolder), Control::longGameFolderCheckButton);
    dosboxPureZipGamesCheckButton_ =
        named(makeCheckBox("dosboxPureZip", initial.dosboxPureZip), Control::dosboxPureZipGamesCheckButton);
    preExtractGamesCheckButton_ =
        named(makeCheckBox("preExtractGames", initial.preExtractGames), Control::preExtractGamesCheckButton);
    for (QCheckBox* box : {downloadOnDemandCheckButton_, longGameFolderCheckButton_, dosboxPureZipGamesCheckButton_,
                           preExtractGamesCheckButton_}) {
        converterSettingsFrame->addWidget(box);
        converterSettingsFrame->addSpacing(12);
    }
    // Takes up the spare width so that the check boxes stay together on the left.
    converterSettingsFrame->addStretch(1);
}

// Needs the target combo box, so it must run after drawGenericSettings().
void ConfigurationFrame::drawBasicSettings(QVBoxLayout* layout, const WindowSettings& initial) {
    layout->addWidget(makeHeading("dosboxBasicSettings"));
    auto* basicConversionFrame = new QHBoxLayout();
    layout->addLayout(basicConversionFrame);
    debugModeCheckButton_ = named(makeCheckBox("debugMode", initial.debugMode), Control::debugModeCheckButton);
    vsyncCfgCheckButton_ = named(makeCheckBox("vsyncCfg", initial.vsyncCfg), Control::vsyncCfgCheckButton);
    basicConversionFrame->addWidget(debugModeCheckButton_);
    basicConversionFrame->addSpacing(12);
    basicConversionFrame->addWidget(vsyncCfgCheckButton_);
    basicConversionFrame->addStretch(1);
    mapperLabel_ = makeLabel("mapper");
    basicConversionFrame->addWidget(mapperLabel_);
    mapperComboBox_ = named(new QComboBox(this), Control::mapperComboBox);
    mapperComboBox_->setEditable(false);
    // Uses the type the combo box shows rather than the one in `initial`, so that list and target
    // agree even when the initial name was not found.
    fillMapperList(mapperComboBox_, conversionType(), initial.mapper);
    // Keeps room for ten characters, so the box stays usable where "None" is the only choice.
    mapperComboBox_->setMinimumContentsLength(10);
    basicConversionFrame->addWidget(mapperComboBox_);
    basicConversionFrame->addSpacing(12);
    mapSticksCheckButton_ = named(makeCheckBox("mapSticks", initial.mapSticks), Control::mapSticksCheckButton);
    useKeyb2JoypadCheckButton_ =
        named(makeCheckBox("useKeyb2Joypad", initial.useKeyb2Joypad), Control::useKeyb2JoypadCheckButton);
    basicConversionFrame->addWidget(mapSticksCheckButton_);
    basicConversionFrame->addSpacing(12);
    basicConversionFrame->addWidget(useKeyb2JoypadCheckButton_);
}

// Draws two lines: the expert switch with the mount prefix, then the DOSBox texts and the number
// of jobs.
void ConfigurationFrame::drawExpertSettings(QVBoxLayout* layout, const WindowSettings& initial) {
    layout->addWidget(makeHeading("dosboxExpertSettings"));
    auto* expertConversionFirstLineFrame = new QHBoxLayout();
    layout->addLayout(expertConversionFirstLineFrame);
    expertModeCheckButton_ = named(makeCheckBox("expertMode", initial.expertMode), Control::expertModeCheckButton);
    // clicked() answers to the user, not to setChecked(), so code can set the tick without raising
    // expertModeClicked().
    connect(expertModeCheckButton_, &QCheckBox::clicked, this, [this] { emit expertModeClicked(); });
    expertConversionFirstLineFrame->addWidget(expertModeCheckButton_);
    expertConversionFirstLineFrame->addSpacing(20);
    expertConversionFirstLineFrame->addWidget(makeLabel("mountPrefix"));
    mountPrefixEntry_ = named(makeField(initial.mountPrefix, 51), Control::mountPrefixEntry);
    expertConversionFirstLineFrame->addWidget(mountPrefixEntry_);
    expertConversionFirstLineFrame->addStretch(1);

    auto* expertConversionSecondLineFrame = new QHBoxLayout();
    layout->addLayout(expertConversionSecondLineFrame);
    expertConversionSecondLineFrame->addWidget(makeLabel("fullresolutionCfg"));
    fullResolutionCfgEntry_ = named(makeField(initial.fullresolutionCfg, 11), Control::fullResolutionCfgEntry);
    expertConversionSecondLineFrame->addWidget(fullResolutionCfgEntry_);
    expertConversionSecondLineFrame->addSpacing(20);
    expertConversionSecondLineFrame->addWidget(makeLabel("rendererCfg"));
    rendererCfgEntry_ = named(makeField(initial.rendererCfg, 11), Control::rendererCfgEntry);
    expertConversionSecondLineFrame->addWidget(rendererCfgEntry_);
    expertConversionSecondLineFrame->addSpacing(20);
    expertConversionSecondLineFrame->addWidget(makeLabel("outputCfg"));
    outputCfgEntry_ = named(makeField(initial.outputCfg, 11), Control::outputCfgEntry);
    expertConversionSecondLineFrame->addWidget(outputCfgEntry_);
    expertConversionSecondLineFrame->addSpacing(20);
    expertConversionSecondLineFrame->addWidget(makeLabel("jobs"));
    jobsSpinBox_ = named(new QSpinBox(this), Control::jobsSpinBox);
    // Must precede setValue(), which clamps to the current range: a new spin box stops at 99.
    jobsSpinBox_->setRange(0, maxJobs);
    jobsSpinBox_->setValue(initial.jobs);
    expertConversionSecondLineFrame->addWidget(jobsSpinBox_);
    expertConversionSecondLineFrame->addStretch(1);
}

// Gives the target's stored name, the form that parseTarget() and getMapperValues() take.
std::string ConfigurationFrame::conversionType() const { return str(conversionTypeComboBox_->currentText()); }

bool ConfigurationFrame::expertMode() const { return expertModeCheckButton_->isChecked(); }

// Overwrites just the settings that have a control in this frame; anything else in `s` keeps its
// value.
void ConfigurationFrame::readInto(WindowSettings& s) const {
    s.conversionType = conversionType();
    s.genreSubFolders = useGenreSubFolderCheckButton_->isChecked();
    s.downloadOnDemand = downloadOnDemandCheckButton_->isChecked();
    s.longGameFolder = longGameFolderCheckButton_->isChecked();
    s.dosboxPureZip = dosboxPureZipGamesCheckButton_->isChecked();
    s.preExtractGames = preExtractGamesCheckButton_->isChecked();
    s.debugMode = debugModeCheckButton_->isChecked();
    s.vsyncCfg = vsyncCfgCheckButton_->isChecked();
    // Takes the choice as shown. A mapper that gave way to "None" is not remembered, so returning
    // to the former target does not bring it back.
    s.mapper = str(mapperComboBox_->currentText());
    s.mapSticks = mapSticksCheckButton_->isChecked();
    s.useKeyb2Joypad = useKeyb2JoypadCheckButton_->isChecked();
    s.expertMode = expertMode();
    s.mountPrefix = str(mountPrefixEntry_->text());
    s.fullresolutionCfg = str(fullResolutionCfgEntry_->text());
    s.rendererCfg = str(rendererCfgEntry_->text());
    s.outputCfg = str(outputCfgEntry_->text());
    s.jobs = jobsSpinBox_->value();
}

void ConfigurationFrame::setCollectionLabel(const std::string& text) { collectionVersionLabel_->setText(qs(text)); }

void ConfigurationFrame::refreshMapperList() {
    // The current text is copied into a string before the call, so it survives the clearing of the
    // box.
    fillMapperList(mapperComboBox_, conversionType(), str(mapperComboBox_->currentText()));
}

} // namespace zub::ui
