#ifndef NLDIFF_WRITERSETTINGS_H
#define NLDIFF_WRITERSETTINGS_H

// Settings a job gives the writer of its output's format (a compression quality, say), and
// the options through which a format's record declares the settings its writer takes.

#include <map>
#include <string>

// A setting a format's writer takes, and the value it uses when the job gives none.
struct WriterOption {
    const char* sName;
    double dDefault;
};

// The job's settings for the output's writer, by name.
class WriterSettings {
public:
    void set(const std::string& sName, double dValue) { values[sName] = dValue; }

    // The job's value of the option, or the option's default.
    double value(const WriterOption& option) const {
        const auto it = values.find(option.sName);
        return it != values.end() ? it->second : option.dDefault;
    }

private:
    std::map<std::string, double> values;
};

#endif
