#pragma once

// The conversion request that Proceed hands to the converter, from the window's settings.

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "run/conversionrequest.h"
#include "base/logger.h"
#include "windowsettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub::ui {

// Whether Proceed may start a run with the settings, checked before anything is written: the
// collection detected in the collection folder, or why not (no collection there, download on demand
// refused for it, no output folder, an output folder that overlaps the collection or is in use).
struct ProceedCheck {
    std::string collection;
    std::optional<std::string> refusal; // logged at `level`; shown in a box too when boxTitle is set
    LogLevel level = LogLevel::Error;
    std::string boxTitle;
};
ProceedCheck checkProceed(const WindowSettings& settings);

// The user's choices of the window as the core takes them.
ConversionOptions conversionOptions(const WindowSettings& settings);

// The request for the detected collection and the selected games (long names; the ones the index
// does not know are logged and kept as absent entries), by the rules the command line applies too;
// every option is taken whatever the enabled state of its control.
ConversionRequest makeWindowRequest(const WindowSettings& settings, const std::string& detectedCollection,
                                    std::vector<std::string> longNames, const std::optional<ImageCaches>& cache,
                                    const GameIndex& index, const ProgramFolders& folders, Logger& logger);

} // namespace zub::ui
