/*
 * Builds the text shown for a failure, from its dynamic type and message to the place it was
 * raised.
 */
#include "base/errors.h"

#include "base/platform.h"
#include "base/utf8path.h"

#include <filesystem>
#include <typeinfo>

namespace zub {

std::string failureKind(const std::exception& failure) { return typeName(typeid(failure)); }

std::string failureReport(const std::exception& failure, const std::string& during, bool withSource) {
    std::string report = (withSource ? failureKind(failure) + ": " : std::string()) + failure.what() + "\n";
    if (!during.empty()) report += "  while " + during + "\n";
    if (!withSource) return report;
    // Classes derived from ConversionError match as well; any other exception carries no place, so
    // its report ends with the lines above.
    if (const auto* own = dynamic_cast<const ConversionError*>(&failure)) {
        const std::source_location& where = own->where();
        report += "  raised in " + utf8Of(std::filesystem::path(where.file_name()).filename()) + ":" +
                  std::to_string(where.line()) + " (" + where.function_name() + ")\n";
    }
    return report;
}

} // namespace zub
