// The driver and the plug-ins as the windows reach them: by library file name
// and export name, each function bound at its first call and kept from then
// on; a library stays loaded to the end of the process.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "logic/bus_tabs.h"

namespace veltra::frontend {

// The functions of a plug-in that the monitoring window calls.
class Extractor {
  public:
    virtual ~Extractor() = default;
    virtual std::int32_t openFile(const std::string& path) = 0;
    virtual std::int32_t start(std::span<const std::uint32_t> args) = 0;
    virtual std::uint8_t overflow() = 0;
    virtual std::uint32_t count() = 0;
    virtual std::uint8_t getNextData(std::uint8_t* buffer, std::uint32_t length) = 0;
    virtual std::int32_t stop() = 0;
    virtual std::int32_t closeFile() = 0;
    // VeltraFileError: 0, or the errno of the output file's first failed
    // write, with the bytes the file holds in *held.
    virtual std::int32_t fileError(std::uint64_t* held) = 0;
};

// The plug-in of a bus tab (0 to 8), asked afresh at every call.
class ExtractorSource {
  public:
    virtual ~ExtractorSource() = default;
    virtual Extractor& extractor(int tab) = 0;
};

// Told when a library or one of its functions cannot be found; the program
// shows the message and ends. Should it return, the call fails (0). A library
// that cannot be loaded is told once; later calls into it fail quietly.
using FatalHandler = std::function<void(const std::string& message)>;

// One shared library, loaded at the first look-up.
class Library {
  public:
    Library(std::string folder, std::string fileName, FatalHandler fatal);
    // The function's address, loading the library first when needed;
    // nullptr after the fatal handler has been told.
    void* function(const char* name);
    const std::string& fileName() const { return fileName_; }

  private:
    std::string folder_;
    std::string fileName_;
    FatalHandler fatal_;
    void* handle_ = nullptr;
    bool loadFailed_ = false;
};

// The plug-ins of the nine bus tabs, found in one folder.
class PluginSet final : public ExtractorSource {
  public:
    PluginSet(const std::string& folder, FatalHandler fatal);
    ~PluginSet() override;
    Extractor& extractor(int tab) override;

  private:
    std::array<std::unique_ptr<Extractor>, kBusTabCount> plugins_;
};

// EnumerateKQPods of the driver library in folder, bound at its first call:
// fills ids (room for 255) and returns the number of pods.
using PodEnumerator = std::function<std::int32_t(std::uint32_t* ids)>;
PodEnumerator driverPodEnumerator(const std::string& folder, FatalHandler fatal);

inline constexpr const char* kDriverLibrary = "libveltra.so";
inline constexpr int kPodListSize = 255;

// The folder of the running executable, with a trailing '/'.
std::string executableFolder();

// Where the program finds the driver and the plug-ins, each with a trailing
// '/': beside the executable when the driver is there (the build tree), else
// in the installed tree's library folder and its plug-in folder, found from
// the executable's folder (bin/../lib and bin/../lib/veltra/plugins).
struct LibraryFolders {
    std::string driver;
    std::string plugins;
};
LibraryFolders libraryFolders(const std::string& executableFolder);

}  // namespace veltra::frontend
