// Small fixtures several tests share: vectors, a recording diffusivity, stream capture, argv for a
// parser and a dense solve.
#ifndef NLDIFF_TESTS_FIXTURES_H
#define NLDIFF_TESTS_FIXTURES_H

// Small fixtures the filter and file tests share: vectors from value lists and back, images,
// sums, comparisons with a tolerance or bit for bit, captured streams and a dense solver.

#include "algebra/vector.h"
#include "filter/diffusionfunctions/DiffusionFunction.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

inline MathTL::Vector<double> vectorOf(const std::vector<double>& vdValues) {
    MathTL::Vector<double> v(vdValues.size(), true);
    for (std::size_t i = 0; i < vdValues.size(); ++i) {
        v[i] = vdValues[i];
    }
    return v;
}

inline std::vector<double> valuesOf(const MathTL::Vector<double>& v) {
    std::vector<double> vdValues(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        vdValues[i] = v[i];
    }
    return vdValues;
}

// An uneven image without symmetries, so that no axis or border is spared; each phase gives
// another one, a colour channel each.
inline MathTL::Vector<double> unevenImage(int N, double dPhase = 0.3) {
    MathTL::Vector<double> v(N, true);
    for (int p = 0; p < N; ++p) {
        v[p] = 0.5 + 0.4 * std::sin(0.9 * p + dPhase) + 0.1 * (p % 3);
    }
    return v;
}

inline double sumOf(const MathTL::Vector<double>& v) {
    double dSum = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        dSum += v[i];
    }
    return dSum;
}

// Every entry within dTolerance of the expected one; a failure names the entry.
inline void expectNear(const MathTL::Vector<double>& vActual, const std::vector<double>& vExpected,
                       double dTolerance) {
    ASSERT_EQ(vActual.size(), vExpected.size());
    for (std::size_t i = 0; i < vExpected.size(); ++i) {
        EXPECT_NEAR(vActual[i], vExpected[i], dTolerance) << "entry " << i;
    }
}

// The same bits: tells -0 from 0 and one NaN from another.
inline bool sameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Remembers every argument it is asked for, in the order of the calls, and diffuses linearly.
class RecordingDiffusivity : public DiffusionFunction {
public:
    double diffusivity(double s) override {
        vArguments.push_back(s);
        return 1.0;
    }
    std::vector<double> vArguments;
};

// Collects what is written on a stream while it lives, and gives the stream its buffer back.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : target(stream), pOld(stream.rdbuf(captured.rdbuf())) {}
    ~StreamCapture() { target.rdbuf(pOld); }
    // A copy would hand the stream back twice.
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return captured.str(); }

private:
    std::ostringstream captured; // declared first: the stream is pointed at it on construction
    std::ostream& target;
    std::streambuf* pOld;
};

// argv for a parser: writable copies of the words.
class Arguments {
public:
    explicit Arguments(std::vector<std::string> vsWords) : vsWords(std::move(vsWords)) {
        for (std::string& s : this->vsWords) {
            vpWords.push_back(s.data());
        }
        vpWords.push_back(nullptr);
    }
    // vpWords points into the strings.
    Arguments(const Arguments&) = delete;
    Arguments& operator=(const Arguments&) = delete;

    int count() const { return static_cast<int>(vsWords.size()); }
    char** values() { return vpWords.data(); }

private:
    std::vector<std::string> vsWords;
    std::vector<char*> vpWords;
};

// Solves a.x = b for a full square matrix by Gaussian elimination with partial pivoting.
inline std::vector<double> solveDense(std::vector<std::vector<double>> a, std::vector<double> b) {
    const std::size_t n = b.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t iPivot = c;
        for (std::size_t r = c + 1; r < n; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[iPivot][c])) {
                iPivot = r;
            }
        }
        std::swap(a[c], a[iPivot]);
        std::swap(b[c], b[iPivot]);
        for (std::size_t r = c + 1; r < n; ++r) {
            const double f = a[r][c] / a[c][c];
            for (std::size_t j = c; j < n; ++j) {
                a[r][j] -= f * a[c][j];
            }
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (std::size_t r = n; r-- > 0;) {
        double dRest = b[r];
        for (std::size_t j = r + 1; j < n; ++j) {
            dRest -= a[r][j] * x[j];
        }
        x[r] = dRest / a[r][r];
    }
    return x;
}

#endif
