#include "converters/converterfactory.h"

#include "collections/util.h"

#include <stdexcept>

namespace zub {

std::unique_ptr<Converter> makeConverter(ConversionRequest request) {
    const std::string& collection = request.collectionVersion;
    if (collection == ZUBDOS || collection == ZUBWIN3X) return std::make_unique<ZubConverter>(std::move(request));
    throw std::invalid_argument("converting the collection " + collection + " is not available yet");
}

} // namespace zub
