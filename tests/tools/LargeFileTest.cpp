// A file past 2 GiB plays as any other, on a 32-bit system too: a WAV of 0.1 s of silence and
// then a sparse 2.5 GiB chunk that readers skip.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "ToolRunner.h"

namespace {

void putLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

}  // namespace

TEST(ToolLargeFile, PlaysAWavPastTwoGiB) {
    char name[] = "/tmp/qzvaudio-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::uint32_t dataBytes = 4410 * 4;  // 0.1 s of 44100 Hz 16-bit stereo
    const std::uint32_t junkBytes = std::uint32_t{2500} << 20;
    std::string head = "RIFF";
    putLittleEndian(head, 4 + 24 + 8 + dataBytes + 8 + junkBytes, 4);
    head += "WAVEfmt ";
    for (auto [value, bytes] :
         {std::pair{16u, 4}, {1u, 2}, {2u, 2}, {44100u, 4}, {176400u, 4}, {4u, 2}, {16u, 2}}) {
        putLittleEndian(head, value, bytes);
    }
    head += "data";
    putLittleEndian(head, dataBytes, 4);
    head.append(dataBytes, '\0');
    head += "junk";
    putLittleEndian(head, junkBytes, 4);
    const std::string path = dir + "/big.wav";
    std::ofstream(path, std::ios::binary) << head;
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(head.size()) + junkBytes), 0);

    const ToolResult r = ToolRunner::run({"play", path, "-D", "wav:" + dir + "/out.wav", "--fast"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("big.wav: 17640 bytes, 0.100 s, 44100 Hz 16-bit stereo"),
              std::string::npos)
        << r.out << r.err;
    std::filesystem::remove_all(dir);
}
