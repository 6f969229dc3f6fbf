// The vocabulary drives the command line: every row of its tables is accepted by its parser with
// the row's value and rules, builds what the row says, is offered by the hints and appears in the
// help.
#include "cli/Vocabulary.h"
#include "filter/fast/ConcreteDiffusivity.h"
#include "main.h"
#include "support/Fixtures.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Replaces every character that is not a letter or digit with '_', so that a keyword can serve as
// a gtest parameter name (for example "x-y" gives "x_y"). The names must stay distinct across the
// rows of one suite.
std::string nameOf(const char* sKeyword) {
    std::string sName;
    for (const char c : std::string(sKeyword)) {
        // The cast to unsigned char keeps std::isalnum defined for chars with the high bit set.
        sName += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return sName;
}

// ---- Each diffusivity row: its keyword and parameters through the parser, then its object. ----

class DiffusivityRow : public testing::TestWithParam<Diffusivity> {};

// Builds the keyword, then as many words from asParameters as the row takes, then "grey". The
// count returned must be 1 + iParameterCount, which shows that the parser stops before "grey".
TEST_P(DiffusivityRow, ParserTakesTheKeywordWithItsParameterCount) {
    const Diffusivity& row = GetParam();
    std::vector<std::string> vsWords{row.sKeyword};
    const char* const asParameters[] = {"2.5", "4"};
    for (int k = 0; k < row.iParameterCount; ++k) {
        vsWords.push_back(asParameters[k]);
    }
    vsWords.push_back("grey");
    Arguments args(vsWords);
    // Value-initialised, so a lambda the row does not set stays 0.0, which is what the
    // expectations below compare against.
    parDifffunction function{};
    // Redirects std::cout while the parser runs; a valid row must print nothing.
    StreamCapture capture(std::cout);
    EXPECT_EQ(getDiffFunction(args.count(), args.values(), function), 1 + row.iParameterCount);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(function.iFunctionType, row.iFunctionType);
    // A one-parameter row expects dLambda1 = 2.5 and dLambda2 = 0.0; a two-parameter row expects
    // 2.5 and 4.0.
    EXPECT_EQ(function.dLambda1, row.iParameterCount >= 1 ? 2.5 : 0.0);
    EXPECT_EQ(function.dLambda2, row.iParameterCount == 2 ? 4.0 : 0.0);
}

// One test per row of aDiffusivities, named after its keyword.
INSTANTIATE_TEST_SUITE_P(Table, DiffusivityRow, testing::ValuesIn(aDiffusivities),
                         [](const testing::TestParamInfo<Diffusivity>& info) {
                             return nameOf(info.param.sKeyword);
                         });

// Only rows that take parameters can be one parameter short, so the test below runs on just these
// rows.
std::vector<Diffusivity> rowsWithParameters() {
    std::vector<Diffusivity> vRows;
    std::copy_if(aDiffusivities.begin(), aDiffusivities.end(), std::back_inserter(vRows),
                 [](const Diffusivity& row) { return row.iParameterCount > 0; });
    return vRows;
}

class DiffusivityWithParameters : public testing::TestWithParam<Diffusivity> {};

TEST_P(DiffusivityWithParameters, ParserWantsEveryParameter) {
    const Diffusivity& row = GetParam();
    // One parameter short, and nothing after it.
    std::vector<std::string> vsWords{row.sKeyword};
    // Starting at 1 pushes one word fewer than the row needs: a two-parameter row gets its keyword
    // and "1", then argc ends.
    for (int k = 1; k < row.iParameterCount; ++k) {
        vsWords.push_back("1");
    }
    Arguments args(vsWords);
    parDifffunction function{};
    StreamCapture capture(std::cout);
    // -1 is the parser's failure return. The message is searched as a substring because the
    // captured text may hold more than this line.
    EXPECT_EQ(getDiffFunction(args.count(), args.values(), function), -1);
    EXPECT_NE(
        capture.text().find(std::string("Fehlermeldung:\n--------------\nDiffusionsfunktion ") +
                            row.sKeyword + ": Zu wenige Parameter\n"),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, DiffusivityWithParameters, testing::ValuesIn(rowsWithParameters()),
                         [](const testing::TestParamInfo<Diffusivity>& info) {
                             return nameOf(info.param.sKeyword);
                         });

// g(s) by hand for each keyword, as the command line names it.
struct ValueCase {
    const char* sKeyword;
    std::vector<std::string> vsParameters;
    double s;
    double dExpected;
};

// Hand-computed values of g(s), each with the parameter words that follow the keyword. For
// example, "tv" with 0.5 at s = 4 expects 0.25, and "linear" takes no words and expects 1 at s =
// 5.
const ValueCase aValues[] = {
    {"hollmer", {"1"}, 1.0, 1.0 - std::exp(-3.315)},
    {"peronamalik", {"2"}, 2.0, 0.5},
    {"charbonnier", {"2"}, 2.0, 1.0 / std::sqrt(2.0)},
    {"tukey", {"2"}, 1.0, 9.0 / 16.0},
    {"linear", {}, 5.0, 1.0},
    {"fab", {"1", "2"}, 2.0, 2.0 * std::exp(-4.0) - std::exp(-1.0)},
    {"tv", {"0.5"}, 4.0, 0.25},
    {"bfb", {"0.5"}, 4.0, 1.0 / 16.0},
    {"weickert", {"1"}, 1.0, 1.0 - std::exp(-3.31488)},
};

class DiffusivityValue : public testing::TestWithParam<ValueCase> {};

// Parses the keyword and its words, then builds the object through
// diffusivityOf(type).make(lambda1, lambda2). The virtual diffusivity must match the hand value
// within 1e-15.
TEST_P(DiffusivityValue, KeywordBuildsItsFormulaForBothCallPaths) {
    const ValueCase& c = GetParam();
    std::vector<std::string> vsWords{c.sKeyword};
    vsWords.insert(vsWords.end(), c.vsParameters.begin(), c.vsParameters.end());
    Arguments args(vsWords);
    parDifffunction function{};
    // ASSERT rather than EXPECT: if parsing failed, function would hold no valid type to build
    // from.
    ASSERT_GT(getDiffFunction(args.count(), args.values(), function), 0);
    const std::unique_ptr<DiffusionFunction> pG =
        diffusivityOf(function.iFunctionType).make(function.dLambda1, function.dLambda2);
    EXPECT_NEAR(pG->diffusivity(c.s), c.dExpected, 1e-15);
    // The fast filters' direct call reaches the same function.
    double dDirect = 0.0;
    // The callback receives the diffusivity as g, and g(s) must equal the virtual call exactly
    // (EXPECT_EQ), not merely within a tolerance.
    withConcreteDiffusivity(*pG, [&](const auto& g) { dDirect = g(c.s); });
    EXPECT_EQ(dDirect, pG->diffusivity(c.s));
}

INSTANTIATE_TEST_SUITE_P(ByHand, DiffusivityValue, testing::ValuesIn(aValues),
                         [](const testing::TestParamInfo<ValueCase>& info) {
                             return nameOf(info.param.sKeyword);
                         });

// Keywords are compared as strings, so a row added to aDiffusivities without an entry in aValues
// fails here.
TEST(DiffusivityValue, EveryRowHasAValueByHand) {
    for (const Diffusivity& row : aDiffusivities) {
        const bool bCovered =
            std::any_of(std::begin(aValues), std::end(aValues), [&](const ValueCase& c) {
                return std::string(c.sKeyword) == row.sKeyword;
            });
        EXPECT_TRUE(bCovered) << row.sKeyword << " needs a case in aValues";
    }
}

// ---- The other blocks' rows through their parsers. ----

struct KeywordCase {
    // The block prefix keeps the test names distinct when two tables share a keyword.
    std::string sName;
    // Chooses which parser the switch in ParserSelectsTheRowsValue calls.
    ArgumentBlock block;
    std::vector<std::string> vsWords; // the keyword first, then what its rules make it take
    // The number of words the parser must consume; any words after that count must be left alone.
    int iExpectedCount;
    int iExpectedValue; // the enumerator the row selects
};

// One case per row of the dimension, category, data type and transfer tables, in a 2D grey
// isotropic job; the words after the keyword and the count follow the row's own rules.
std::vector<KeywordCase> keywordCases() {
    std::vector<KeywordCase> vCases;
    // One case per row of the four tables.
    vCases.reserve(aDimensionKeywords.size() + aCategoryKeywords.size() + aDataTypeKeywords.size() +
                   aTransferKeywords.size());
    for (const DimensionKeyword& row : aDimensionKeywords) {
        // Dimension, category and data type rows consist of the keyword alone, so each expects a
        // count of 1.
        vCases.push_back({std::string("dimension_") + nameOf(row.sKeyword),
                          ArgumentBlock::dimension,
                          {row.sKeyword},
                          1,
                          row.iDimension});
    }
    for (const CategoryKeyword& row : aCategoryKeywords) {
        vCases.push_back({std::string("category_") + nameOf(row.sKeyword),
                          ArgumentBlock::category,
                          {row.sKeyword},
                          1,
                          row.iCategory});
    }
    for (const DataTypeKeyword& row : aDataTypeKeywords) {
        vCases.push_back({std::string("data_type_") + nameOf(row.sKeyword),
                          ArgumentBlock::dataType,
                          {row.sKeyword},
                          1,
                          row.dataType});
    }
    // The words after a transfer keyword follow its row. onePerChannel adds one file name, because
    // the job is grey. inputAndOutput adds two names. bDimensionsGiven then adds two size words.
    // For example, inputAndOutput without sizes gives three words and a count of 3.
    for (const TransferKeyword& row : aTransferKeywords) {
        std::vector<std::string> vsWords{row.sKeyword};
        if (row.fileNames == FileNames::onePerChannel) {
            vsWords.push_back("in.raw");
        } else if (row.fileNames == FileNames::inputAndOutput) {
            vsWords.insert(vsWords.end(), {"in.png", "out.png"});
        }
        if (row.bDimensionsGiven) {
            vsWords.insert(vsWords.end(), {"4", "5"});
        }
        // The count is taken before "ignored" is appended, so the test checks that the parser does
        // not take a word beyond its rules.
        const int iCount = static_cast<int>(vsWords.size());
        vsWords.push_back("ignored");
        vCases.push_back({std::string("transfer_") + nameOf(row.sKeyword), ArgumentBlock::input,
                          vsWords, iCount, row.fileFormat});
    }
    return vCases;
}

class KeywordRow : public testing::TestWithParam<KeywordCase> {};

// Each block's parser gets the context of a 2D grey isotropic job (D2, isotrop, grey). The
// selected enumerator is widened to int so that all blocks can be compared the same way.
TEST_P(KeywordRow, ParserSelectsTheRowsValue) {
    const KeywordCase& c = GetParam();
    Arguments args(c.vsWords);
    StreamCapture capture(std::cout);
    int iCount = -1;
    int iValue = -1;
    switch (c.block) {
    case ArgumentBlock::dimension: {
        dimension result{};
        iCount = getDimensions(args.count(), args.values(), result);
        iValue = result;
        break;
    }
    case ArgumentBlock::category: {
        filtercat result{};
        iCount = getCategory(args.count(), args.values(), D2, result);
        iValue = result;
        break;
    }
    case ArgumentBlock::dataType: {
        parInput result{};
        iCount = getDataType(args.count(), args.values(), isotrop, result);
        iValue = result.dataType;
        break;
    }
    case ArgumentBlock::input: {
        parInput result{};
        iCount = getInputParams(args.count(), args.values(), D2, grey, result);
        iValue = result.fileFormat;
        break;
    }
    default:
        // FAIL returns from the test body, so a block without a case here reports instead of
        // comparing -1 values.
        FAIL() << "no parser for this block here";
    }
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(iCount, c.iExpectedCount);
    EXPECT_EQ(iValue, c.iExpectedValue);
}

INSTANTIATE_TEST_SUITE_P(Tables, KeywordRow, testing::ValuesIn(keywordCases()),
                         [](const testing::TestParamInfo<KeywordCase>& info) {
                             return info.param.sName;
                         });

// ---- The hints offer every keyword of the block, and the help names every keyword. ----

struct HintCase {
    std::string sName;
    // The accepted arguments before the misspelt keyword; each list ends just where the block's
    // keyword is expected.
    std::vector<std::string> vsBefore; // the accepted arguments before the misspelt one
    std::string sWhat;                 // the block as the hint names it
    // The table's own spelling, which the hint must quote back.
    const char* sKeyword;
};

std::vector<HintCase> hintCases() {
    // Dimension, category and three numbers. Appending the diffusivity "linear" reaches the data
    // type position, and appending "grey" then reaches the input position.
    const std::vector<std::string> vsTensor{"2d", "isotrop", "1e-3", "4", "0.1"};
    std::vector<std::string> vsDataType = vsTensor;
    vsDataType.push_back("linear");
    std::vector<std::string> vsInput = vsDataType;
    vsInput.push_back("grey");
    std::vector<HintCase> vCases;
    // Adds one case per keyword, named sWhat + "_" + nameOf(keyword).
    const auto add = [&](const std::vector<std::string>& vsBefore, const char* sWhat,
                         const std::vector<const char*>& vsKeywords) {
        for (const char* sKeyword : vsKeywords) {
            vCases.push_back(
                {std::string(sWhat) + "_" + nameOf(sKeyword), vsBefore, sWhat, sKeyword});
        }
    };
    add({}, "Dimension", keywordsOf(aDimensionKeywords));
    add({"2d"}, "Filterkategorie", keywordsOf(aCategoryKeywords));
    add(vsTensor, "Diffusionsfunktion", keywordsOf(aDiffusivities));
    add(vsDataType, "Datentyp", keywordsOf(aDataTypeKeywords));
    std::vector<const char*> vsInputKeywords = keywordsOf(aTransferKeywords);
    // At the input position the hint must also be able to name sPresmoothKeyword.
    vsInputKeywords.push_back(sPresmoothKeyword);
    add(vsInput, "Kommunikationsmethode", vsInputKeywords);
    return vCases;
}

// The keyword with the case of every letter swapped: never accepted, always close.
std::string swappedCase(const char* sKeyword) {
    // Swaps the case of each letter and leaves digits and other characters unchanged: "linear"
    // becomes "LINEAR" and "2d" becomes "2D".
    std::string s(sKeyword);
    for (char& c : s) {
        const unsigned char u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return s;
}

class KeywordHint : public testing::TestWithParam<HintCase> {};

// Runs the whole tool in a fresh directory. It must exit with status 2 and print exactly one line
// naming the rejected word, its block and the keyword meant.
TEST_P(KeywordHint, NamesTheTableKeywordForItsMisspelling) {
    const HintCase& c = GetParam();
    std::vector<std::string> vsArguments = c.vsBefore;
    const std::string sTyped = swappedCase(c.sKeyword);
    vsArguments.push_back(sTyped);
    TemporaryDirectory directory;
    const ToolResult result = runTool(vsArguments, directory.path());
    EXPECT_EQ(result.iExitStatus, 2);
    // The misspelt word is the last argument, so its 1-based index is vsArguments.size(). A data
    // type keyword after six words is "Argument 7".
    EXPECT_EQ(result.sStderr, "nldiff: Argument " + std::to_string(vsArguments.size()) + " \"" +
                                  sTyped + "\" (" + c.sWhat + ") abgelehnt, gemeint ist wohl \"" +
                                  c.sKeyword + "\".\n");
}

INSTANTIATE_TEST_SUITE_P(Tables, KeywordHint, testing::ValuesIn(hintCases()),
                         [](const testing::TestParamInfo<HintCase>& info) {
                             return info.param.sName;
                         });

// Whether a line of sText is "  " sKeyword, blanks, then sAfter and anything.
bool hasTableLine(const std::string& sText, const std::string& sKeyword,
                  const std::string& sAfter) {
    std::istringstream lines(sText);
    std::string sLine;
    // A table line begins with two blanks and then the keyword.
    const std::string sStart = "  " + sKeyword;
    while (std::getline(lines, sLine)) {
        // rfind with position 0 only looks at the start of the line, so this is a starts-with
        // test.
        if (sLine.rfind(sStart, 0) != 0) {
            continue;
        }
        // iAfter must lie beyond the keyword, so that at least one blank follows it; a longer word
        // that only begins with the keyword does not match. npos means the line holds nothing
        // after the blanks.
        const std::size_t iAfter = sLine.find_first_not_of(' ', sStart.size());
        if (iAfter > sStart.size() && iAfter != std::string::npos &&
            sLine.compare(iAfter, sAfter.size(), sAfter) == 0) {
            return true;
        }
    }
    return false;
}

// Whether sWord occurs in sText with no letter or digit right before or after it.
bool hasWord(const std::string& sText, const std::string& sWord) {
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    // Each occurrence is tried in turn from i + 1, so an occurrence inside a longer word does not
    // hide a later standalone one. In "tvx tv", "tv" is rejected at 0 and accepted at 4.
    for (std::size_t i = sText.find(sWord); i != std::string::npos; i = sText.find(sWord, i + 1)) {
        const std::size_t iEnd = i + sWord.size();
        if ((i == 0 || !isWordChar(sText[i - 1])) &&
            (iEnd == sText.size() || !isWordChar(sText[iEnd]))) {
            return true;
        }
    }
    return false;
}

// Each row needs a help line such as "  keyword   (2 Parameter" carrying its own count.
TEST(Help, ListsEveryDiffusivityWithItsParameterCount) {
    TemporaryDirectory directory;
    const std::string sHelp = runTool({"--help-positional"}, directory.path()).sStdout;
    for (const Diffusivity& row : aDiffusivities) {
        // Appended, not "(" + ...: gcc 12 warns wrongly (-Wrestrict) about that concatenation.
        std::string sCount = std::to_string(row.iParameterCount);
        sCount.insert(sCount.begin(), '(');
        sCount += " Parameter";
        EXPECT_TRUE(hasTableLine(sHelp, row.sKeyword, sCount)) << row.sKeyword;
    }
}

TEST(Help, NamesEveryKeyword) {
    TemporaryDirectory directory;
    const std::string sHelp = runTool({"--help-positional"}, directory.path()).sStdout;
    // Each keyword must appear in the help as a whole word, not only as part of a longer one.
    for (const char* sKeyword : allKeywords()) {
        EXPECT_TRUE(hasWord(sHelp, sKeyword)) << sKeyword;
    }
}

} // namespace
