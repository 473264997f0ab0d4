// The shared library carries no test code: the virtual card, the testing layer and the stand-in's
// controls (manual clock, counts, faults, call observers, the readers' barrier) are only in the
// static archive the tests link. Each name is looked up in both, so a name that went stale fails
// here instead of passing unseen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// What `nm -C` prints for path (every symbol, demangled), or "" when it would not run.
std::string symbols(const std::string& path) {
    const std::string command = "'" QZV_NM "' -C '" + path + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "";
    }
    std::string text;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        text.append(buffer, got);
    }
    return pclose(pipe) == 0 ? text : "";
}

const char* const kTestOnly[] = {
    "platform::VirtualOutput::",  // the virtual card
    "platform::VirtualInput::",
    "platform::VirtualCable::",
    "platform::TestClock::",  // the testing layer
    "platform::openObjects(",
    "platform::WaveOutCallLog::",
    "platform::CaptureCallFaults::",
    "platform::awaitReaderIdle(",
    "platform::kernel::useManualClock(",  // the stand-in's controls
    "platform::kernel::failEventCreations(",
    "platform::kernel::openHandles(",
    "platform::kernel::eventAwaitedAndClear(",
    "platform::waveout::observeCalls(",
    "platform::dsound::setCaptureCallPolicy(",
    "platform::dsound::readerIdle(",
};

TEST(ShippedCode, TestOnlyCodeIsInTheArchiveAndNotInTheSharedLibrary) {
    const std::string shared = symbols(QZV_LIBRARY_PATH);
    const std::string archive = symbols(QZV_STATIC_PATH);
    ASSERT_FALSE(shared.empty()) << QZV_NM " found no symbols in " QZV_LIBRARY_PATH;
    ASSERT_FALSE(archive.empty()) << QZV_NM " found no symbols in " QZV_STATIC_PATH;
    for (const char* name : kTestOnly) {
        EXPECT_NE(archive.find(name), std::string::npos) << name << " is not in the archive";
        EXPECT_EQ(shared.find(name), std::string::npos) << name << " ships in the shared library";
    }
}

}  // namespace
