// The lane solver of both fast filters; mirrors AOSFilter::thomas and the sum of AOSFilter::AOS
// (src/filter/AOSFilter.cpp).

#include "filter/fast/common/LaneSolver.h"

#include <algorithm>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lane {

// Reads and clears all kStripWidth lanes, not only the W a strip used, so the next strip starts
// from +0 everywhere. A lane passes only if its sum is exactly 0.0, and NaN compares unequal to
// everything, so one infinite or NaN solution fails the strip; the clearing still runs for each
// lane after a failure, since && skips only the comparison.
bool passed(double* pCheck) {
    bool bFinite = true;
    for (int w = 0; w < kStripWidth; ++w) {
        bFinite = bFinite && pCheck[w] == 0.0;
        pCheck[w] = 0.0;
    }
    return bFinite;
}

// Row 0's pivot is dEnd, each multiplier is dBand over the pivot above it, and each later pivot is
// its row's diagonal minus that multiplier times dBand. Example n = 3, dEnd 2, dInner 3, dBand -1:
// m0 = 2, l0 = -0.5, m1 = 3 - 0.5 = 2.5, l1 = -0.4, m2 = 2 - 0.4 = 1.6.
bool factoriseLine(int n, double dEnd, double dInner, double dBand, double* pM, double* pL) {
    // thomas's decomposition along one line, as it runs for the first line of the system.
    pM[0] = dEnd;
    for (int t = 0; t < n - 1; ++t) {
        pL[t] = multiplier(dBand, pM[t]);
        // Only row n - 1 takes dEnd here; with n = 2 that is already row 1, so the line has no
        // inner row.
        pM[t + 1] = pivot(t + 1 == n - 1 ? dEnd : dInner, pL[t], dBand);
    }
    bool bNonZero = true;
    // The pivots are tested only after both arrays are filled; a zero pivot leaves infinite or NaN
    // factors after it, and the false return is what tells the caller not to use them.
    for (int t = 0; t < n; ++t) {
        bNonZero = bNonZero && pM[t] != 0.0;
    }
    return bNonZero;
}

// The forward sweep writes every row's y into the packed scratch pForward (stride W), then the
// backward sweep from row N - 1 keeps each lane's solution of the row below in daX. The backward
// sweep reads only pForward, pM and daX, so writing pOut cannot disturb a pD that is the same
// array. W may not exceed kStripWidth, the size of daX.
template <Into J>
void solveFactorised(int n, int S, int W, const double* pD, double* pOut,
                     const double* __restrict pM, const double* __restrict pL, double dBand,
                     double* __restrict pForward, double* __restrict pCheck) {
    const size_t s = static_cast<size_t>(S);
    const size_t w = static_cast<size_t>(W);
    const size_t N = static_cast<size_t>(n);
    for (size_t k = 0; k < w; ++k) {
        pForward[k] = pD[k];
    }
    // S > W means this strip's image rows lie S apart rather than packed, so only then are rows
    // prefetched ahead.
    const bool bStrided = s > w;
    for (size_t t = 1; t < N; ++t) {
        const double* __restrict const d = pD + t * s;
        const double* __restrict const yp = pForward + (t - 1) * w;
        double* __restrict const yt = pForward + t * w;
        const double l = pL[t - 1];
        if (bStrided && t + kPrefetchRows < N) {
            prefetchRow(d + kPrefetchRows * s, w);
        }
        for (size_t k = 0; k < w; ++k) {
            yt[k] = forward(d[k], l, yp[k]);
        }
    }
    double daX[kStripWidth];
    {
        double* __restrict const out = pOut + (N - 1) * s;
        const double* __restrict const yt = pForward + (N - 1) * w;
        const double m = pM[N - 1];
        for (size_t k = 0; k < w; ++k) {
            const double x = lastSolution(yt[k], m);
            daX[k] = x;
            join<J>(out[k], x);
            check(pCheck[k], x);
        }
    }
    // With an unsigned t, t-- > 0 visits N - 2 down to 0 without wrapping; for N = 3 it runs t =
    // 1, then t = 0.
    for (size_t t = N - 1; t-- > 0;) {
        double* __restrict const out = pOut + t * s;
        const double* __restrict const yt = pForward + t * w;
        const double m = pM[t];
        // The sweep climbs, so the rows ahead lie above; they are fetched for writing because join
        // stores into them, and only while t - kPrefetchRows is still a row of the line.
        if (bStrided && t >= kPrefetchRows) {
            prefetchRow<true>(out - kPrefetchRows * s, w);
        }
        for (size_t k = 0; k < w; ++k) {
            const double x = solution(yt[k], dBand, daX[k], m);
            daX[k] = x;
            join<J>(out[k], x);
            check(pCheck[k], x);
        }
    }
}

