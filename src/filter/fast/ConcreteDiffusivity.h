// Binds a diffusivity to its concrete class once per call, so that the fast filters' per-pixel
// loops call the class's own function directly instead of through a virtual call. The classes
// are those of the diffusivities' table.
#ifndef NLDIFF_CONCRETEDIFFUSIVITY_H
#define NLDIFF_CONCRETEDIFFUSIVITY_H

#include "filter/diffusionfunctions/Diffusivities.h"

#include <type_traits>
#include <typeinfo>

// Calls body(g) with g evaluating the diffusivity of the object's own class by a direct call
// (the same function the virtual call reaches), or by the virtual call for a class not in the
// table.
template <class Body> void withConcreteDiffusivity(DiffusionFunction& f, const Body& body) {
    const std::type_info& type = typeid(f);
    const bool bBound = anyDiffusivityRow([&](const auto& row) {
        using Concrete = typename std::remove_cvref_t<decltype(row)>::Class;
        if (type != typeid(Concrete)) {
            return false;
        }
        Concrete& concrete = static_cast<Concrete&>(f);
        body([&concrete](double s) { return concrete.Concrete::diffusivity(s); });
        return true;
    });
    if (!bBound) {
        body([&f](double s) { return f.diffusivity(s); });
    }
}

#endif
