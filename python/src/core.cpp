// The Python module's native part, nldiff._core: it hands NumPy arrays and the front end's option
// words to the front end's run in memory and gives the filtered channels back as arrays. The
// checks, names and defaults are the front end's; the package around it (nldiff/__init__.py)
// turns Python arguments into option words.

#include "frontend/FrontEndOptions.h"
#include "frontend/InMemoryRun.h"
#include "text/Language.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace py = pybind11;

namespace {

// Ends a run between two steps once Python has raised an exception for a signal.
struct Interrupted {};

using Channels = std::vector<MathTL::Vector<double>>;

// The values of a float64 array of 2 or 3 axes, with any strides, the last axis fastest; returns
// how many are not finite.
std::size_t copyValues(const py::array& a, double* pTarget) {
    const py::ssize_t iPlanes = a.ndim() == 3 ? a.shape(0) : 1;
    const py::ssize_t iRows = a.shape(a.ndim() - 2);
    const py::ssize_t iColumns = a.shape(a.ndim() - 1);
    const py::ssize_t iPlaneStride = a.ndim() == 3 ? a.strides(0) : 0;
    const py::ssize_t iRowStride = a.strides(a.ndim() - 2);
    const py::ssize_t iColumnStride = a.strides(a.ndim() - 1);
    const char* const pBase = static_cast<const char*>(a.data());
    std::size_t iNonFinite = 0;
    for (py::ssize_t p = 0; p < iPlanes; ++p) {
        for (py::ssize_t r = 0; r < iRows; ++r) {
            const char* pRow = pBase + p * iPlaneStride + r * iRowStride;
            for (py::ssize_t c = 0; c < iColumns; ++c) {
                const double d = *reinterpret_cast<const double*>(pRow + c * iColumnStride);
                iNonFinite += std::isfinite(d) ? 0 : 1;
                *pTarget++ = d;
            }
        }
    }
    return iNonFinite;
}

// Reads channels of one shape into the front end's image; raises ValueError for what the front
// end cannot take.
frontend::LoadedImage loadChannels(const std::vector<py::array>& vArrays) {
    if (vArrays.empty()) {
        throw py::value_error("no channels");
    }
    const py::array& first = vArrays.front();
    if (first.ndim() != 2 && first.ndim() != 3) {
        throw py::value_error("an image has 2 or 3 axes, not " + std::to_string(first.ndim()));
    }
    for (const py::array& a : vArrays) {
        if (!a.dtype().is(py::dtype::of<double>())) {
            throw py::type_error("the channels must be float64 arrays");
        }
        if (a.ndim() != first.ndim() ||
            !std::equal(a.shape(), a.shape() + a.ndim(), first.shape())) {
            throw py::value_error("the channels differ in shape");
        }
    }
    frontend::LoadedImage image;
    ImageFileLayout& layout = image.content.layout;
    const auto axis = [&](py::ssize_t i) {
        const py::ssize_t n = first.shape(i);
        if (n > INT_MAX) {
            throw py::value_error("an axis of " + std::to_string(n) + " pixels is too long");
        }
        return static_cast<int>(n);
    };
    layout.iWidth = axis(first.ndim() - 1);
    layout.iHeight = axis(first.ndim() - 2);
    layout.iPages = first.ndim() == 3 ? axis(0) : 1;
    layout.iColourChannels = static_cast<int>(vArrays.size());
    if (layout.iWidth < 2 || layout.iHeight < 2 || layout.iPages < 1) {
        // The front end's message, before the channels are made for an empty image.
        return image;
    }
    std::size_t iNonFinite = 0;
    for (const py::array& a : vArrays) {
        image.vChannels.emplace_back(static_cast<std::size_t>(a.size()), false);
        iNonFinite += copyValues(a, image.vChannels.back().data());
    }
    if (iNonFinite > 0) {
        // The filter would spread them over the whole image.
        throw py::value_error("the image holds " + std::to_string(iNonFinite) +
                              " values that are not finite (NaN or infinite)");
    }
    return image;
}

// Arrays of the given shape on the filtered channels, which they keep alive.
py::list resultArrays(Channels&& vChannels, const py::array& shapeOf) {
    auto* const pOwned = new Channels(std::move(vChannels));
    const py::capsule owner(pOwned, [](void* p) { delete static_cast<Channels*>(p); });
    const std::vector<py::ssize_t> viShape(shapeOf.shape(), shapeOf.shape() + shapeOf.ndim());
    py::list arrays;
    for (MathTL::Vector<double>& v : *pOwned) {
        arrays.append(py::array_t<double>(viShape, v.data(), owner));
    }
    return arrays;
}

// One run: words are the front end's command line after the program name, without the files.
// Returns the filtered channels, the exit status and the run's messages.
py::tuple run(const std::vector<std::string>& vsWords, const std::vector<py::array>& vArrays) {
    std::vector<std::string> vsCommand = vsWords;
    vsCommand.insert(vsCommand.end(), {"--", "array", "result"});
    frontend::ArgumentVector arguments(vsCommand);
    std::ostringstream out;
    std::ostringstream err;
    const frontend::ParseResult parsed =
        frontend::parseFrontEndOptions(arguments.argc(), arguments.argv(), out, err);
    if (!parsed.options) {
        std::string sError = err.str();
        while (!sError.empty() && sError.back() == '\n') {
            sError.pop_back();
        }
        throw py::value_error(sError);
    }
    frontend::LoadedImage image = loadChannels(vArrays);

    std::ostringstream messages;
    int iStatus = 0;
    bool bInterrupted = false;
    {
        const py::gil_scoped_release release;
        const StepHook checkSignals = [](int, int) {
            const py::gil_scoped_acquire acquire;
            if (PyErr_CheckSignals() != 0) {
                throw Interrupted{};
            }
        };
        try {
            iStatus = frontend::filterInMemory(*parsed.options, image, messages, checkSignals);
        } catch (const Interrupted&) {
            bInterrupted = true;
        }
    }
    if (bInterrupted) {
        // The exception the signal's handler raised is still set.
        throw py::error_already_set();
    }
    return py::make_tuple(resultArrays(std::move(image.vChannels), vArrays.front()), iStatus,
                          messages.str());
}

} // namespace

PYBIND11_MODULE(_core, m) {
    setMessageLanguage(Language::english);
    m.doc() = "The native part of nldiff: the front end's run on arrays.";
    m.attr("__version__") = NLDIFF_VERSION;
    const frontend::FrontEndOptions defaults;
    py::dict defaultValues;
    defaultValues["diffusivity"] = defaults.sDiffusivity;
    defaultValues["along"] = defaults.sAlong;
    defaultValues["sigma"] = defaults.dSigma;
    defaultValues["rho"] = defaults.dRho;
    defaultValues["coupling"] = frontend::couplingName(defaults.coupling);
    m.attr("DEFAULTS") = defaultValues;
    m.def("run", &run, py::arg("words"), py::arg("channels"),
          "Runs `nldiff WORDS` on float64 channels of one shape; returns (channels, status, "
          "messages).");
}
