// The shared library a host loads offers the ten C functions under their plain names, one
// destroy function behind both destroy names, and nothing else: no C++ runtime instantiation
// and no stand-in symbol for a host to bind to by accident.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "qzvaudio.h"

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::set<std::string> kExports = {
    "QZVAudioCapture_create", "QZVAudioCapture_init",    "QZVAudioCapture_getData",
    "QZVAudioCapture_deinit", "QZVAudioCapture_destroy", "QZVAudioPlay_create",
    "QZVAudioPlay_init",      "QZVAudioPlay_playData",   "QZVAudioPlay_deinit",
    "QZVAudioPlay_destroy",
};

// Everything a binutils tool prints about the library, or "" when it would not run.
std::string toolOutput(const std::string& tool, const std::string& options) {
    const std::string command = "'" + tool + "' " + options + " '" QZV_LIBRARY_PATH "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string text;
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, got);
    }
    return pclose(pipe) == 0 ? text : "";
}

class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        library = dlopen(QZV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    void TearDown() override {
        if (library != nullptr) {
            EXPECT_EQ(dlclose(library), 0) << dlerror();
        }
    }
    void* library = nullptr;
};

TEST_F(Library, ResolvesEveryExportAndOneDestroyFunction) {
    for (const std::string& name : kExports) {
        EXPECT_NE(dlsym(library, name.c_str()), nullptr) << name << ": " << dlerror();
    }
    void* captureDestroy = dlsym(library, "QZVAudioCapture_destroy");
    ASSERT_NE(captureDestroy, nullptr);
    EXPECT_EQ(dlsym(library, "QZVAudioPlay_destroy"), captureDestroy);
}

TEST(DynamicSymbolTable, HoldsExactlyTheTenUnversionedExports) {
    const std::string table = toolOutput(QZV_NM, "-D --defined-only --format=posix");
    ASSERT_FALSE(table.empty()) << QZV_NM " could not read " QZV_LIBRARY_PATH;
    std::set<std::string> defined;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // "name type value size": a versioned name would read "name@@node".
        defined.insert(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(defined, kExports);
}

// The name the header gives hosts for dlopen is the one the library answers to.
TEST(DynamicSection, SonameIsTheOneTheHeaderNames) {
    const std::string dynamic = toolOutput(QZV_READELF, "-d");
    ASSERT_FALSE(dynamic.empty()) << QZV_READELF " could not read " QZV_LIBRARY_PATH;
    EXPECT_NE(dynamic.find("(SONAME)"), std::string::npos) << dynamic;
    EXPECT_NE(dynamic.find("[" QZVAUDIO_SONAME "]"), std::string::npos) << dynamic;
}

}  // namespace
