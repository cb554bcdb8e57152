#pragma once

// Which of the window's controls are enabled, for the detected collection, the conversion type,
// the expert-mode tick and whether a run is starting.

#include <array>
#include <cstddef>
#include <map>
#include <string>

namespace zub::ui {

// Every control whose enabled state the window sets; each is one member of the window's frames.
enum class Control {
    // Action buttons.
    verifyButton,
    saveButton,
    proceedButton,
    // Path controls.
    collectionEntry,
    outputEntry,
    selectCollectionDirButton,
    selectOutputDirButton,
    // Converter options.
    preExtractGamesCheckButton,
    dosboxPureZipGamesCheckButton,
    downloadOnDemandCheckButton,
    longGameFolderCheckButton,
    // DOSBox basic options.
    vsyncCfgCheckButton,
    debugModeCheckButton,
    mapperComboBox,
    mapSticksCheckButton,
    useKeyb2JoypadCheckButton,
    // DOSBox expert options.
    mountPrefixEntry,
    fullResolutionCfgEntry,
    rendererCfgEntry,
    outputCfgEntry,
    jobsSpinBox,
    // Selection and general controls.
    zubGamesListbox,
    selectedGamesListbox,
    selectGameButton,
    deselectGameButton,
    selectAllGamesButton,
    unselectAllGamesButton,
    loadCustomButton,
    saveCustomButton,
    selectionPathEntry,
    selectSelectionPathButton,
    filterEntry,
    expertModeCheckButton,
    conversionTypeComboBox,
    useGenreSubFolderCheckButton,
};

inline constexpr std::size_t controlCount = 35;

enum class ControlGroup { actionButtons, pathControls, converterOptions, dosboxBasicOptions, dosboxExpertOptions,
                          selectionAndGeneral };

// Every control, in the order of the enumeration.
const std::array<Control, controlCount>& allControls();
ControlGroup groupOf(Control control);
// The control's member name; it is also the object name of its widget.
const char* controlName(Control control);

using ControlStates = std::map<Control, bool>;

// The enabled state of every control: all off while busy; only the path controls without a
// collection ("None"); otherwise by the collection kind and the conversion type.
ControlStates componentStates(const std::string& collectionVersion, const std::string& conversionType,
                              bool expertMode, bool busy);

} // namespace zub::ui
