// The tridiagonal solver of both fast filters. Mirrors AOSFilter::thomas and the sum of
// AOSFilter::AOS (src/filter/AOSFilter.cpp), taken on strips: W whole lines of one system solved
// side by side, one line per lane, so that every inner loop runs over the lanes; element t of
// lane w lies at [t * S + w] in the image and at [t * W + w] in the strip's scratch. A strip
// reads and writes only its own lines and the scratch it is handed, so strips can be solved in
// any order.

#ifndef NLDIFF_LANESOLVER_H
#define NLDIFF_LANESOLVER_H

#include <cstddef>

// The plain solver chains the lines of one direction into a single system through the zero band
// entries at the line breaks; a strip solves every line on its own. Both give the same bits
// whenever every solution value is finite: across a break, l = 0 / m and 0 * x are then zeros,
// which can flip no more than the sign of a zero, and an AOS sum, started as 0.0 + x, never holds
// a -0.0 for that sign to show in. A zero pivot makes the solution at its row infinite or NaN.
// So one check covers both: each strip adds x - x per lane (+0 for a finite x, NaN otherwise).
// A fast step whose check fails has left its iterate as it was, and the filter takes that step
// the plain way, which also gives the plain solver's messages, partial solutions and
// failed-solve count.
namespace lane {

// Lanes of one strip at most.
constexpr int kStripWidth = 128;

// How a solution joins the AOS sum. AOS sets the sum to +0.0 and adds each system's solution,
// so the first system gives 0.0 + x (a -0.0 becomes +0.0); scratch keeps x as it is.
enum class Into { scratch, start, add };

template <Into J> [[gnu::always_inline]] inline void join(double& dSum, double x) {
    if constexpr (J == Into::scratch) {
        dSum = x;
    } else if constexpr (J == Into::start) {
        dSum = 0.0 + x;
    } else {
        dSum = dSum + x;
    }
}

// thomas's arithmetic for one element, in its names: alpha the diagonal, beta the upper band,
// gamma the lower band, l the multiplier, m the pivot, y the forward value, loesung the solution.
// Always inlined, so that each filter's loops keep their own compile flags.

// m[i + k] = alpha[i + k] - l[i] * beta[i]
[[gnu::always_inline]] inline double pivot(double dAlpha, double l, double dBeta) {
    return dAlpha - l * dBeta;
}
// y[i] = d[i] - l[i - k] * y[i - k]
[[gnu::always_inline]] inline double forward(double d, double l, double y) {
    return d - l * y;
}
// l[i] = gamma[i] / m[i]
[[gnu::always_inline]] inline double multiplier(double dGamma, double m) {
    return dGamma / m;
}
// loesung[i] = (y[i] - beta[i] * loesung[i + k]) / m[i]; for the last k rows y[i] / m[i].
[[gnu::always_inline]] inline double solution(double y, double dBeta, double x, double m) {
    return (y - dBeta * x) / m;
}
[[gnu::always_inline]] inline double lastSolution(double y, double m) {
    return y / m;
}

// A sweep along a strided axis reads a new page with every row, and the hardware's stream
// prefetcher does not cross pages: the rows kPrefetchRows ahead of a sweep are fetched while it
// works on the current one.
constexpr std::size_t kPrefetchRows = 4;

// Fetches the W values from p on into the cache, to be read (or written, bWrite).
template <bool bWrite = false>
[[gnu::always_inline]] inline void prefetchRow(const double* p, std::size_t W) {
    for (std::size_t k = 0; k < W; k += 8) {
        __builtin_prefetch(p + k, bWrite ? 1 : 0);
    }
}

// Adds x - x to the check of x's lane: +0 for a finite x, NaN otherwise.
[[gnu::always_inline]] inline void check(double& dCheck, double x) {
    dCheck = dCheck + (x - x);
}

// true when every solution value checked into the kStripWidth lanes of pCheck since they were
// last cleared was finite; clears them.
bool passed(double* pCheck);

// The pivots pM[0..n-1] and multipliers pL[0..n-2] of a line whose rows are alike except at its
// ends: the diagonal dEnd in rows 0 and n - 1, dInner inside, every band entry dBand. They do not
// depend on the right-hand side, so one line's serve every line of the same system. Returns false
// when a pivot is 0. Assumes n >= 2.
bool factoriseLine(int n, double dEnd, double dInner, double dBand, double* pM, double* pL);

// thomas on a strip of lines with the factors of factoriseLine: the forward values y go to
// pForward, the solutions are joined into pOut. pD and pOut may be the same.
template <Into J>
void solveFactorised(int n, int S, int W, const double* pD, double* pOut, const double* pM,
                     const double* pL, double dBand, double* pForward, double* pCheck);

// The back substitution of a strip whose pivots pM, forward values pY and upper band entries
// pBand (of the pair (t, t + 1)) lie in its scratch; the solutions are joined into pOut. Lanes
// 0 .. iLong - 1 have n elements, lanes iLong .. W - 1 one less, as the chains of one band
// distance through a whole image do.
template <Into J>
void backSubstitute(int n, int S, int W, int iLong, const double* pM, const double* pY,
                    const double* pBand, double* pOut, double* pCheck);

// Rows of stride 1 as lanes: W neighbouring rows of n values from pRows into pStrip[t * S + w],
// and back from the strip, joined into the rows; S defaults to W.
void transposeIn(const double* pRows, int n, int W, double* pStrip, int S = 0);
template <Into J> void transposeOut(const double* pStrip, int n, int W, double* pRows, int S = 0);
// AOS's sum of the strip's solutions, taken first, and those of another system in the rows
// apOther[0..W-1]: pRows[w * n + t] = (0.0 + pStrip[t * W + w]) + apOther[w][t].
void transposeOutSum(const double* pStrip, int n, int W, const double* const* apOther,
                     double* pRows);

} // namespace lane

#endif
