#include "tools/joint_frame_reader.h"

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

void LoadJointFrames(const std::string& path, int jointCount, std::vector<double>& timestamps,
                     std::vector<std::vector<JointSample>>& frames) {
    std::string text;
    if (!ReadWholeFile(path, text))
        EndProcess(std::cerr, "failed to open file: " + path + "\n", 1);
    timestamps.clear();
    frames.clear();
    TextLines lines(text);
    std::string_view line;
    // An empty file is at its end only once a read finds nothing; the first
    // read then gives the empty line that ends the data.
    while (!lines.AtEnd()) {
        lines.Next(line);
        if (line.empty())
            break;
        double time = 0.0;
        std::vector<JointSample> frame;
        if (jointCount > 0)
            frame.reserve(static_cast<std::size_t>(jointCount));
        if (!ReadJointLine(line, jointCount, time, frame)) {
            ReportUnreadableLine(path, lines.LineNumber());
            continue;
        }
        timestamps.push_back(time);
        frames.push_back(std::move(frame));
    }
    WriteWhole(std::cout, "Done loading ", frames.size(), " frames joints data!\n");
}
