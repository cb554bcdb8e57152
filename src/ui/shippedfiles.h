#pragma once

// The settings and UI strings installed with the program, also built into it: they stand in for a
// missing or incomplete file.

#include "collections/util.h"
#include "shell/conf.h"

namespace zub::ui {

Settings shippedSettings();
GUIStrings shippedUIStrings();

} // namespace zub::ui
