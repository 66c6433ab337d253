/*
 * Loads the plug-in and driver libraries on demand and binds their exports. Library opens its file
 * at the first lookup and reports failures through the fatal handler. Bound caches one export's
 * address. LoadedPlugin presents one bus tab's library as an Extractor, and each of its calls
 * returns 0 when its export is unavailable. PluginSet owns one LoadedPlugin per bus tab.
 * driverPodEnumerator binds the driver's pod enumeration the same way, and the folder helpers
 * decide where both kinds of library are looked for.
 */
#include "logic/plugin_binding.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace veltra::frontend {

Library::Library(std::string folder, std::string fileName, FatalHandler fatal)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), fatal_(std::move(fatal)) {}

void* Library::function(const char* name) {
    // A library that could not be loaded is reported once: the report's own
    // event loop lets the window's timer call in again before the program
    // ends.
    if (loadFailed_) return nullptr;
    // Nothing is loaded until the first lookup, so constructing a PluginSet opens no file.
    // RTLD_NOW resolves every symbol during the load, so an unresolved dependency fails here
    // rather than at a later call.
    if (!handle_) {
        const std::string path = folder_ + fileName_;
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            loadFailed_ = true;
            const char* why = ::dlerror();
            // dlerror's text is preferred; the path is shown only when dlerror gives nothing.
            fatal_("Cannot load the library " + fileName_ + " (" + (why ? why : path) + ").");
            return nullptr;
        }
    }
    ::dlerror();
    void* address = ::dlsym(handle_, name);
    // Unlike a failed load, a missing export is not remembered, so it is reported again at each
    // later lookup.
    if (!address) {
        fatal_("The library " + fileName_ + " has no function " + name + ".");
        return nullptr;
    }
    return address;
}

namespace {

// Binds one export at its first call; the address serves every later call.
template <typename F>
class Bound {
  public:
    Bound(Library& library, const char* name) : library_(library), name_(name) {}
    F* get() {
        // A null result is not cached, so the next get() asks the Library again.
        if (!address_) address_ = reinterpret_cast<F*>(library_.function(name_));
        return address_;
    }

  private:
    Library& library_;
    const char* name_;
    F* address_ = nullptr;
};

class LoadedPlugin final : public Extractor {
  public:
    // Only a reference to the BusTab is kept, so that table entry must outlive the plug-in.
    LoadedPlugin(const std::string& folder, const BusTab& tab, const FatalHandler& fatal)
        : tab_(tab), library_(folder, tab.library, fatal) {}

    std::int32_t openFile(const std::string& path) override {
        auto* f = open_.get();
        return f ? f(path.c_str()) : 0;
    }
    std::int32_t start(std::span<const std::uint32_t> args) override {
        // StartExtraction's type differs from tab to tab, so it cannot be a Bound. tab_.invoke
        // casts the raw address to the tab's exact signature and spreads args over its parameters.
        if (!startAddress_) startAddress_ = library_.function("StartExtraction");
        return startAddress_ ? tab_.invoke(startAddress_, args) : 0;
    }
    std::uint8_t overflow() override {
        auto* f = overflow_.get();
        return f ? f() : 0;
    }
    std::uint32_t count() override {
        auto* f = count_.get();
        return f ? f() : 0;
    }
    std::uint8_t getNextData(std::uint8_t* buffer, std::uint32_t length) override {
        auto* f = next_.get();
        return f ? f(buffer, length) : 0;
    }
    std::int32_t stop() override {
        auto* f = stop_.get();
        return f ? f() : 0;
    }
    std::int32_t closeFile() override {
        auto* f = close_.get();
        return f ? f() : 0;
    }
    std::int32_t fileError(std::uint64_t* held) override {
        auto* f = fileError_.get();
        return f ? f(held) : 0;
    }

  private:
    const BusTab& tab_;
    Library library_;
    void* startAddress_ = nullptr;
    // These members are declared after library_, so the Library they refer to is constructed
    // before them.
    Bound<std::int32_t(const char*)> open_{library_, "OpenVeltraFile"};
    Bound<std::uint8_t()> overflow_{library_, "ExtractBufferOverflow"};
    Bound<std::uint32_t()> count_{library_, "ExtractionBufferCount"};
    Bound<std::uint8_t(std::uint8_t*, std::uint32_t)> next_{library_, "GetNextData"};
    Bound<std::int32_t()> stop_{library_, "StopExtraction"};
    Bound<std::int32_t()> close_{library_, "CloseVeltraFile"};
    Bound<std::int32_t(std::uint64_t*)> fileError_{library_, "VeltraFileError"};
};

}  // namespace

PluginSet::PluginSet(const std::string& folder, FatalHandler fatal) {
    for (int i = 0; i < kBusTabCount; ++i) {
        plugins_[static_cast<std::size_t>(i)] =
            std::make_unique<LoadedPlugin>(folder, busTabs()[static_cast<std::size_t>(i)], fatal);
    }
}

PluginSet::~PluginSet() = default;

Extractor& PluginSet::extractor(int tab) {
    // An out-of-range tab, such as -1 with no selection, falls back to tab 0's plug-in instead of
    // indexing outside the array.
    if (tab < 0 || tab >= kBusTabCount) tab = 0;
    return *plugins_[static_cast<std::size_t>(tab)];
}

PodEnumerator driverPodEnumerator(const std::string& folder, FatalHandler fatal) {
    auto library = std::make_shared<Library>(folder, kDriverLibrary, std::move(fatal));
    // The Bound refers to *library by reference, so the lambda captures both shared pointers; this
    // keeps the Library alive for as long as any copy of the enumerator exists.
    auto bound = std::make_shared<Bound<std::int32_t(std::uint32_t*)>>(*library, "EnumerateKQPods");
    return [library, bound](std::uint32_t* ids) -> std::int32_t {
        auto* f = bound->get();
        return f ? f(ids) : 0;
    };
}

std::string executableFolder() {
    std::error_code ec;
    // /proc/self/exe is Linux's link to the running executable; if it cannot be read, the folder
    // is taken relative to the working directory.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "./";
    std::string folder = exe.parent_path().string();
    // Callers append file names directly to the folder, so a trailing slash is made sure of.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

LibraryFolders libraryFolders(const std::string& executableFolder) {
    std::error_code ec;
    // When the driver library sits beside the executable, both libraries and plug-ins are taken
    // from there. Otherwise the build-configured relative folders are resolved against the
    // executable's folder: a relative "../lib" from "/opt/x/bin/" gives "/opt/x/lib/".
    if (std::filesystem::exists(executableFolder + kDriverLibrary, ec))
        return {executableFolder, executableFolder};
    auto folder = [&](const char* relative) {
        std::string path =
            (std::filesystem::path(executableFolder) / relative).lexically_normal().string();
        if (path.empty() || path.back() != '/') path += '/';
        return path;
    };
    return {folder(VELTRA_LIBDIR_FROM_BINDIR), folder(VELTRA_PLUGINDIR_FROM_BINDIR)};
}

}  // namespace veltra::frontend
