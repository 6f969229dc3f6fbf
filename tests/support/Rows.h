#ifndef NLDIFF_TESTS_ROWS_H
#define NLDIFF_TESTS_ROWS_H

// Parameterised tests are tables whose rows carry their names.

#include <gtest/gtest.h>

#include <string>

// Names a parameterised case after its row's sName (or name), so that a failure says which row
// broke and the row can be run alone.
template <class Row> std::string rowName(const testing::TestParamInfo<Row>& info) {
    if constexpr (requires { info.param.sName; }) {
        return std::string(info.param.sName);
    } else {
        return std::string(info.param.name);
    }
}

#endif
