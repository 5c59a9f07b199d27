// Feeds arbitrary text to LoadImuData through a real file and checks every
// sample against a second reading of the same text with formatted stream
// input, the way the reading rules are written down: same number of samples,
// same values. The file is read again with a small buffer and a short
// longest line, so that lines cross the ends of the buffer's fills and reach
// the longest line; where no line is longer than that, the samples must be
// the same as with the readers' own limits. The first byte picks the
// separated and magnetometer options and the small limits.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "tools/imu_reader.h"

namespace {

bool CouldStartNumber(char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

bool StreamReadLine(const std::string& line, bool separated, bool hasMag, ImuData& sample) {
    std::istringstream in(line);
    double values[10];
    const int count = hasMag ? 10 : 7;
    for (int i = 0; i < count; i++) {
        if (separated && i > 0) {
            char separator = 0;
            if (!(in >> separator) || CouldStartNumber(separator))
                return false;
        }
        if (!(in >> values[i]))
            return false;
    }
    sample.time = values[0];
    sample.gyro = Eigen::Vector3d(values[1], values[2], values[3]);
    sample.acc = Eigen::Vector3d(values[4], values[5], values[6]);
    if (hasMag)
        sample.mag = Eigen::Vector3d(values[7], values[8], values[9]);
    return true;
}

std::vector<ImuData> StreamRead(const std::string& text, bool separated, bool hasMag) {
    std::istringstream file(text);
    std::vector<ImuData> samples;
    std::string line;
    std::getline(file, line);
    while (!file.eof()) {
        std::getline(file, line);
        if (line.empty())
            break;
        ImuData sample;
        if (StreamReadLine(line, separated, hasMag, sample))
            samples.push_back(sample);
    }
    return samples;
}

// The length of the longest line, its line end not counted.
std::size_t LongestLine(const std::string& text) {
    std::size_t longest = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        longest = std::max(longest, (end == std::string::npos ? text.size() : end) - start);
        if (end == std::string::npos)
            return longest;
        start = end + 1;
    }
}

// The rest of the first byte: fills of 1 to 22 bytes beyond the longest
// line, which is either that of the text, so that a line is exactly as long
// as is read whole (the seeds' choice), or 8 to 104 bytes.
LineLimits SmallLimits(std::uint8_t first, const std::string& text) {
    LineLimits limits;
    limits.piece = 1 + ((first >> 2) & 7) * 3;
    const int pick = (first >> 5) & 7;
    limits.longestLine = pick == 0 ? std::max<std::size_t>(LongestLine(text), 1) : 16 * pick - 8;
    return limits;
}

bool Same(double a, double b) { return a == b; }

bool Same(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    return Same(a.x(), b.x()) && Same(a.y(), b.y()) && Same(a.z(), b.z());
}

bool SameSamples(const std::vector<ImuData>& samples, const std::vector<ImuData>& expected, bool hasMag) {
    if (samples.size() != expected.size())
        return false;
    for (std::size_t i = 0; i < samples.size(); i++) {
        if (!Same(samples[i].time, expected[i].time) || !Same(samples[i].gyro, expected[i].gyro) ||
            !Same(samples[i].acc, expected[i].acc) || !Same(samples[i].mag, expected[i].mag) ||
            samples[i].hasMag != hasMag)
            return false;
    }
    return true;
}

// A file in memory where there is such a folder: on a disk, writing it for
// every input would be most of the run. libFuzzer ends without running
// destructors, so each input removes its file once read.
struct ScratchFile {
    ScratchFile() {
        std::error_code error;
        const std::filesystem::path folder =
            std::filesystem::is_directory("/dev/shm", error) ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = (folder / ("pelmora_imu_fuzz_" + std::to_string(getpid()) + ".txt")).string();
    }
    std::string path;
};

const std::string& FilePath() {
    static ScratchFile file;
    return file.path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Every unreadable line is reported; the console would become the bottleneck.
    static NullStreamBuffer null;
    std::cout.rdbuf(&null);
    std::cerr.rdbuf(&null);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool separated = data[0] & 1;
    const bool hasMag = data[0] & 2;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::FILE* file = std::fopen(FilePath().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);

    std::vector<ImuData> samples;
    const bool read = LoadImuData(FilePath(), samples, 1.0, 1.0, separated, hasMag);
    const LineLimits small = SmallLimits(data[0], text);
    std::vector<ImuData> smallSamples;
    const bool smallRead = LoadImuData(FilePath(), smallSamples, 1.0, 1.0, separated, hasMag, small);
    std::remove(FilePath().c_str());
    if (!read || !smallRead)
        __builtin_trap();
    const std::vector<ImuData> expected = StreamRead(text, separated, hasMag);
    if (!SameSamples(samples, expected, hasMag))
        __builtin_trap();
    if (LongestLine(text) <= small.longestLine && !SameSamples(smallSamples, samples, hasMag))
        __builtin_trap();
    return 0;
}
