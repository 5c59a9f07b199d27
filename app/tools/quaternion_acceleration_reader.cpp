/*
 * Pairs the lines of an orientation file and an acceleration file into frames of ten SensorSample
 * each. Both files are walked through RecordingLines, and each pair of lines is parsed with
 * TextScanner into one frame. The walk runs inside ReadGuarded on the quaternion reader, so
 * running out of memory or a quaternion read error stops it. A read error in the acceleration file
 * is checked only afterwards. On any stop all frames are dropped; on success the spare room of the
 * frame vector is given back.
 */
#include "tools/quaternion_acceleration_reader.h"

#include <iostream>

#include "console/console_text.h"
#include "tools/text_lines.h"
#include "tools/text_scanner.h"

static const int kSensorCount = 10;
static const double kFrameStep = 0.02;

bool LoadQuaternionAccelerationFiles(const std::string& quaternionPath, const std::string& accelerationPath,
                                     std::vector<std::vector<SensorSample>>& frames) {
    frames.clear();
    RecordingLines quaternionLines(quaternionPath);
    RecordingLines accelerationLines(accelerationPath);
    // When both files fail to open, only the quaternion file is named, because the function
    // returns at its first failure.
    if (!quaternionLines.IsOpen()) {
        WriteWhole(std::cerr, "failed to open TNT quaternion file: ", quaternionPath, "\n");
        return false;
    }
    if (!accelerationLines.IsOpen()) {
        WriteWhole(std::cerr, "failed to open TNT acceleration file: ", accelerationPath, "\n");
        return false;
    }

    // Memory running out is put down to the quaternion file, the larger of
    // the pair; a read error to the file it came from.
    bool read = ReadGuarded(quaternionLines, [&] {
        std::string_view quaternionLine;
        std::string_view accelerationLine;
        // The header reads are not checked: a file shorter than its header just reaches AtEnd, and
        // the first test of the loop ends the walk.
        for (int i = 0; i < 3; i++)
            quaternionLines.Next(quaternionLine);
        for (int i = 0; i < 2; i++)
            accelerationLines.Next(accelerationLine);

        double time = 0.0;
        for (;;) {
            if (quaternionLines.AtEnd() || accelerationLines.AtEnd())
                break;
            quaternionLines.Next(quaternionLine);
            accelerationLines.Next(accelerationLine);
            // An empty line in either file ends the data, as does the empty line read after a
            // file's final "\n". The frames therefore number at most the shorter file's data
            // lines.
            if (quaternionLine.empty() || accelerationLine.empty())
                break;

            double orientations[kSensorCount * 4];
            double accelerations[kSensorCount * 3];
            TextScanner quaternionScanner(quaternionLine.data(), quaternionLine.data() + quaternionLine.size());
            TextScanner accelerationScanner(accelerationLine.data(),
                                            accelerationLine.data() + accelerationLine.size());
            // A line that is TooLong is not scanned. Numbers past the fortieth (or thirtieth) on a
            // line are never looked at, so extra values do not make a line unreadable.
            const bool quaternionRead =
                !quaternionLines.TooLong() && quaternionScanner.ReadNumbers(orientations, kSensorCount * 4, false);
            const bool accelerationRead = !accelerationLines.TooLong() &&
                                          accelerationScanner.ReadNumbers(accelerations, kSensorCount * 3, false);
            // When both lines are bad, each file reports its own line number.
            if (!quaternionRead || !accelerationRead) {
                if (!quaternionRead)
                    quaternionLines.ReportUnreadableLine();
                if (!accelerationRead)
                    accelerationLines.ReportUnreadableLine();
                time += kFrameStep;
                continue;
            }

            std::vector<SensorSample> frame(kSensorCount);
            for (int s = 0; s < kSensorCount; s++) {
                // Sensor s takes orientations[4s..4s+3] and accelerations[3s..3s+2]; for s = 2
                // that is orientations[8..11] and accelerations[6..8]. Eigen's Quaterniond(w, x,
                // y, z) takes w first, matching the file's order.
                const double* q = orientations + 4 * s;
                const double* a = accelerations + 3 * s;
                frame[s].time = time;
                frame[s].orientation = Eigen::Quaterniond(q[0], q[1], q[2], q[3]);
                frame[s].acc = Eigen::Vector3d(a[0], a[1], a[2]);
            }
            // The guess of how many frames are still to come uses the quaternion file's bytes
            // taken and bytes left.
            MakeRoomForNext(frames, quaternionLines);
            frames.push_back(std::move(frame));
            time += kFrameStep;
        }
        // Reached only when no exception left the walk; otherwise ReportStop gives the count of
        // unnamed lines instead.
        quaternionLines.EndOfReport();
    });
    accelerationLines.EndOfReport();
    // ReportStop(nullptr) names the stored errno text; EndOfReport has already reset the count, so
    // no skipped-line message repeats.
    if (read && accelerationLines.ReadFailed()) {
        accelerationLines.ReportStop(nullptr);
        read = false;
    }
    if (!read) {
        DropRecords(frames);
        return false;
    }
    GiveBackSpareRoom(frames);
    return true;
}
