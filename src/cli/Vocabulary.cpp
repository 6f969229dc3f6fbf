// Lookups in the command line's keyword tables.
#include "cli/Vocabulary.h"

namespace {

// Scans the rows in table order and returns the first one whose member pMember equals value. The
// tables are inline constexpr arrays with static storage, so the returned pointer stays valid for
// the whole run.
template <class Row, std::size_t n, class Value>
const Row* findValue(const std::array<Row, n>& aRows, Value Row::*pMember, Value value) {
    for (const Row& row : aRows) {
        if (row.*pMember == value) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

const DimensionKeyword* rowOf(dimension iDimension) {
    return findValue(aDimensionKeywords, &DimensionKeyword::iDimension, iDimension);
}

const CategoryKeyword* rowOf(filtercat iCategory) {
    return findValue(aCategoryKeywords, &CategoryKeyword::iCategory, iCategory);
}

const DataTypeKeyword* rowOf(datatype dataType) {
    return findValue(aDataTypeKeywords, &DataTypeKeyword::dataType, dataType);
}

const TransferKeyword* rowOf(fileformat fileFormat) {
    return findValue(aTransferKeywords, &TransferKeyword::fileFormat, fileFormat);
}

// k only matters when the diffusivity takes more than one parameter: with one, k is ignored and
// every parameter is "Lambda"; with two, k = 2 gives "Lambda2".
std::string lambdaName(const Diffusivity& function, int k) {
    return function.iParameterCount == 1 ? "Lambda" : "Lambda" + std::to_string(k);
}

std::vector<const char*> allKeywords() {
    std::vector<const char*> vsKeywords;
    const auto append = [&vsKeywords](const std::vector<const char*>& vsMore) {
        vsKeywords.insert(vsKeywords.end(), vsMore.begin(), vsMore.end());
    };
    // The blocks are appended in the order the command line reads them, so callers see the
    // keywords in the order a user types them.
    append(keywordsOf(aDimensionKeywords));
    append(keywordsOf(aCategoryKeywords));
    append(keywordsOf(aDiffusivities));
    append(keywordsOf(aDataTypeKeywords));
    // presmooth is a single keyword, not a table, so it is pushed on its own between the data
    // types and the transfer keywords.
    vsKeywords.push_back(sPresmoothKeyword);
    append(keywordsOf(aTransferKeywords));
    return vsKeywords;
}
