/*
 * Checks how far apart two texts are counted to be, which candidates are offered for a mistyped
 * word, and how such offers are joined into a sentence. The first two run from tables, one named
 * test for each row; the joining is checked directly with lists of none to three entries.
 */
#include "base/closenames.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace zub;

namespace {

struct DistanceCase {
    const char* name;
    std::string a, b;
    std::size_t expected;
};
std::ostream& operator<<(std::ostream& os, const DistanceCase& c) { return os << c.name; }

class EditDistance : public ::testing::TestWithParam<DistanceCase> {};

TEST_P(EditDistance, CountsSingleCharacterEdits) {
    const DistanceCase& c = GetParam();
    EXPECT_EQ(editDistance(c.a, c.b), c.expected);
    // Swapping the arguments turns each insertion into a deletion, which must cost the same.
    EXPECT_EQ(editDistance(c.b, c.a), c.expected) << "the distance is symmetric";
}

// A swap of neighbours has no edit of its own and costs 2. The UTF-8 row also gives 2, as its
// first letter takes two bytes: one is replaced by "A", the other dropped.
INSTANTIATE_TEST_SUITE_P(Texts, EditDistance,
                         ::testing::Values(DistanceCase{"Same", "convert", "convert", 0},
                                           DistanceCase{"Empty", "", "plan", 4},
                                           DistanceCase{"OneMissing", "conver", "convert", 1},
                                           DistanceCase{"Swapped", "cnovert", "convert", 2},
                                           DistanceCase{"LetterCaseIgnored", "CONVERT", "convert", 0},
                                           DistanceCase{"Substituted", "kitten", "sitting", 3},
                                           DistanceCase{"Utf8CountsBytes", "\xC4\x80lpha", "Alpha", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The order of expected counts, since the lists are compared entry by entry.
struct CloseCase {
    const char* name;
    std::vector<std::string> candidates;
    std::string word;
    std::vector<std::string> expected;
};
std::ostream& operator<<(std::ostream& os, const CloseCase& c) { return os << c.name; }

class CloseNames : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseNames, NearestFirstAtMostThree) {
    const CloseCase& c = GetParam();
    EXPECT_EQ(closeNames(c.candidates, c.word), c.expected);
}

const std::vector<std::string> commands = {"detect", "list", "convert", "plan", "verify"};

// For "plam", "plan" is 1 edit away and "plane" 2, so "plan" leads although it is listed last;
// "planet" at 3 is left out. Equal distances keep the order given, so "aa4" is the one dropped.
// "keen" is far from the long title by edits and is found because the title contains it.
INSTANTIATE_TEST_SUITE_P(
    Words, CloseNames,
    ::testing::Values(
        CloseCase{"Typo", commands, "conver", {"convert"}},
        CloseCase{"Transposition", commands, "verfiy", {"verify"}},
        CloseCase{"NothingNear", commands, "frobnicate", {}},
        CloseCase{"EmptyWord", commands, "", {}},
        CloseCase{"NearestFirst", {"plane", "planet", "plan"}, "plam", {"plan", "plane"}},
        CloseCase{"AtMostThree", {"aa1", "aa2", "aa3", "aa4"}, "aa", {"aa1", "aa2", "aa3"}},
        CloseCase{"HeldInACandidate", {"Commander Keen 4 (1991)", "Doom (1993)"}, "keen", {"Commander Keen 4 (1991)"}},
        CloseCase{"LetterCase", {"Batocera", "Recalbox"}, "BATOCERRA", {"Batocera"}}),
    [](const auto& info) { return std::string(info.param.name); });

// No comma stands before "or", and an empty list gives an empty text.
TEST(QuotedChoice, JoinsWithCommasAndOr) {
    EXPECT_EQ(quotedChoice({}), "");
    EXPECT_EQ(quotedChoice({"a"}), "\"a\"");
    EXPECT_EQ(quotedChoice({"a", "b"}), "\"a\" or \"b\"");
    EXPECT_EQ(quotedChoice({"a", "b", "c"}), "\"a\", \"b\" or \"c\"");
}

} // namespace
