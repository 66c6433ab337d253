// A hook for the install test (scripts/test-install), not a feature for
// users: with VELTRA_TEST_EXTRACTION=TAB:MS in the environment the program
// runs one extraction by itself and ends. It opens the bus tab TAB (0 to 8),
// presses "Go", lets the extraction run MS milliseconds and presses "Stop and
// View"; instead of opening the output file it prints "output: <file>" on
// standard output. Any message the windows would show goes to standard error
// and makes the run fail.
#pragma once

#include <optional>
#include <string>

#include "logic/plugin_binding.h"

namespace veltra::frontend {

struct TestExtraction {
    int tab = 0;
    int milliseconds = 0;
};

inline constexpr const char* kTestExtractionVariable = "VELTRA_TEST_EXTRACTION";

// The request in the environment; none when the variable is unset or not of
// the form TAB:MS.
std::optional<TestExtraction> testExtractionRequest();

// Runs the extraction with the program's libraries and the Qt application
// that exists; returns the program's exit status (0: it ran and the output
// file was handed over).
int runTestExtraction(const TestExtraction& run, ExtractorSource& plugins, PodEnumerator enumerate,
                      const std::string& dataHome);

}  // namespace veltra::frontend