namespace {

// Row t of a back substitution, lanes k0 .. k1 - 1; daX holds each lane's solution of row t + 1.
template <Into J>
inline void backRow(size_t k0, size_t k1, const double* __restrict yt, const double* __restrict bt,
                    const double* __restrict mt, double* __restrict out, double* __restrict pCheck,
                    double* __restrict daX) {
    for (size_t k = k0; k < k1; ++k) {
        const double x = solution(yt[k], bt[k], daX[k], mt[k]);
        daX[k] = x;
        join<J>(out[k], x);
        check(pCheck[k], x);
    }
}

// The last row of a line, which has no upper band.
template <Into J>
inline void lastRow(size_t k0, size_t k1, const double* __restrict yt, const double* __restrict mt,
                    double* __restrict out, double* __restrict pCheck, double* __restrict daX) {
    for (size_t k = k0; k < k1; ++k) {
        const double x = lastSolution(yt[k], mt[k]);
        daX[k] = x;
        join<J>(out[k], x);
        check(pCheck[k], x);
    }
}

} // namespace

// Lane k's pivot, forward value and upper band of row t sit at [t * W + k] in the scratch. Example
// n = 5, W = 8, iLong = 3: row 4 solves lanes 0..2, row 3 continues lanes 0..2 and starts lanes
// 3..7 with lastRow, and rows 2..0 continue all eight lanes.
template <Into J>
void backSubstitute(int n, int S, int W, int iLong, const double* pM, const double* pY,
                    const double* pBand, double* pOut, double* pCheck) {
    const size_t s = static_cast<size_t>(S);
    const size_t w = static_cast<size_t>(W);
    const size_t iLast = static_cast<size_t>(n) - 1;
    const size_t iLongLanes = static_cast<size_t>(iLong);
    double daX[kStripWidth];
    // Lanes iLong .. W - 1 have no row n - 1; their daX entries are first written at row n - 2.
    lastRow<J>(0, iLongLanes, pY + iLast * w, pM + iLast * w, pOut + iLast * s, pCheck, daX);
    const bool bStrided = s > w;
    for (size_t t = iLast; t-- > 0;) {
        if (bStrided && t >= kPrefetchRows) {
            prefetchRow<true>(pOut + (t - kPrefetchRows) * s, w);
        }
        // Lanes whose line goes on after row t; the others end in it.
        const size_t iOn = t + 1 == iLast ? iLongLanes : w;
        backRow<J>(0, iOn, pY + t * w, pBand + t * w, pM + t * w, pOut + t * s, pCheck, daX);
        lastRow<J>(iOn, w, pY + t * w, pM + t * w, pOut + t * s, pCheck, daX);
    }
}

namespace {

// Blocks of 16 x 16 keep both the rows and the strip rows they touch in a few cache lines.
constexpr int kBlock = 16;

#if defined(__SSE2__)
// Pairs: the values at t and t + 1 of two neighbouring lanes, moved between rows and strip by
// an exchange of the two registers' halves.
using Pair = __m128d;

template <Into J> [[gnu::always_inline]] inline void joinPair(double* pSum, Pair x) {
    if constexpr (J == Into::scratch) {
        _mm_storeu_pd(pSum, x);
    } else if constexpr (J == Into::start) {
        _mm_storeu_pd(pSum, _mm_add_pd(_mm_setzero_pd(), x));
    } else {
        _mm_storeu_pd(pSum, _mm_add_pd(_mm_loadu_pd(pSum), x));
    }
}
#endif

// Calls pair(w, t) for the pairs of lanes w, w + 1 and positions t, t + 1 of one block and
// single(w, t) for the rest, block by block.
template <class PairCall, class SingleCall>
[[gnu::always_inline]] inline void byBlocks(int n, int W, const PairCall& pair,
                                            const SingleCall& single) {
    // Only t is cut into blocks; each block covers every lane. Inside a block, lane pairs take t
    // in pairs, an odd last t goes singly for both lanes, and an odd last lane goes singly over
    // the block. Example W = 5, block of 7: pairs at t = 0, 2, 4 for lanes 0-1 and 2-3, singles at
    // t = 6 for lanes 0..3, then lane 4 alone.
    for (int t0 = 0; t0 < n; t0 += kBlock) {
        const int tEnd = std::min(n, t0 + kBlock);
        int w = 0;
#if defined(__SSE2__)
        for (; w + 1 < W; w += 2) {
            int t = t0;
            for (; t + 1 < tEnd; t += 2) {
                pair(w, t);
            }
            for (; t < tEnd; ++t) {
                single(w, t);
                single(w + 1, t);
            }
        }
#else
        (void)pair;
#endif
        for (; w < W; ++w) {
            for (int t = t0; t < tEnd; ++t) {
                single(w, t);
            }
        }
    }
}

} // namespace

