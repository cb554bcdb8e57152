/*
 * Works out which collection a folder holds and words the problem when it holds none.
 * examineCollectionFolder stops at the first answer: no folder, a collection itself, or else the
 * collections one level down. collectionFolderProblem turns that record into text and returns
 * nothing exactly when an identifier was found.
 */
#include "collectionfolder.h"

#include "base/utf8path.h"
#include "collections/collection.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace zub::cli {

CollectionFolder examineCollectionFolder(const fs::path& folder) {
    CollectionFolder found;
    found.folder = folder;
    std::error_code ec;
    found.exists = fs::is_directory(folder, ec);
    if (!found.exists) return found;
    found.identifier = validCollectionPath(folder);
    if (found.identifier) return found;
    // A folder chosen one level too high, such as one holding several collections side by side.
    constexpr int maxEntries = 500;
    int seen = 0;
    // The error_code overloads keep an unreadable folder from throwing: an error while stepping on
    // ends the loop, and what was found so far stays. Entries that are no folders count towards
    // the limit too.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && seen < maxEntries; it.increment(ec), ++seen)
        if (it->is_directory(ec))
            if (const auto id = validCollectionPath(it->path())) found.inside.push_back({it->path(), *id});
    // Directory order is unspecified, so sorting gives the same message on each call.
    std::sort(found.inside.begin(), found.inside.end(),
              [](const CollectionInside& a, const CollectionInside& b) { return a.folder < b.folder; });
    return found;
}

std::optional<std::string> collectionFolderProblem(const CollectionFolder& found) {
    if (found.identifier) return std::nullopt;
    const std::string folder = utf8Of(found.folder);
    if (!found.exists) {
        // Something of that name may exist without being a folder, a plain file for instance,
        // hence the second look.
        std::error_code ec;
        return fs::exists(found.folder, ec) ? "The collection folder " + folder + " is not a folder"
                                            : "The collection folder " + folder + " does not exist";
    }
    if (!found.inside.empty()) {
        std::string list;
        for (const CollectionInside& inside : found.inside)
            list += (list.empty() ? "" : ", ") + utf8Of(inside.folder) + " (" + inside.identifier + ")";
        if (found.inside.size() == 1)
            return folder + " is not a collection folder itself; it holds one collection: " + list +
                   ". Give that folder to --collection";
        return folder + " is not a collection folder itself; it holds " + std::to_string(found.inside.size()) +
               " collections: " + list + ". Give one of them to --collection";
    }
    std::string text = folder + " doesn't seem to be a valid collection folder";
    if (const auto hint = collectionFolderHint(found.folder)) text += ": " + *hint;
    return text;
}

} // namespace zub::cli
