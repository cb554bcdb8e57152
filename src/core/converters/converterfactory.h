#pragma once

#include "run/conversionrequest.h"
#include "run/converter.h"

#include <memory>

namespace zub {

// The converter of the request's collection. Throws std::invalid_argument when the collection has
// no converter, and other errors when the converter cannot be set up (a missing data file of the
// program folder, for example).
std::unique_ptr<Converter> makeConverter(ConversionRequest request);

} // namespace zub
