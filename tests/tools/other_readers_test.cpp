/*
 * Checks two recording readers against text files written during the test. LoadJointFrames turns
 * comma-separated lines into a list of timestamps and one joint frame per line.
 * LoadQuaternionAccelerationFiles walks a quaternion file and an acceleration file in step and
 * builds one frame of ten sensor samples per readable line pair. The tests fix what counts as a
 * readable line and how unreadable lines reach stderr: the first ten by name, the rest as a count.
 * They also check that stale output contents are replaced, and what happens on a path that cannot
 * be opened: the joint reader ends the process, while the pair reader returns false.
 */
#include "tools/joint_frame_reader.h"
#include "tools/quaternion_acceleration_reader.h"

#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/test_files.h"

namespace {

TEST(LoadJointFrames, OneTimestampAndJointCountSamplesPerLine) {
    ConsoleCapture console;
    // With two joints of seven values each, a line needs 1 + 2 * 7 = 15 numbers. The second line
    // shows that spaces before commas, a sixteenth value and a CRLF ending are all accepted. The
    // third line, with four numbers, is skipped and named by its 1-based number.
    WriteTextFile("joints.txt",
                  "0.5,1,2,3,4,5,6,7,8,9,10,11,12,13,14\n"
                  "0.6 ,-1 ,-2,-3,-4,-5,-6,-7,-8,-9,-10,-11,-12,-13,-14,99\r\n"
                  "0.7,1,2,3\n"
                  "0.8,0,0,0,0,0,0,0,1,1,1,1,1,1,1");
    // Stale contents of both outputs are replaced, not appended to: the 42 and the five empty
    // frames are gone afterwards.
    std::vector<double> timestamps{42};
    std::vector<std::vector<JointSample>> frames(5);
    LoadJointFrames("joints.txt", 2, timestamps, frames);
    ASSERT_EQ(timestamps, (std::vector<double>{0.5, 0.6, 0.8}));
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& frame : frames)
        ASSERT_EQ(frame.size(), 2u);
    // frames[2] comes from the fourth file line, because the third was skipped; its second joint
    // holds seven ones.
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(frames[0][0].values[i], i + 1);
        EXPECT_EQ(frames[0][1].values[i], i + 8);
        EXPECT_EQ(frames[1][1].values[i], -(i + 8));
        EXPECT_EQ(frames[2][1].values[i], 1);
    }
    EXPECT_EQ(console.Out(), "Done loading 3 frames joints data!\n");
    EXPECT_EQ(console.Err(), "Skipping unreadable line 3 of joints.txt\n");
}

