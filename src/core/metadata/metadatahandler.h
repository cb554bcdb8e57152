#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zub {

// The metadata record of one game.
struct DosGame {
    std::string dosname;
    std::string metadataname;
    std::string name;
    std::vector<std::string> genres;
    std::optional<std::string> publisher;
    std::optional<std::string> developer;
    std::optional<std::string> year;
    std::optional<std::filesystem::path> frontPic;
    std::optional<std::filesystem::path> manual;
    std::string desc;

    bool operator==(const DosGame&) const = default;
};

} // namespace zub
