// Compares the StartExtraction that a plug-in's public header declares with
// the type through which the front end calls it. Included by one source per
// plug-in (the headers all declare a global StartExtraction of their own).
// A header that is not in the tree yet, or does not declare the function yet,
// is passed over: qualified look-up of ::StartExtraction finds the probe below
// only when the global namespace declares none.
#pragma once

#include <type_traits>

#include "logic/start_signatures.h"

namespace veltra_probe {
struct NotDeclared;
NotDeclared* StartExtraction(...);
}  // namespace veltra_probe
using namespace veltra_probe;

#define VELTRA_CHECK_START_TYPE(Expected)                                                      \
    namespace {                                                                                \
    using Declared = decltype(&::StartExtraction);                                             \
    static_assert(                                                                             \
        std::is_same_v<Declared, veltra_probe::NotDeclared* (*)(...)> ||                       \
            std::is_same_v<Declared, veltra::frontend::Expected*>,                             \
        "the plug-in's StartExtraction differs from the type the front end calls it through"); \
    }
