/*
 * Checks the rules that decide which controls are enabled for a collection, a target, expert mode
 * and a busy flag. The first test pins the fixed part: group sizes and control names. The second
 * walks five collections, the target names and both expert settings, picks the expected Column for
 * each combination and compares it with the result of componentStates, group by group. Busy runs
 * and the collection "None" are checked in the same loops, since they override the column.
 */
#include "controlstates.h"

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace zub;

namespace {

TEST(ComponentStates, EveryControlSitsInItsGroupUnderItsOwnName) {
    std::map<ui::ControlGroup, int> sizes;
    std::set<std::string> names;
    for (const ui::Control control : ui::allControls()) {
        ++sizes[ui::groupOf(control)];
        names.insert(ui::controlName(control));
    }
    // The set drops duplicates, so two controls sharing a name would make it smaller than
    // controlCount.
    EXPECT_EQ(names.size(), ui::controlCount);
    // Comparing whole maps also catches a control in an unexpected group. The sizes add up to 35,
    // so a new control needs its group's number raised here.
    EXPECT_EQ(sizes, (std::map<ui::ControlGroup, int>{{ui::ControlGroup::actionButtons, 3},
                                                      {ui::ControlGroup::pathControls, 4},
                                                      {ui::ControlGroup::converterOptions, 4},
                                                      {ui::ControlGroup::dosboxBasicOptions, 5},
                                                      {ui::ControlGroup::dosboxExpertOptions, 5},
                                                      {ui::ControlGroup::selectionAndGeneral, 14}}));
    EXPECT_EQ(ui::groupOf(ui::Control::expertModeCheckButton), ui::ControlGroup::selectionAndGeneral);
    EXPECT_EQ(ui::groupOf(ui::Control::mapperComboBox), ui::ControlGroup::dosboxBasicOptions);
    EXPECT_EQ(std::string(ui::controlName(ui::Control::fullResolutionCfgEntry)), "fullResolutionCfgEntry");
}

// Expected states for one kind of target. longAndPure covers two check buttons that switch
// together, and expertFields says only that the target has such fields; they also need expert mode
// on.
struct Column {
    bool expertBox, download, longAndPure, preExtract, basic, expertFields;
};

TEST(ComponentStates, FollowTheCollectionTargetExpertModeAndBusyState) {
    const Column misterColumn{false, true, false, true, false, false};
    const Column pureColumn{true, true, true, false, true, true};
    const Column otherColumn{true, true, false, false, true, true};
    const Column nonDosColumn{false, false, false, false, false, false};
    for (const std::string& collection : {ZUBDOS, ZUBWIN3X, ZUBAPPLEIIGS, ZUBSCUMMVM, C64DREAMS}) {
        for (const std::string& type : targetNames()) {
            for (bool expert : {false, true}) {
                const bool dos = collection == ZUBDOS || collection == ZUBWIN3X;
                // The collection is tested first, so MiSTer with ZUBSCUMMVM gets nonDosColumn,
                // while MiSTer with ZUBDOS gets misterColumn.
                const Column c = !dos ? nonDosColumn
                                 : type == "MiSTer" ? misterColumn
                                 : (type == "Batocera" || type == "Retrobat" || type == "Recalbox") ? pureColumn
                                                                                               : otherColumn;
                const auto states = ui::componentStates(collection, type, expert, false);
                const std::string where = collection + " / " + type + (expert ? " / expert" : "");
                // An assertion that ends the test, because the lookups below rely on an entry for
                // each control.
                ASSERT_EQ(states.size(), ui::controlCount);
                for (const ui::Control control : ui::allControls()) {
                    const std::string name = ui::controlName(control);
                    switch (ui::groupOf(control)) {
                    case ui::ControlGroup::actionButtons:
                    case ui::ControlGroup::pathControls: EXPECT_TRUE(states.at(control)) << name << " " << where; break;
                    case ui::ControlGroup::selectionAndGeneral:
                        EXPECT_EQ(states.at(control),
                                  control == ui::Control::expertModeCheckButton ? c.expertBox : true)
                            << name << " " << where;
                        break;
                    case ui::ControlGroup::dosboxBasicOptions:
                        EXPECT_EQ(states.at(control), c.basic) << name << where;
                        break;
                    case ui::ControlGroup::dosboxExpertOptions:
                        // Both conditions must hold: Batocera enables these fields only with
                        // expert on, and MiSTer keeps them off even then.
                        EXPECT_EQ(states.at(control), c.expertFields && expert) << name << where;
                        break;
                    // The four converter options don't share one state, so they are checked by
                    // name after the loop.
                    case ui::ControlGroup::converterOptions: break;
                    }
                }
                EXPECT_EQ(states.at(ui::Control::downloadOnDemandCheckButton), c.download) << where;
                EXPECT_EQ(states.at(ui::Control::longGameFolderCheckButton), c.longAndPure) << where;
                EXPECT_EQ(states.at(ui::Control::dosboxPureZipGamesCheckButton), c.longAndPure) << where;
                EXPECT_EQ(states.at(ui::Control::preExtractGamesCheckButton), c.preExtract) << where;
                // Busy disables every control, including the action buttons and path controls that
                // are otherwise on here.
                for (const auto& [control, enabled] : ui::componentStates(collection, type, expert, true))
                    EXPECT_FALSE(enabled) << ui::controlName(control) << " busy " << where;
                // With no collection chosen only the path controls stay enabled, whatever the
                // target or expert setting.
                for (const auto& [control, enabled] : ui::componentStates("None", type, expert, false))
                    EXPECT_EQ(enabled, ui::groupOf(control) == ui::ControlGroup::pathControls)
                        << ui::controlName(control) << " None " << type;
            }
        }
    }
}

} // namespace
