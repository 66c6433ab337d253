// The end-to-end frame of the SPI and synchronous-serial plug-in tests: a
// simulated pod streams a named stimulus through the driver, and the caller's
// sequence (OpenVeltraFile, StartExtraction, poll and drain, StopExtraction,
// drain, CloseVeltraFile) is run as the front end runs it.
#pragma once

#include <string>

#include "../common/pod_extraction.h"
#include "clocked_harness.h"
#include "extractor.h"

namespace clockedtest {

class Extraction : public veltra::test::PodExtraction {
  protected:
    explicit Extraction(const char* stimulus) : PodExtraction(stimulus) {}

    // What the stimulus's first blocks decode to, at least `bytes` of text,
    // with the decoder driven directly (its settings already stored).
    template <class BeginRun, class Decode>
    std::string offlineText(std::size_t bytes, std::uint8_t* block, BeginRun beginRun,
                            Decode decode) {
        beginRun();
        return veltra::test::decodeStimulus(stimulus_, 24e6, bytes, block, kBlock, decode);
    }
};

}  // namespace clockedtest
