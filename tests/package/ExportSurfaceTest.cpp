// The shared library a host loads offers the ten C functions under their plain names, one
// destroy function behind both destroy names, and nothing else: no C++ runtime instantiation
// and no stand-in symbol for a host to bind to by accident.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "qzvaudio.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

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

// What a host that loads the library at run time does: NAME looked up into the header's pointer
// type PFN_NAME, which must be exactly the declaration's type (convention included), or nullptr.
template <typename Pointer, typename Declared>
Pointer lookUp(void* library, const char* name) {
    static_assert(std::is_same_v<Pointer, Declared>, "a pointer type is not its function's type");
    Pointer pointer = nullptr;
    void* symbol = dlsym(library, name);
    if (symbol != nullptr) {
        std::memcpy(&pointer, &symbol, sizeof pointer);
    }
    return pointer;
}
#define QZV_LOOK_UP(library, name) lookUp<PFN_##name, decltype(&name)>(library, #name)

TEST_F(Library, TypedPointersLookedUpByNameAnswerAsDocumented) {
    const auto captureCreate = QZV_LOOK_UP(library, QZVAudioCapture_create);
    const auto captureInit = QZV_LOOK_UP(library, QZVAudioCapture_init);
    const auto captureGetData = QZV_LOOK_UP(library, QZVAudioCapture_getData);
    const auto captureDeinit = QZV_LOOK_UP(library, QZVAudioCapture_deinit);
    const auto captureDestroy = QZV_LOOK_UP(library, QZVAudioCapture_destroy);
    const auto playCreate = QZV_LOOK_UP(library, QZVAudioPlay_create);
    const auto playInit = QZV_LOOK_UP(library, QZVAudioPlay_init);
    const auto playData = QZV_LOOK_UP(library, QZVAudioPlay_playData);
    const auto playDeinit = QZV_LOOK_UP(library, QZVAudioPlay_deinit);
    const auto playDestroy = QZV_LOOK_UP(library, QZVAudioPlay_destroy);
    ASSERT_TRUE(captureCreate && captureInit && captureGetData && captureDeinit && captureDestroy &&
                playCreate && playInit && playData && playDeinit && playDestroy);

    char block[16] = {};
    EXPECT_EQ(captureInit(nullptr, 1, 8000, 16, nullptr, nullptr), -1);
    EXPECT_EQ(captureDeinit(nullptr), -1);
    EXPECT_EQ(playInit(nullptr, 2, 44100, 16), -1);
    EXPECT_EQ(playDeinit(nullptr), -1);
    QZVAudioCapture* capture = captureCreate();
    QZVAudioPlay* play = playCreate();
    ASSERT_NE(capture, nullptr);
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(captureGetData(capture, block, sizeof block), -1);
    EXPECT_EQ(playData(play, block, sizeof block), -1);  // not initialised
    EXPECT_EQ(captureDestroy(capture), 0);
    EXPECT_EQ(playDestroy(play), 0);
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
