#pragma once

// The settings and UI strings installed with the program, also built into it: they stand in for a
// missing or incomplete file.

#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "base/conf.h"

namespace zub::ui {

Settings shippedSettings();
GUIStrings shippedUIStrings();

} // namespace zub::ui