TEST(LoadJointFrames, ZeroJointsStillGiveATimestampAndAnEmptyFramePerLine) {
    ConsoleCapture console;
    // With zero joints only the timestamp is needed, so extra values and even trailing junk such
    // as ",x" are ignored. The empty fourth line ends the data, so the 4 after it is never loaded.
    WriteTextFile("joints.txt", "1,5,5\n2\n3,x\n\n4\n");
    std::vector<double> timestamps;
    std::vector<std::vector<JointSample>> frames;
    LoadJointFrames("joints.txt", 0, timestamps, frames);
    EXPECT_EQ(timestamps, (std::vector<double>{1, 2, 3}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[0].empty() && frames[1].empty() && frames[2].empty());
    EXPECT_EQ(console.Out(), "Done loading 3 frames joints data!\n");
}

TEST(LoadJointFrames, EmptyFileGivesNoFrames) {
    ConsoleCapture console;
    WriteTextFile("joints.txt", "");
    // Prefilled outputs come back empty, and the summary still prints with a count of 0.
    std::vector<double> timestamps{1};
    std::vector<std::vector<JointSample>> frames(1);
    LoadJointFrames("joints.txt", 1, timestamps, frames);
    EXPECT_TRUE(timestamps.empty());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(console.Out(), "Done loading 0 frames joints data!\n");
}

// A joint count far beyond what a line can hold makes no room for it: the
// line is merely short of values.
TEST(LoadJointFrames, AJointCountNearIntMaxIsALineShortOfValues) {
    ConsoleCapture console;
    WriteTextFile("joints.txt", "0.5,1,2,3,4,5,6,7\n");
    std::vector<double> timestamps;
    std::vector<std::vector<JointSample>> frames;
    LoadJointFrames("joints.txt", INT_MAX, timestamps, frames);
    EXPECT_TRUE(timestamps.empty());
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(console.Out(), "Done loading 0 frames joints data!\n");
    EXPECT_EQ(console.Err(), "Skipping unreadable line 1 of joints.txt\n");
}

TEST(LoadJointFrames, OnlyTheFirstTenUnreadableLinesAreNamed) {
    ConsoleCapture console;
    std::string text;
    for (int i = 0; i < 12; i++)
        text += "1,2\n";
    // With one joint a line needs eight numbers, so each "1,2" line fails and only this thirteenth
    // line loads.
    text += "3,1,2,3,4,5,6,7\n";
    WriteTextFile("joints.txt", text);
    std::vector<double> timestamps;
    std::vector<std::vector<JointSample>> frames;
    LoadJointFrames("joints.txt", 1, timestamps, frames);
    EXPECT_EQ(timestamps, std::vector<double>{3});
    std::string err;
    for (int line = 1; line <= 10; line++)
        err += "Skipping unreadable line " + std::to_string(line) + " of joints.txt\n";
    // The eleventh and twelfth bad lines are only counted, with the plural "lines" for two.
    EXPECT_EQ(console.Err(), err + "Skipped 2 more unreadable lines of joints.txt\n");
}

// Only a regular file is read; a folder, a device that never ends and a
// pipe without a writer end the process at once, like a missing file.
TEST(LoadJointFramesDeathTest, FileThatCannotBeOpenedEndsTheProcessWithStatusOne) {
    ASSERT_TRUE(MakeFolder("a_folder"));
    ASSERT_TRUE(MakePipe("a_pipe"));
    // Each path gets fresh outputs; EXPECT_EXIT runs the call in a child process and matches its
    // whole stderr against the one message.
    for (const char* path : {"no/such/joints.txt", "a_folder", "a_pipe", "/dev/zero"}) {
        std::vector<double> timestamps;
        std::vector<std::vector<JointSample>> frames;
        EXPECT_EXIT(LoadJointFrames(path, 1, timestamps, frames), ::testing::ExitedWithCode(1),
                    ::testing::StrEq(std::string("failed to open file: ") + path + "\n"));
    }
}

// The pair files of a ten-sensor recording: sensor s of line pair k holds
// orientation (w, x, y, z) = (k + s, 0.1 s, -0.1 s, 1) and acceleration
// (k, s, -s). `lineEnd` is what ends every line of the file.
std::vector<std::string> QuaternionLines(int lines) {
    // Three header lines come before the data, so pair k sits on file line k + 4; each data line
    // holds 40 numbers.
    std::vector<std::string> text{"header one", "header two", "header three"};
    for (int k = 0; k < lines; k++) {
        std::ostringstream line;
        for (int s = 0; s < 10; s++)
            line << (k + s) << " " << 0.1 * s << "\t" << -0.1 * s << " " << 1 << "  ";
        text.push_back(line.str());
    }
    return text;
}

std::vector<std::string> AccelerationLines(int lines) {
    // Two header lines come first, so pair k sits on file line k + 3; each data line holds 30
    // numbers.
    std::vector<std::string> text{"header one", "header two"};
    for (int k = 0; k < lines; k++) {
        std::ostringstream line;
        for (int s = 0; s < 10; s++)
            line << k << " " << s << " " << -s << " ";
        text.push_back(line.str());
    }
    return text;
}

std::string Join(const std::vector<std::string>& lines, const char* lineEnd) {
    std::string text;
    for (const std::string& line : lines)
        text += line + lineEnd;
    return text;
}

// The two files end their lines differently, LF and CRLF, so one pair read covers both endings.
std::string QuaternionFile(int lines) { return Join(QuaternionLines(lines), "\n"); }
std::string AccelerationFile(int lines) { return Join(AccelerationLines(lines), "\r\n"); }

TEST(LoadQuaternionAccelerationFiles, ShorterFileEndsTheReadingAndTimesAreARunningSum) {
    ConsoleCapture console;
    WriteTextFile("quat.txt", QuaternionFile(100));
    WriteTextFile("acc.txt", AccelerationFile(98));
    // The two stale frames are dropped, and the 100-pair and 98-pair files give 98 frames, so
    // reading stops at the end of the shorter file.
    std::vector<std::vector<SensorSample>> frames(2);
    ASSERT_TRUE(LoadQuaternionAccelerationFiles("quat.txt", "acc.txt", frames));
    ASSERT_EQ(frames.size(), 98u);
    double time = 0.0;
    for (int k = 0; k < 98; k++) {
        ASSERT_EQ(frames[k].size(), 10u);
        for (int s = 0; s < 10; s++) {
            const SensorSample& sample = frames[k][s];
            // Exact equality holds because the test accumulates 0.02 in the same order the reader
            // does, starting at 0 for the first pair.
            EXPECT_EQ(sample.time, time);
            EXPECT_EQ(sample.orientation.w(), k + s);
            EXPECT_DOUBLE_EQ(sample.orientation.x(), 0.1 * s);
            EXPECT_DOUBLE_EQ(sample.orientation.y(), -0.1 * s);
            EXPECT_EQ(sample.orientation.z(), 1);
            EXPECT_EQ(sample.acc, Eigen::Vector3d(k, s, -s));
        }
        time += 0.02;
    }
    // Eigen stores x, y, z, w: the file's w lands in the fourth slot.
    EXPECT_EQ(frames[3][2].orientation.coeffs()(3), 5);
    EXPECT_EQ(frames[49][0].time, 0.9800000000000005);  // 0.02 added 49 times, not 49 * 0.02
    EXPECT_NE(frames[49][0].time, 49 * 0.02);
    // This reader prints no summary line, unlike the joint reader.
    EXPECT_EQ(console.Out(), "");
    EXPECT_EQ(console.Err(), "");
}

TEST(LoadQuaternionAccelerationFiles, PairWithAnUnreadableLineIsSkippedButKeepsItsTime) {
    ConsoleCapture console;
    std::vector<std::string> quaternions = QuaternionLines(4);
    std::vector<std::string> accelerations = AccelerationLines(4);
    // Pair 1: file line 5 of the quaternions loses its last sensor; pair 2:
    // file line 5 of the accelerations holds a word.
    quaternions[4] = quaternions[4].substr(0, quaternions[4].rfind("10 "));
    // The acceleration line of pair 2 starts with its k, "2", which becomes "two".
    accelerations[4] = "two" + accelerations[4].substr(1);
    WriteTextFile("quat.txt", Join(quaternions, "\n"));
    WriteTextFile("acc.txt", Join(accelerations, "\n"));
    std::vector<std::vector<SensorSample>> frames;
    ASSERT_TRUE(LoadQuaternionAccelerationFiles("quat.txt", "acc.txt", frames));
    // Only pairs 0 and 3 survive. The readable partner lines of pairs 1 and 2 are still consumed,
    // which is why the second frame's acceleration x is 3.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0][0].time, 0.0);
    // Skipped pairs still advance time, so pair 3 sits at three steps of 0.02, summed rather than
    // multiplied.
    EXPECT_EQ(frames[1][0].time, 0.02 + 0.02 + 0.02);
    EXPECT_EQ(frames[1][0].acc.x(), 3);
    EXPECT_EQ(console.Err(), "Skipping unreadable line 5 of quat.txt\nSkipping unreadable line 5 of acc.txt\n");
}

// Each file of the pair names its own first ten unreadable lines.
TEST(LoadQuaternionAccelerationFiles, OnlyTheFirstTenUnreadableLinesOfEachFileAreNamed) {
    ConsoleCapture console;
    std::vector<std::string> quaternions = QuaternionLines(14);
    std::vector<std::string> accelerations = AccelerationLines(14);
    // Quaternion lines of pairs 0 to 10 and acceleration lines of pairs 0 to 11 become words,
    // leaving pairs 12 and 13 readable.
    for (int k = 0; k < 14; k++) {
        if (k < 11)
            quaternions[3 + k] = "w";
        if (k < 12)
            accelerations[2 + k] = "x";
    }
    WriteTextFile("quat.txt", Join(quaternions, "\n"));
    WriteTextFile("acc.txt", Join(accelerations, "\n"));
    std::vector<std::vector<SensorSample>> frames;
    ASSERT_TRUE(LoadQuaternionAccelerationFiles("quat.txt", "acc.txt", frames));
    ASSERT_EQ(frames.size(), 2u);
    std::string err;
    for (int k = 0; k < 10; k++)
        err += "Skipping unreadable line " + std::to_string(4 + k) + " of quat.txt\nSkipping unreadable line " +
               std::to_string(3 + k) + " of acc.txt\n";
    // Both summaries follow all named lines. Pair 10 is the eleventh bad line in both files, and
    // pair 11 is the twelfth in the acceleration file only; a single extra line takes the singular
    // "line".
    err += "Skipped 1 more unreadable line of quat.txt\nSkipped 2 more unreadable lines of acc.txt\n";
    EXPECT_EQ(console.Err(), err);
}

TEST(LoadQuaternionAccelerationFiles, FilesThatCannotBeOpened) {
    WriteTextFile("quat.txt", QuaternionFile(1));
    WriteTextFile("acc.txt", AccelerationFile(1));
    ASSERT_TRUE(MakeFolder("a_folder"));
    ASSERT_TRUE(MakePipe("a_pipe"));
    // When both files are missing, only the quaternion file is reported.
    const struct {
        const char* quaternionPath;
        const char* accelerationPath;
        const char* message;
    } cases[] = {
        {"none_q.txt", "acc.txt", "failed to open TNT quaternion file: none_q.txt\n"},
        {"quat.txt", "none_a.txt", "failed to open TNT acceleration file: none_a.txt\n"},
        {"none_q.txt", "none_a.txt", "failed to open TNT quaternion file: none_q.txt\n"},
        // only regular files are read, and refused at once
        {"a_pipe", "acc.txt", "failed to open TNT quaternion file: a_pipe\n"},
        {"quat.txt", "a_folder", "failed to open TNT acceleration file: a_folder\n"},
        {"quat.txt", "/dev/zero", "failed to open TNT acceleration file: /dev/zero\n"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        // Even on failure the three stale frames are cleared, and the reader returns false rather
        // than ending the process.
        std::vector<std::vector<SensorSample>> frames(3);
        EXPECT_FALSE(LoadQuaternionAccelerationFiles(c.quaternionPath, c.accelerationPath, frames));
        EXPECT_TRUE(frames.empty());
        EXPECT_EQ(console.Err(), c.message);
    }
}

}  // namespace
