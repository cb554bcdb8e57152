/*
 * Finds the candidates that resemble a word, ignoring ASCII case, and formats them for a message.
 * A candidate qualifies by containment or by a small edit distance, and the results are ordered
 * nearest first.
 */
#include "base/closenames.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace zub {

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string foldedText(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = folded(c);
    return out;
}

} // namespace

// Counts insertions, deletions and substitutions, so "lst" to "list" gives 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // One row of the classic table at a time.
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t{0});
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Before it is overwritten, row[j] still holds the previous row's value; it becomes
            // the diagonal for the next column.
            const std::size_t above = row[j];
            const std::size_t substitution = diagonal + (folded(a[i - 1]) == folded(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, substitution});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> closeNames(const std::vector<std::string>& candidates, std::string_view word,
                                    std::size_t limit) {
    const std::string wanted = foldedText(word);
    // An empty word would be contained in every candidate.
    if (wanted.empty()) return {};
    // Words of up to 8 characters allow 2 edits; one of 12 allows 4.
    const std::size_t allowed = std::max<std::size_t>(2, wanted.size() / 3);
    std::vector<std::pair<std::size_t, std::size_t>> found; // distance, candidate position
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::string candidate = foldedText(candidates[i]);
        // Containment counts at any distance. A candidate inside the word needs 3 characters, or
        // very short names would match by chance.
        const bool holds = candidate.find(wanted) != std::string::npos ||
                           (candidate.size() >= 3 && wanted.find(candidate) != std::string::npos);
        // A length difference beyond the limit already rules a candidate out.
        const std::size_t gap = candidate.size() > wanted.size() ? candidate.size() - wanted.size()
                                                                 : wanted.size() - candidate.size();
        if (!holds && gap > allowed) continue;
        const std::size_t distance = editDistance(candidate, wanted);
        if (holds || distance <= allowed) found.emplace_back(distance, i);
    }
    // Pairs sort by distance, then by position, so ties keep the candidates' order.
    std::stable_sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (std::size_t k = 0; k < found.size() && names.size() < limit; ++k) names.push_back(candidates[found[k].second]);
    return names;
}

// Three names give "a", "b" or "c"; no names give empty text.
std::string quotedChoice(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += "\"" + names[i] + "\"";
    }
    return text;
}

} // namespace zub
