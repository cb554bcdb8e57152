/*
 * Answers which controls are enabled from one constant table that holds a row for each control.
 * The row's position equals the control's enumeration value, which is checked at compile time, so
 * the group and the name are plain lookups by index. componentStates walks the same table, chooses
 * one of its four state columns from the collection and the conversion type, and turns each cell
 * into a yes or no. Nothing here changes after it is built, so the results depend on the arguments
 * alone.
 */
#include "controlstates.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

namespace zub::ui {

namespace {

// How a control is set for a valid collection: on, off, or on only while expert mode is ticked.
enum class When { on, off, expert };

// The table fills these members by position. The four state columns share one type, so swapping
// two of them still compiles and silently changes which controls are enabled.
struct Row {
    Control control;
    const char* name;
    ControlGroup group;
    // Columns: a DOS collection converted for MiSTer; for Batocera, Retrobat or Recalbox; for any
    // other type; and the collections that are not DOS.
    When mister, pureZipTarget, otherTarget, notDos;
};

using G = ControlGroup;
using C = Control;
constexpr When on = When::on, off = When::off, expert = When::expert;

// The state table, one row per control in the order of the enumeration.
constexpr std::array<Row, controlCount> table = {{
    {C::verifyButton, "verifyButton", G::actionButtons, on, on, on, on},
    {C::saveButton, "saveButton", G::actionButtons, on, on, on, on},
    {C::proceedButton, "proceedButton", G::actionButtons, on, on, on, on},
    {C::collectionEntry, "collectionEntry", G::pathControls, on, on, on, on},
    {C::outputEntry, "outputEntry", G::pathControls, on, on, on, on},
    {C::selectCollectionDirButton, "selectCollectionDirButton", G::pathControls, on, on, on, on},
    {C::selectOutputDirButton, "selectOutputDirButton", G::pathControls, on, on, on, on},
    {C::preExtractGamesCheckButton, "preExtractGamesCheckButton", G::converterOptions, on, off, off, off},
    {C::dosboxPureZipGamesCheckButton, "dosboxPureZipGamesCheckButton", G::converterOptions, off, on, off, off},
    {C::downloadOnDemandCheckButton, "downloadOnDemandCheckButton", G::converterOptions, on, on, on, off},
    {C::longGameFolderCheckButton, "longGameFolderCheckButton", G::converterOptions, off, on, off, off},
    {C::vsyncCfgCheckButton, "vsyncCfgCheckButton", G::dosboxBasicOptions, off, on, on, off},
    {C::debugModeCheckButton, "debugModeCheckButton", G::dosboxBasicOptions, off, on, on, off},
    {C::mapperComboBox, "mapperComboBox", G::dosboxBasicOptions, off, on, on, off},
    {C::mapSticksCheckButton, "mapSticksCheckButton", G::dosboxBasicOptions, off, on, on, off},
    {C::useKeyb2JoypadCheckButton, "useKeyb2JoypadCheckButton", G::dosboxBasicOptions, off, on, on, off},
    {C::mountPrefixEntry, "mountPrefixEntry", G::dosboxExpertOptions, off, expert, expert, off},
    {C::fullResolutionCfgEntry, "fullResolutionCfgEntry", G::dosboxExpertOptions, off, expert, expert, off},
    {C::rendererCfgEntry, "rendererCfgEntry", G::dosboxExpertOptions, off, expert, expert, off},
    {C::outputCfgEntry, "outputCfgEntry", G::dosboxExpertOptions, off, expert, expert, off},
    {C::jobsSpinBox, "jobsSpinBox", G::dosboxExpertOptions, off, expert, expert, off},
    {C::zubGamesListbox, "zubGamesListbox", G::selectionAndGeneral, on, on, on, on},
    {C::selectedGamesListbox, "selectedGamesListbox", G::selectionAndGeneral, on, on, on, on},
    {C::selectGameButton, "selectGameButton", G::selectionAndGeneral, on, on, on, on},
    {C::deselectGameButton, "deselectGameButton", G::selectionAndGeneral, on, on, on, on},
    {C::selectAllGamesButton, "selectAllGamesButton", G::selectionAndGeneral, on, on, on, on},
    {C::unselectAllGamesButton, "unselectAllGamesButton", G::selectionAndGeneral, on, on, on, on},
    {C::loadCustomButton, "loadCustomButton", G::selectionAndGeneral, on, on, on, on},
    {C::saveCustomButton, "saveCustomButton", G::selectionAndGeneral, on, on, on, on},
    {C::selectionPathEntry, "selectionPathEntry", G::selectionAndGeneral, on, on, on, on},
    {C::selectSelectionPathButton, "selectSelectionPathButton", G::selectionAndGeneral, on, on, on, on},
    {C::filterEntry, "filterEntry", G::selectionAndGeneral, on, on, on, on},
    {C::expertModeCheckButton, "expertModeCheckButton", G::selectionAndGeneral, off, on, on, off},
    {C::conversionTypeComboBox, "conversionTypeComboBox", G::selectionAndGeneral, on, on, on, on},
    {C::useGenreSubFolderCheckButton, "useGenreSubFolderCheckButton", G::selectionAndGeneral, on, on, on, on},
}};

// Catches a row out of place and also a row left out: the array then ends in a zeroed row, whose
// control has the value 0 instead of 34. It looks at the table only, so controlCount has to grow
// together with the enumeration.
constexpr bool inEnumOrder() {
    for (std::size_t i = 0; i < table.size(); ++i)
        if (static_cast<std::size_t>(table[i].control) != i) return false;
    return true;
}
static_assert(inEnumOrder(), "the state table lists the controls in the order of the enumeration");

// Indexes without a search or a range check, which holds only because of the order asserted above.
const Row& rowOf(Control control) { return table[static_cast<std::size_t>(control)]; }

} // namespace

const std::array<Control, controlCount>& allControls() {
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<Control, controlCount> controls = [] {
        std::array<Control, controlCount> all{};
        for (std::size_t i = 0; i < table.size(); ++i) all[i] = table[i].control;
        return all;
    }();
    return controls;
}

ControlGroup groupOf(Control control) { return rowOf(control).group; }

// Points at a string literal: it stays valid and the caller must not free it.
const char* controlName(Control control) { return rowOf(control).name; }

// The result has an entry for each control in the table, so a caller can look up any of them. Busy
// outranks a missing collection, and that outranks the table. For example, a DOS collection with a
// target of the last DOS column enables mountPrefixEntry only when expertMode is true and busy is
// false.
ControlStates componentStates(const std::string& collectionVersion, const std::string& conversionType,
                              bool expertMode, bool busy) {
    const bool dos = collectionVersion == ZUBDOS || collectionVersion == ZUBWIN3X;
    // A type that parses to no target is not an error: both tests below come out false and the
    // row's otherTarget column applies.
    const std::optional<Target> target = parseTarget(conversionType);
    const bool isMister = target == Target::mister;
    const bool pureZipTarget = target && traitsOf(*target).offersDosboxPureZip;
    ControlStates states;
    for (const Row& row : table) {
        bool enabled = false;
        if (busy) {
            enabled = false;
        } else if (collectionVersion == "None") {
            // The path controls stay on so that a collection can still be chosen; the conversion
            // type and the expert tick play no part here.
            enabled = row.group == ControlGroup::pathControls;
        } else {
            // The order decides: a collection that is not DOS ignores the target, and MiSTer is
            // tested before the pure zip trait, so it keeps its own column whatever that trait
            // says.
            const When when = !dos                      ? row.notDos
                              : isMister                 ? row.mister
                              : pureZipTarget            ? row.pureZipTarget
                                                         : row.otherTarget;
            // Only the pureZipTarget and otherTarget columns hold expert cells, so the tick
            // changes nothing for MiSTer or for collections that are not DOS.
            enabled = when == When::on || (when == When::expert && expertMode);
        }
        states[row.control] = enabled;
    }
    return states;
}

} // namespace zub::ui
