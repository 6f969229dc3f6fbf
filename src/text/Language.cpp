/*
 * Keeps the run's message language in one atomic that starts as German, so a run that never calls
 * setMessageLanguage speaks German; both overloads of say() pick one of their two texts by that
 * value.
 */
#include "text/Language.h"

#include <atomic>

namespace {

// Written once before any work starts, read from any thread.
std::atomic<Language> currentLanguage{Language::german};

} // namespace

void setMessageLanguage(Language language) {
    currentLanguage.store(language, std::memory_order_relaxed);
}

Language messageLanguage() {
    return currentLanguage.load(std::memory_order_relaxed);
}

const char* say(const char* sGerman, const char* sEnglish) {
    return messageLanguage() == Language::english ? sEnglish : sGerman;
}

std::string say(const std::string& sGerman, const std::string& sEnglish) {
    return messageLanguage() == Language::english ? sEnglish : sGerman;
}
