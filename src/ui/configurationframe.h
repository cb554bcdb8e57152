/*
 * Declares the group box that shows the conversion settings and reads them back. Values go in
 * once, through the constructor, and come out through readInto(); in between, the owner reacts to
 * the two signals and reaches single controls through the accessors. After a change of target the
 * owner is expected to call refreshMapperList(), since the frame only reports the change.
 */
#pragma once

// The configuration frame: the collection found, the target and its options, the DOSBox basic and
// expert settings.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "windowsettings.h"

#include <QGroupBox>

#include <string>
#include <vector>

// Pointers need no more than these declarations. Code that calls into a returned control includes
// its Qt header itself.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QVBoxLayout;

namespace zub::ui {

// Its child widgets belong to it through Qt's parent links, so it needs no destructor of its own.
class ConfigurationFrame : public QGroupBox {
    Q_OBJECT
public:
    // The controls start from `initial`; a mapper the type does not offer is shown as "None".
    ConfigurationFrame(const GUIStrings& strings, const WindowSettings& initial, QWidget* parent);

    // The frame's values: the target, the check boxes, the mapper and the expert texts.
    void readInto(WindowSettings& settings) const;
    // The stored name of the target now selected, read from the combo box at each call.
    std::string conversionType() const;
    // The present state of the tick box, which may differ from the settings the frame was built
    // with.
    bool expertMode() const;

    void setCollectionLabel(const std::string& text);
    // Offers the mapper list of the current type; the mapper stays if the list holds it, else "None".
    void refreshMapperList();

    // The accessors lend out the frame's own widgets: they are set once the constructor is done,
    // last as long as the frame and must not be deleted by the caller.
    QLabel* collectionVersionLabel() const { return collectionVersionLabel_; }
    QLabel* conversionTypeLabel() const { return conversionTypeLabel_; }
    QComboBox* conversionTypeComboBox() const { return conversionTypeComboBox_; }
    QCheckBox* useGenreSubFolderCheckButton() const { return useGenreSubFolderCheckButton_; }
    QCheckBox* downloadOnDemandCheckButton() const { return downloadOnDemandCheckButton_; }
    QCheckBox* longGameFolderCheckButton() const { return longGameFolderCheckButton_; }
    QCheckBox* dosboxPureZipGamesCheckButton() const { return dosboxPureZipGamesCheckButton_; }
    QCheckBox* preExtractGamesCheckButton() const { return preExtractGamesCheckButton_; }
    QCheckBox* debugModeCheckButton() const { return debugModeCheckButton_; }
    QCheckBox* vsyncCfgCheckButton() const { return vsyncCfgCheckButton_; }
    QLabel* mapperLabel() const { return mapperLabel_; }
    QComboBox* mapperComboBox() const { return mapperComboBox_; }
    QCheckBox* mapSticksCheckButton() const { return mapSticksCheckButton_; }
    QCheckBox* useKeyb2JoypadCheckButton() const { return useKeyb2JoypadCheckButton_; }
    QCheckBox* expertModeCheckButton() const { return expertModeCheckButton_; }
    QLineEdit* mountPrefixEntry() const { return mountPrefixEntry_; }
    QLineEdit* fullResolutionCfgEntry() const { return fullResolutionCfgEntry_; }
    QLineEdit* rendererCfgEntry() const { return rendererCfgEntry_; }
    QLineEdit* outputCfgEntry() const { return outputCfgEntry_; }
    QSpinBox* jobsSpinBox() const { return jobsSpinBox_; }

signals:
    // Emitted for a change made by code as well as by the user, but not while the frame is being
    // built.
    void conversionTypeChanged();
    // Emitted after the tick has changed, so expertMode() already gives the new state.
    void expertModeClicked();

private:
    // The constructor calls these three once each, in this order; the second relies on a control
    // made by the first.
    void drawGenericSettings(QVBoxLayout* layout, const WindowSettings& initial);
    void drawBasicSettings(QVBoxLayout* layout, const WindowSettings& initial);
    void drawExpertSettings(QVBoxLayout* layout, const WindowSettings& initial);
    // The helpers make children of the frame but place them in no layout; the caller does that.
    QLabel* makeLabel(const std::string& id);
    QCheckBox* makeCheckBox(const std::string& id, bool ticked);
    QWidget* makeHeading(const std::string& id);
    QLineEdit* makeField(const std::string& text, int characters);

    // Not a copy: the strings must live as long as the frame.
    const GUIStrings& strings_;
    // Null until the draw methods create the widgets. Labels that nothing asks for later, such as
    // those of the expert texts, have no member here.
    QLabel* collectionVersionLabel_ = nullptr;
    QLabel* conversionTypeLabel_ = nullptr;
    QComboBox* conversionTypeComboBox_ = nullptr;
    QCheckBox* useGenreSubFolderCheckButton_ = nullptr;
    QCheckBox* downloadOnDemandCheckButton_ = nullptr;
    QCheckBox* longGameFolderCheckButton_ = nullptr;
    QCheckBox* dosboxPureZipGamesCheckButton_ = nullptr;
    QCheckBox* preExtractGamesCheckButton_ = nullptr;
    QCheckBox* debugModeCheckButton_ = nullptr;
    QCheckBox* vsyncCfgCheckButton_ = nullptr;
    QLabel* mapperLabel_ = nullptr;
    QComboBox* mapperComboBox_ = nullptr;
    QCheckBox* mapSticksCheckButton_ = nullptr;
    QCheckBox* useKeyb2JoypadCheckButton_ = nullptr;
    QCheckBox* expertModeCheckButton_ = nullptr;
    QLineEdit* mountPrefixEntry_ = nullptr;
    QLineEdit* fullResolutionCfgEntry_ = nullptr;
    QLineEdit* rendererCfgEntry_ = nullptr;
    QLineEdit* outputCfgEntry_ = nullptr;
    QSpinBox* jobsSpinBox_ = nullptr;
};

} // namespace zub::ui
