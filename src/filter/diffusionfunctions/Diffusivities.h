// The diffusivities' table: one row per diffusivity class, with its keyword on the command line,
// the number of parameters it takes and its formula. The command line's parsers, hints and help,
// the fuzzers and the fast filters' dispatch all read it: a new diffusivity is its class, its
// enumerator and one row here.
#ifndef NLDIFF_DIFFUSIVITIES_H
#define NLDIFF_DIFFUSIVITIES_H

#include "filter/diffusionfunctions/DiffusionBFB.h"
#include "filter/diffusionfunctions/DiffusionCharbonnier.h"
#include "filter/diffusionfunctions/DiffusionFAB.h"
#include "filter/diffusionfunctions/DiffusionFunction.h"
#include "filter/diffusionfunctions/DiffusionHollmer.h"
#include "filter/diffusionfunctions/DiffusionLinear.h"
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"
#include "filter/diffusionfunctions/DiffusionTV.h"
#include "filter/diffusionfunctions/DiffusionTukey.h"
#include "filter/diffusionfunctions/DiffusionWeickert.h"

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>
#include <tuple>
#include <type_traits>

// Which diffusivity a job uses; each value is its row's position in the table.
enum difffunction {
    hollmer = 0,
    peronamalik = 1,
    charbonnier = 2,
    tukey = 3,
    linear = 4,
    fab = 5,
    tv = 6,
    bfb = 7,
    weickert = 8
};

// Builds a diffusivity from the parameters given on the command line; those beyond its count are
// not read.
using DiffusivityFactory = std::unique_ptr<DiffusionFunction> (*)(double dLambda1, double dLambda2);

// One row of the table as its readers see it.
struct Diffusivity {
    difffunction iFunctionType;
    const char* sKeyword;
    int iParameterCount;  // 0, 1 (lambda) or 2 (lambda1, lambda2)
    const char* sFormula; // g(s), s already squared
    // How lambda compares with a contrast K per pixel on a grid of spacing h: lambda = (K/h)^p.
    // Most compare it with s itself (p = 2); hollmer squares it first (p = 1); linear has none.
    int iContrastPower;
    DiffusivityFactory make;
};

// One row as written below: the class is part of its type, so that the fast filters can call the
// class's own function without the virtual call.
template <class Concrete, int iParameters> struct DiffusivityRow {
    static_assert(std::is_base_of_v<DiffusionFunction, Concrete>);
    static_assert(iParameters >= 0 && iParameters <= 2, "the command line holds two parameters");
    using Class = Concrete;

    difffunction iFunctionType;
    const char* sKeyword;
    const char* sFormula;
    int iContrastPower;

    static std::unique_ptr<DiffusionFunction> make([[maybe_unused]] double dLambda1,
                                                   [[maybe_unused]] double dLambda2) {
        if constexpr (iParameters == 0) {
            return std::make_unique<Concrete>();
        } else if constexpr (iParameters == 1) {
            return std::make_unique<Concrete>(dLambda1);
        } else {
            return std::make_unique<Concrete>(dLambda1, dLambda2);
        }
    }

    constexpr Diffusivity row() const {
        return {iFunctionType, sKeyword, iParameters, sFormula, iContrastPower, &make};
    }
};

// clang-format off
inline constexpr std::tuple diffusivityRows{
    DiffusivityRow<DiffusionHollmer, 1>{hollmer, "hollmer",
        "g(s) = 1 - exp(-3.315 lambda^8/s^4), g(0) = 1", 1},
    DiffusivityRow<DiffusionPeronaMalik, 1>{peronamalik, "peronamalik",
        "g(s) = 1 / (1 + s^2/lambda^2)", 2},
    DiffusivityRow<DiffusionCharbonnier, 1>{charbonnier, "charbonnier",
        "g(s) = 1 / sqrt(1 + s^2/lambda^2)", 2},
    DiffusivityRow<DiffusionTukey, 1>{tukey, "tukey",
        "g(s) = (1 - (s/lambda)^2)^2 for s <= lambda, else 0", 2},
    DiffusivityRow<DiffusionLinear, 0>{linear, "linear",
        "g(s) = 1", 0},
    DiffusivityRow<DiffusionFAB, 2>{fab, "fab",
        "g(s) = 2 exp(-s^2/lambda1^2) - exp(-s^2/lambda2^2)", 2},
    DiffusivityRow<DiffusionTV, 1>{tv, "tv",
        "g(s) = 1/lambda for s <= lambda, else 1/|s|", 2},
    DiffusivityRow<DiffusionBFB, 1>{bfb, "bfb",
        "g(s) = 1/lambda^2 for s <= lambda, else 1/s^2", 2},
    DiffusivityRow<DiffusionWeickert, 1>{weickert, "weickert",
        "g(s) = 1 - exp(-3.31488 / (s/lambda)^8), g(0) = 1", 2},
};
// clang-format on

// The rows in one array, indexed by their difffunction.
inline constexpr auto aDiffusivities =
    std::apply([](const auto&... rows) { return std::array{rows.row()...}; }, diffusivityRows);

inline const Diffusivity& diffusivityOf(difffunction iFunctionType) {
    return aDiffusivities[static_cast<std::size_t>(iFunctionType)];
}

// Calls visit(row) on the rows in order until one call returns true; whether one did. The row's
// type names the class: typename std::remove_cvref_t<decltype(row)>::Class.
template <class Visit> bool anyDiffusivityRow(const Visit& visit) {
    return std::apply([&visit](const auto&... rows) { return (visit(rows) || ...); },
                      diffusivityRows);
}

// Each row sits at its enumerator's position, and no keyword is taken twice.
constexpr bool diffusivityRowsAreConsistent() {
    for (std::size_t i = 0; i < aDiffusivities.size(); ++i) {
        if (static_cast<std::size_t>(aDiffusivities[i].iFunctionType) != i) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (std::string_view(aDiffusivities[i].sKeyword) == aDiffusivities[j].sKeyword) {
                return false;
            }
        }
    }
    return true;
}
static_assert(diffusivityRowsAreConsistent(), "rows in enumerator order, keywords distinct");

#endif