void transposeIn(const double* pRows, int n, int W, double* pStrip, int S) {
    const size_t iRow = static_cast<size_t>(n);
    S = S > 0 ? S : W;
    byBlocks(
        n, W,
        [&](int w, int t) {
#if defined(__SSE2__)
            const double* const pRow = pRows + w * iRow + t;
            const Pair a = _mm_loadu_pd(pRow);
            const Pair b = _mm_loadu_pd(pRow + iRow);
            // unpacklo puts row w's and row w + 1's values at t side by side, which are strip row
            // t's lanes w and w + 1; unpackhi does the same for t + 1.
            _mm_storeu_pd(pStrip + t * static_cast<std::ptrdiff_t>(S) + w, _mm_unpacklo_pd(a, b));
            _mm_storeu_pd(pStrip + (t + 1) * static_cast<std::ptrdiff_t>(S) + w,
                          _mm_unpackhi_pd(a, b));
#endif
        },
        [&](int w, int t) { pStrip[t * S + w] = pRows[w * iRow + t]; });
}

template <Into J> void transposeOut(const double* pStrip, int n, int W, double* pRows, int S) {
    const size_t iRow = static_cast<size_t>(n);
    S = S > 0 ? S : W;
    byBlocks(
        n, W,
        [&](int w, int t) {
#if defined(__SSE2__)
            // The reverse exchange: strip rows t and t + 1 at lanes w and w + 1 become positions t
            // and t + 1 of rows w and w + 1.
            const Pair a = _mm_loadu_pd(pStrip + t * static_cast<std::ptrdiff_t>(S) + w);
            const Pair b = _mm_loadu_pd(pStrip + (t + 1) * static_cast<std::ptrdiff_t>(S) + w);
            double* const pRow = pRows + w * iRow + t;
            joinPair<J>(pRow, _mm_unpacklo_pd(a, b));
            joinPair<J>(pRow + iRow, _mm_unpackhi_pd(a, b));
#endif
        },
        [&](int w, int t) { join<J>(pRows[w * iRow + t], pStrip[t * S + w]); });
}

// The strip's stride is always W here. Both paths add +0.0 to the strip value first and the other
// system's value second, so a value gets the same bits whether it went through a pair or singly.
void transposeOutSum(const double* pStrip, int n, int W, const double* const* apOther,
                     double* pRows) {
    const size_t iRow = static_cast<size_t>(n);
    byBlocks(
        n, W,
        [&](int w, int t) {
#if defined(__SSE2__)
            const Pair a = _mm_loadu_pd(pStrip + t * static_cast<std::ptrdiff_t>(W) + w);
            const Pair b = _mm_loadu_pd(pStrip + (t + 1) * static_cast<std::ptrdiff_t>(W) + w);
            const Pair zero = _mm_setzero_pd();
            double* const pRow = pRows + w * iRow + t;
            _mm_storeu_pd(pRow, _mm_add_pd(_mm_add_pd(zero, _mm_unpacklo_pd(a, b)),
                                           _mm_loadu_pd(apOther[w] + t)));
            _mm_storeu_pd(pRow + iRow, _mm_add_pd(_mm_add_pd(zero, _mm_unpackhi_pd(a, b)),
                                                  _mm_loadu_pd(apOther[w + 1] + t)));
#endif
        },
        [&](int w, int t) { pRows[w * iRow + t] = (0.0 + pStrip[t * W + w]) + apOther[w][t]; });
}

// The header declares these templates without bodies, so calls from other files link against these
// instances: all three joins for both solvers, start for transposeOut.
template void solveFactorised<Into::scratch>(int, int, int, const double*, double*, const double*,
                                             const double*, double, double*, double*);
template void solveFactorised<Into::start>(int, int, int, const double*, double*, const double*,
                                           const double*, double, double*, double*);
template void solveFactorised<Into::add>(int, int, int, const double*, double*, const double*,
                                         const double*, double, double*, double*);
template void backSubstitute<Into::scratch>(int, int, int, int, const double*, const double*,
                                            const double*, double*, double*);
template void backSubstitute<Into::start>(int, int, int, int, const double*, const double*,
                                          const double*, double*, double*);
template void backSubstitute<Into::add>(int, int, int, int, const double*, const double*,
                                        const double*, double*, double*);
template void transposeOut<Into::start>(const double*, int, int, double*, int);

} // namespace lane
