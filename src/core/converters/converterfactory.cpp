/*
 * Picks the converter class by the request's collection version and hands the request over to it;
 * a version that matches no branch throws.
 */
#include "converters/converterfactory.h"

#include "collections/collection.h"
#include "converters/appleiigsconverter.h"
#include "converters/c64converter.h"
#include "converters/zubconverter.h"
#include "converters/scummvmconverter.h"

#include <stdexcept>

namespace zub {

std::unique_ptr<Converter> makeConverter(ConversionRequest request) {
    // Refers into the request, so it is readable only until the request is moved. A branch moves
    // it just when it matches and returns, which keeps the text intact for the error below.
    const std::string& collection = request.collectionVersion;
    if (collection == ZUBDOS || collection == ZUBWIN3X) return std::make_unique<ZubConverter>(std::move(request));
    if (collection == C64DREAMS) return std::make_unique<C64Converter>(std::move(request));
    if (collection == ZUBAPPLEIIGS) return std::make_unique<AppleIIGSConverter>(std::move(request));
    if (collection == ZUBSCUMMVM) return std::make_unique<ScummVMConverter>(std::move(request));
    throw std::invalid_argument("no converter for the collection \"" + collection + "\"");
}

} // namespace zub
