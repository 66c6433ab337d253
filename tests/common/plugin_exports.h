// A plug-in library as the front end loads it (dlopen, symbols by name).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace veltra::test {

// Loads the library at `path` and checks that it exports StartExtraction, the
// skeleton's functions and `extra` with C linkage, and none of `hidden`.
inline void expectPluginExports(const std::string& path, std::initializer_list<const char*> extra,
                                std::initializer_list<const char*> hidden) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name :
         {"StartExtraction", "StopExtraction", "GetNextData", "ExtractionBufferCount",
          "ExtractionBufferLeft", "ExtractBufferOverflow", "OpenVeltraFile",
          "WriteDataToVeltraFile", "CloseVeltraFile", "VeltraFileError"})
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : extra) EXPECT_NE(dlsym(handle, name), nullptr) << name;
    for (const char* name : hidden) EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    dlclose(handle);
}

}  // namespace veltra::test
