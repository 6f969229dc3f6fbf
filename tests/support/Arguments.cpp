// Word lists and argument vectors for the tests.
#include "Arguments.h"

#include <sstream>
#include <utility>

// Extraction with >> skips any run of whitespace, so "a   b " yields {"a", "b"} with no empty
// words.
std::vector<std::string> words(const std::string& sText) {
    std::istringstream in(sText);
    std::vector<std::string> vs;
    for (std::string s; in >> s;) {
        vs.push_back(s);
    }
    return vs;
}

std::vector<std::string> words(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

// The words are moved into the member before pointers into them are taken. The null pointer ends
// the argv.
ArgumentVector::ArgumentVector(std::vector<std::string> vsWordsIn) : vsWords(std::move(vsWordsIn)) {
    vpWords.reserve(vsWords.size() + 1);
    for (std::string& s : vsWords) {
        vpWords.push_back(s.data());
    }
    vpWords.push_back(nullptr);
}
