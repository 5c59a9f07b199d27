#include "tools/imu_reader.h"

#include <iostream>

#include "tools/text_lines.h"
#include "tools/text_scanner.h"

// The values after the time of one line, each behind a separator when the
// file is separated.
static bool ReadVector(TextScanner& scanner, bool separated, Eigen::Vector3d& v) {
    for (int i = 0; i < 3; i++) {
        if (separated && !scanner.ReadSeparator())
            return false;
        if (!scanner.ReadNumber(v[i]))
            return false;
    }
    return true;
}

static bool ReadImuLine(std::string_view line, bool separated, bool hasMag, ImuData& sample) {
    TextScanner scanner(line.data(), line.data() + line.size());
    if (!scanner.ReadNumber(sample.time))
        return false;
    if (!ReadVector(scanner, separated, sample.gyro) || !ReadVector(scanner, separated, sample.acc))
        return false;
    if (hasMag && !ReadVector(scanner, separated, sample.mag))
        return false;
    return true;
}

bool LoadImuData(const std::string& path, std::vector<ImuData>& samples, double timeScale, double accScale,
                 bool separated, bool hasMag) {
    samples.clear();
    std::string text;
    if (!ReadWholeFile(path, text)) {
        std::cerr << "Could not open imu data file " << "\n";
        return false;
    }
    samples.reserve(CountLineEnds(text) + 1);
    TextLines lines(text);
    std::string_view line;
    lines.Next(line);  // header
    while (!lines.AtEnd()) {
        lines.Next(line);
        if (line.empty())
            break;
        ImuData sample;
        if (!ReadImuLine(line, separated, hasMag, sample)) {
            ReportUnreadableLine(path, lines.LineNumber());
            continue;
        }
        sample.time *= timeScale;
        sample.acc *= accScale;
        sample.hasMag = hasMag;
        samples.push_back(sample);
    }
    std::cout << "Done reading " << samples.size() << " imu data!" << "\n";
    return true;
}

bool LoadMagData(const std::string& path, std::vector<MagData>& samples) {
    samples.clear();
    std::string text;
    if (!ReadWholeFile(path, text)) {
        std::cerr << "Could not open mag data file " << "\n";
        return false;
    }
    samples.reserve(CountLineEnds(text) + 1);
    TextLines lines(text);
    std::string_view line;
    lines.Next(line);  // header
    while (!lines.AtEnd()) {
        lines.Next(line);
        if (line.empty())
            break;
        MagData sample;
        TextScanner scanner(line.data(), line.data() + line.size());
        if (!scanner.ReadNumber(sample.time) || !ReadVector(scanner, true, sample.mag)) {
            ReportUnreadableLine(path, lines.LineNumber());
            continue;
        }
        samples.push_back(sample);
    }
    std::cout << "Done reading " << samples.size() << " mag data!" << "\n";
    return true;
}
