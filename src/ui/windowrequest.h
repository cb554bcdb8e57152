#pragma once

// The conversion request that Proceed hands to the converter, from the window's settings.

#include "collections/imagecache.h"
#include "collections/collection.h"
#include "collections/gameindex.h"
#include "collections/uistrings.h"
#include "targets/target.h"
#include "run/conversionrequest.h"
#include "windowsettings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub {
class Logger;
}

namespace zub::ui {

// The user's choices of the window as the core takes them.
ConversionOptions conversionOptions(const WindowSettings& settings);

// The request for the detected collection and the selected games (long names; the ones the index
// does not know are logged and kept as absent entries), by the rules the command line applies too;
// every option is taken whatever the enabled state of its control.
ConversionRequest makeWindowRequest(const WindowSettings& settings, const std::string& detectedCollection,
                                    std::vector<std::string> longNames, const std::optional<ImageCaches>& cache,
                                    const GameIndex& index, const ProgramFolders& folders, Logger& logger);

} // namespace zub::ui
