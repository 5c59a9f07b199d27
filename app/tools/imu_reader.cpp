#include "tools/imu_reader.h"

#include <iostream>

#include "console/console_text.h"
#include "tools/text_lines.h"
#include "tools/text_scanner.h"

static bool ReadImuLine(std::string_view line, bool separated, bool hasMag, ImuData& sample) {
    TextScanner scanner(line.data(), line.data() + line.size());
    if (!scanner.ReadNumber(sample.time))
        return false;
    if (!scanner.ReadNumbers(sample.gyro.data(), 3, separated) || !scanner.ReadNumbers(sample.acc.data(), 3, separated))
        return false;
    if (hasMag && !scanner.ReadNumbers(sample.mag.data(), 3, separated))
        return false;
    return true;
}

// The walk both sample files share: a header line, then one sample a line up
// to the first empty line; a line readLine cannot read is reported and
// skipped. kind names the samples in the messages ("imu", "mag").
template <typename Sample, typename ReadLine>
static bool LoadSampleFile(const std::string& path, const char* kind, std::vector<Sample>& samples,
                           const LineLimits& limits, ReadLine readLine) {
    samples.clear();
    RecordingLines lines(path, limits);
    if (!lines.IsOpen()) {
        // The message of a file that cannot be opened does not name it; a
        // path that is no regular file gets a line that does.
        if (lines.OpenFault() == InputFileFault::NotRegularFile)
            WriteWhole(std::cerr, "Not a regular file: ", path, "\n");
        WriteWhole(std::cerr, "Could not open ", kind, " data file \n");
        return false;
    }
    const bool read = ReadGuarded(lines, [&] {
        std::string_view line;
        lines.Next(line);  // header
        while (!lines.AtEnd()) {
            lines.Next(line);
            if (line.empty())
                break;
            Sample sample;
            if (lines.TooLong() || !readLine(line, sample)) {
                lines.ReportUnreadableLine();
                continue;
            }
            MakeRoomForNext(samples, lines);
            samples.push_back(sample);
        }
        lines.EndOfReport();
    });
    if (!read) {
        DropRecords(samples);
        return false;
    }
    GiveBackSpareRoom(samples);
    WriteWhole(std::cout, "Done reading ", samples.size(), " ", kind, " data!\n");
    return true;
}

bool LoadImuData(const std::string& path, std::vector<ImuData>& samples, double timeScale, double accScale,
                 bool separated, bool hasMag, const LineLimits& limits) {
    return LoadSampleFile(path, "imu", samples, limits, [&](std::string_view line, ImuData& sample) {
        if (!ReadImuLine(line, separated, hasMag, sample))
            return false;
        sample.time *= timeScale;
        sample.acc *= accScale;
        sample.hasMag = hasMag;
        return true;
    });
}

bool LoadMagData(const std::string& path, std::vector<MagData>& samples) {
    return LoadSampleFile(path, "mag", samples, LineLimits(), [](std::string_view line, MagData& sample) {
        TextScanner scanner(line.data(), line.data() + line.size());
        return scanner.ReadNumber(sample.time) && scanner.ReadNumbers(sample.mag.data(), 3, true);
    });
}
