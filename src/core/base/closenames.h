#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zub {

// The number of single-character insertions, deletions and substitutions that turn one text into
// the other, ignoring the letter case of ASCII letters (bytes otherwise: a UTF-8 letter counts as
// its bytes).
std::size_t editDistance(std::string_view a, std::string_view b);

// The candidates closest to `word` (edit distance, letter case ignored), at most `limit` of them,
// nearest first and in candidate order between equals. A candidate is close when its distance is at
// most a third of the word's length (and at least 2), or when one of the two holds the other.
std::vector<std::string> closeNames(const std::vector<std::string>& candidates, std::string_view word,
                                    std::size_t limit = 3);

// "\"a\"", "\"a\" or \"b\"", "\"a\", \"b\" or \"c\"": names quoted for a "did you mean" line.
std::string quotedChoice(const std::vector<std::string>& names);

} // namespace zub
