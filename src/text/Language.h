#ifndef NLDIFF_LANGUAGE_H
#define NLDIFF_LANGUAGE_H

// The language of the messages a run gives. The positional command line speaks German, the
// front end and the Python module English; a process is one or the other from its start, so
// the choice is made once, before any work, and every message site names both of its texts.

#include <string>

enum class Language { german, english };

// Chooses the language of every later message; called once, at the start of a run.
void setMessageLanguage(Language language);
Language messageLanguage();

// The text of a message in the run's language.
const char* say(const char* sGerman, const char* sEnglish);
std::string say(const std::string& sGerman, const std::string& sEnglish);

#endif
