#include "tools/joint_frame_reader.h"

#include <algorithm>
#include <iostream>
#include <iterator>

#include "console/console_text.h"
#include "console/end_process.h"
#include "tools/text_lines.h"
#include "tools/text_scanner.h"

static bool ReadJointLine(std::string_view line, int jointCount, double& time, std::vector<JointSample>& frame) {
    TextScanner scanner(line.data(), line.data() + line.size());
    if (!scanner.ReadNumber(time))
        return false;
    for (int joint = 0; joint < jointCount; joint++) {
        JointSample sample;
        if (!scanner.ReadNumbers(sample.values, static_cast<int>(std::size(sample.values)), true))
            return false;
        frame.push_back(sample);
    }
    return true;
}

// The fewest characters a joint takes on a line: seven values, each a
// separator and a digit.
static const std::size_t kShortestJointText = 14;

void LoadJointFrames(const std::string& path, int jointCount, std::vector<double>& timestamps,
                     std::vector<std::vector<JointSample>>& frames) {
    RecordingLines lines(path);
    if (!lines.IsOpen())
        EndProcess(std::cerr, "failed to open file: " + path + "\n", 1);
    timestamps.clear();
    frames.clear();
    const bool read = ReadGuarded(lines, [&] {
        std::string_view line;
        // An empty file is at its end only once a read finds nothing; the
        // first read then gives the empty line that ends the data.
        while (!lines.AtEnd()) {
            lines.Next(line);
            if (line.empty())
                break;
            double time = 0.0;
            std::vector<JointSample> frame;
            // Room for as many joints as the line can hold, not for as many
            // as asked: a count near INT_MAX would otherwise ask for more
            // memory than there is before the first value is read.
            const std::size_t fits = line.size() / kShortestJointText;
            if (jointCount > 0)
                frame.reserve(std::min(static_cast<std::size_t>(jointCount), fits));
            if (lines.TooLong() || !ReadJointLine(line, jointCount, time, frame)) {
                lines.ReportUnreadableLine();
                continue;
            }
            MakeRoomForNext(timestamps, lines);
            MakeRoomForNext(frames, lines);
            timestamps.push_back(time);
            frames.push_back(std::move(frame));
        }
        lines.EndOfReport();
    });
    if (!read) {
        DropRecords(timestamps);
        DropRecords(frames);
        // Like a file that cannot be opened: the records the caller
        // counted on are not there.
        EndProcess(std::cerr, "", 1);
    }
    GiveBackSpareRoom(timestamps);
    GiveBackSpareRoom(frames);
    WriteWhole(std::cout, "Done loading ", frames.size(), " frames joints data!\n");
}
