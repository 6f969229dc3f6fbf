#ifndef NLDIFF_TESTS_ARGUMENTS_H
#define NLDIFF_TESTS_ARGUMENTS_H

// Command lines for the tests: lists of words, and argument vectors as main and execv take them.

#include <initializer_list>
#include <string>
#include <vector>

// The words of sText split at blanks: a command line written as one string.
std::vector<std::string> words(const std::string& sText);
// The same from words given one by one, for tables of command lines.
std::vector<std::string> words(std::initializer_list<const char*> list);

// Writable copies of the words and an argv over them, ended by a null pointer.
class ArgumentVector {
public:
    explicit ArgumentVector(std::vector<std::string> vsWords);
    ArgumentVector(const ArgumentVector&) = delete; // values() points into the strings
    ArgumentVector& operator=(const ArgumentVector&) = delete;

    int count() const { return static_cast<int>(vsWords.size()); }
    char** values() { return vpWords.data(); }

private:
    std::vector<std::string> vsWords;
    std::vector<char*> vpWords;
};

#endif
