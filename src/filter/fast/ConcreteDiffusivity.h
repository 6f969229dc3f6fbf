#ifndef NLDIFF_CONCRETEDIFFUSIVITY_H
#define NLDIFF_CONCRETEDIFFUSIVITY_H

#include "filter/diffusionfunctions/DiffusionBFB.h"
#include "filter/diffusionfunctions/DiffusionCharbonnier.h"
#include "filter/diffusionfunctions/DiffusionFAB.h"
#include "filter/diffusionfunctions/DiffusionHollmer.h"
#include "filter/diffusionfunctions/DiffusionLinear.h"
#include "filter/diffusionfunctions/DiffusionPeronaMalik.h"
#include "filter/diffusionfunctions/DiffusionTV.h"
#include "filter/diffusionfunctions/DiffusionTukey.h"
#include "filter/diffusionfunctions/DiffusionWeickert.h"

#include <type_traits>
#include <typeinfo>

// Calls body(g) with g evaluating the diffusivity of the object's own class by a direct call
// (the same function the virtual call reaches), or by the virtual call for a class not listed.
template <class Body> void withConcreteDiffusivity(DiffusionFunction& f, const Body& body) {
    const std::type_info& type = typeid(f);
    const auto bind = [&](auto* pConcrete) {
        using Concrete = std::remove_pointer_t<decltype(pConcrete)>;
        Concrete& concrete = static_cast<Concrete&>(f);
        body([&concrete](double s) { return concrete.Concrete::diffusivity(s); });
    };
    if (type == typeid(DiffusionPeronaMalik)) {
        bind(static_cast<DiffusionPeronaMalik*>(nullptr));
    } else if (type == typeid(DiffusionTukey)) {
        bind(static_cast<DiffusionTukey*>(nullptr));
    } else if (type == typeid(DiffusionCharbonnier)) {
        bind(static_cast<DiffusionCharbonnier*>(nullptr));
    } else if (type == typeid(DiffusionHollmer)) {
        bind(static_cast<DiffusionHollmer*>(nullptr));
    } else if (type == typeid(DiffusionLinear)) {
        bind(static_cast<DiffusionLinear*>(nullptr));
    } else if (type == typeid(DiffusionFAB)) {
        bind(static_cast<DiffusionFAB*>(nullptr));
    } else if (type == typeid(DiffusionTV)) {
        bind(static_cast<DiffusionTV*>(nullptr));
    } else if (type == typeid(DiffusionBFB)) {
        bind(static_cast<DiffusionBFB*>(nullptr));
    } else if (type == typeid(DiffusionWeickert)) {
        bind(static_cast<DiffusionWeickert*>(nullptr));
    } else {
        body([&f](double s) { return f.diffusivity(s); });
    }
}

#endif
