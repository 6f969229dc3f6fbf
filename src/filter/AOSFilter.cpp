// The banded solver and the AOS sum of every plain filter. The fast filters reproduce both in
// src/filter/fast/common/LaneSolver (thomas's arithmetic per element, AOS's 0.0 + x and adds), on
// lines solved side by side; FastAxisSolver and FastAnisotropicBands form the entries.

#include "filter/AOSFilter.h"

#include "text/Language.h"

#include <iostream>

// The counter of failed solves starts at zero, and each failing return of thomas adds one.
AOSFilter::AOSFilter() : iFailedSolveCount(0) {}

AOSFilter::~AOSFilter() {}

// Solves a banded system with diagonal alpha (N entries) and lower band gamma and upper band beta
// (N - k entries each), where the band distance k is read from the sizes. Returns 0 on success; on
// failure it returns 1 and counts the failure.
int AOSFilter::thomas(const MathTL::Vector<double>& gamma, const MathTL::Vector<double>& alpha,
                      const MathTL::Vector<double>& beta, const MathTL::Vector<double>& d,
                      MathTL::Vector<double>& loesung) {
    const size_t N = alpha.size();
    if (loesung.size() != N || d.size() != N || gamma.size() != beta.size()) {
        std::cerr << say("Thomas-Algorithmus: falsche Vektor-Dimension!",
                         "error: Thomas algorithm: wrong vector dimensions")
                  << std::endl;
        ++iFailedSolveCount;
        return 1;
    }
    // Example: N = 12 and gamma.size() = 9 give k = 3. An empty band gives k = N. A band longer
    // than N wraps the unsigned difference to a huge k, so the k >= N test rejects both.
    const size_t k = N - gamma.size();
    if (k == 0 || k >= N) {
        std::cerr << say("Thomas-Algorithmus: Solche Diagonalen gibt es nicht!",
                         "error: Thomas algorithm: no such diagonals")
                  << std::endl;
        ++iFailedSolveCount;
        return 1;
    }

    MathTL::Vector<double> l(N - k, true);
    MathTL::Vector<double> m(N, true);
    MathTL::Vector<double> y(N, true);

    // The first k rows have no lower partner, so their pivots are the diagonal entries unchanged.
    for (size_t i = 0; i < k; ++i) {
        m[i] = alpha[i];
    }
    // LR decomposition without pivoting; an exact zero pivot stops it, a NaN does not.
    for (size_t i = 0; i < N - k; ++i) {
        if (m[i] == 0.0) {
            std::cerr
                << say("Thomas-Algorithmus: Fehler in LR-Zerlegung: Division durch Null bei i = ",
                       "error: Thomas algorithm: division by zero in the LR decomposition at i = ")
                << i << say(" Abbruch", ", stopped") << std::endl;
            ++iFailedSolveCount;
            return 1;
        }
        l[i] = gamma[i] / m[i];
        m[i + k] = alpha[i + k] - l[i] * beta[i];
    }

    for (size_t i = 0; i < k; ++i) {
        y[i] = d[i];
    }
    // Each row takes its lower partner k places back, which is already solved.
    for (size_t i = k; i < N; ++i) {
        y[i] = d[i] - l[i - k] * y[i - k];
    }

    // The last k unknowns have no upper partner, so each is simply y[i] / m[i].
    for (size_t i = N; i-- > N - k;) {
        if (m[i] == 0.0) {
            std::cerr << say("Thomas-Algorithmus: Fehler in Vorwaerts-Substitution: Division durch "
                             "Null bei i =  ",
                             "error: Thomas algorithm: division by zero in the forward "
                             "substitution at i = ")
                      << i << say(" Abbruch", ", stopped") << std::endl;
            ++iFailedSolveCount;
            return 1;
        }
        loesung[i] = y[i] / m[i];
    }
    // Going downward, every other unknown uses its upper partner k places on, which is already
    // known.
    for (size_t i = N - k; i-- > 0;) {
        if (m[i] == 0.0) {
            std::cerr
                << say("Thomas-Algorithmus: Fehler in Rueckwaerts-Substitution: Division durch "
                       "Null bei i =  ",
                       "error: Thomas algorithm: division by zero in the back substitution at i = ")
                << i << say(" Abbruch", ", stopped") << std::endl;
            ++iFailedSolveCount;
            return 1;
        }
        loesung[i] = (y[i] - beta[i] * loesung[i + k]) / m[i];
    }
    return 0;
}

// Applies every operator 1..iOperatorCount to the same input and stores the sum of their solutions
// in vSolution. Always returns 0; failed solves show up only in iFailedSolveCount.
int AOSFilter::AOS(int iOperatorCount, const MathTL::Vector<double>* vaAu,
                   const MathTL::Vector<double>* vaAd, const MathTL::Vector<double>* vaAo,
                   MathTL::Vector<double>& vSolution) {
    // The copy keeps the right-hand side for every solve, because vSolution is cleared to serve as
    // the sum.
    MathTL::Vector<double> ucopy;
    ucopy = vSolution;
    vSolution = 0.0;
    MathTL::Vector<double> v(vSolution.size(), true);
    // The operators carry the factor 1/m of the scheme, so the solutions are only added.
    for (int j = 1; j <= iOperatorCount; ++j) {
        thomas(vaAu[j], vaAd[j], vaAo[j], ucopy, v);
        vSolution.add(v);
        // Clearing v means a solve that stops early adds 0 for each entry it did not write,
        // instead of the previous operator's solution.
        v = 0.0;
    }
    return 0;
}
