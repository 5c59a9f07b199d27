// What every recording reader does with files out of the ordinary: one that
// fails while being read, a pipe whose writer waits, and a recording whose
// data end well before its file does.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/pipe_writer.h"
#include "support/test_files.h"
#include "tools/imu_reader.h"
#include "tools/joint_frame_reader.h"
#include "tools/quaternion_acceleration_reader.h"

namespace {

// A regular file to stat and open whose first read fails with EIO.
const char* const kFailingFile = "/proc/self/mem";
const char* const kStopLine = "Stopping at line 0 of /proc/self/mem: Input/output error\n";

struct ReadErrorCase {
    const char* label;
    // Reads with the failing file in its place; true when the reader said
    // it read, and false also when it kept records.
    std::function<bool()> read;
};

TEST(RecordingReaders, AReadErrorFailsTheReadWithALineNamingTheFile) {
    // One good line pair: ten sensors at rest, three and two header lines.
    std::string orientations, accelerations;
    for (int sensor = 0; sensor < 10; sensor++) {
        orientations += "1 0 0 0 ";
        accelerations += "0 0 9.8 ";
    }
    WriteTextFile("quat.txt", "q\nq\nq\n" + orientations + "\n");
    WriteTextFile("acc.txt", "a\na\n" + accelerations + "\n");
    {
        ConsoleCapture console;
        std::vector<std::vector<SensorSample>> frames;
        ASSERT_TRUE(LoadQuaternionAccelerationFiles("quat.txt", "acc.txt", frames));
        ASSERT_EQ(frames.size(), 1u);
    }
    const ReadErrorCase cases[] = {
        {"imu",
         [] {
             std::vector<ImuData> samples(2);
             return LoadImuData(kFailingFile, samples, 1.0, 1.0, true, false) || !samples.empty();
         }},
        {"mag",
         [] {
             std::vector<MagData> samples(2);
             return LoadMagData(kFailingFile, samples) || !samples.empty();
         }},
        {"quaternion file",
         [] {
             std::vector<std::vector<SensorSample>> frames(2);
             return LoadQuaternionAccelerationFiles(kFailingFile, "acc.txt", frames) || !frames.empty();
         }},
        {"acceleration file",
         [] {
             std::vector<std::vector<SensorSample>> frames(2);
             return LoadQuaternionAccelerationFiles("quat.txt", kFailingFile, frames) || !frames.empty();
         }},
    };
    for (const ReadErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        ConsoleCapture console;
        EXPECT_FALSE(c.read());
        EXPECT_EQ(console.Err(), kStopLine);
        EXPECT_EQ(console.Out(), "");
    }
}

TEST(RecordingReadersDeathTest, AJointFrameFileThatFailsWhileBeingReadEndsTheProcess) {
    std::vector<double> timestamps;
    std::vector<std::vector<JointSample>> frames;
    EXPECT_EXIT(LoadJointFrames(kFailingFile, 1, timestamps, frames), ::testing::ExitedWithCode(1),
                ::testing::StrEq(kStopLine));
}

// A reader pointed at a pipe whose writer waits refuses it without opening
// it: the writer is neither set going nor killed, and finishes once a
// reader of its own comes.
TEST(RecordingReaders, APipeWhoseWriterWaitsIsRefusedAndTheWriterKeepsWaiting) {
    ASSERT_TRUE(MakePipe("a_pipe"));
    WriteTextFile("quat.txt", "q\nq\nq\n");
    WriteTextFile("acc.txt", "a\na\n");
    const std::size_t bytes = std::size_t(1) << 20;  // sixteen times what a pipe holds
    const struct {
        const char* label;
        std::function<bool()> read;
        const char* err;
    } cases[] = {
        {"imu",
         [] {
             std::vector<ImuData> samples;
             return LoadImuData("a_pipe", samples, 1.0, 1.0, false, false);
         },
         "Not a regular file: a_pipe\nCould not open imu data file \n"},
        {"quaternion file",
         [] {
             std::vector<std::vector<SensorSample>> frames;
             return LoadQuaternionAccelerationFiles("a_pipe", "acc.txt", frames);
         },
         "failed to open TNT quaternion file: a_pipe\n"},
        {"acceleration file",
         [] {
             std::vector<std::vector<SensorSample>> frames;
             return LoadQuaternionAccelerationFiles("quat.txt", "a_pipe", frames);
         },
         "failed to open TNT acceleration file: a_pipe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PipeWriter writer("a_pipe", bytes);
        ASSERT_TRUE(writer.Started());
        {
            ConsoleCapture console;
            EXPECT_FALSE(c.read());
            EXPECT_EQ(console.Err(), c.err);
        }
        EXPECT_TRUE(writer.KeptWaitingThenFinishes("a_pipe"));
    }
}

// Lines the formats ignore: everything after the empty line ending the data.
std::string IgnoredLines() {
    std::string text;
    while (text.size() < (std::size_t(8) << 20))
        text += "notes taken after the run, ignored\n";
    return text;
}

// 1100 records, an empty line, then 8 MiB the reader passes over: the room
// guessed from the size of the file is given back once the data end, down
// to at most a quarter more than the records use (1100 + 275).
TEST(RecordingReaders, DataEndingEarlyKeepLittleSpareRoom) {
    const std::size_t count = 1100;
    const std::size_t mostRoom = 1375;
    std::string imu = "t gx gy gz ax ay az\n";
    std::string joints;
    std::string quaternions = "q\nq\nq\n";
    std::string accelerations = "a\na\n";
    for (std::size_t i = 0; i < count; i++) {
        imu += "1 0 0 0 0 0 0\n";
        joints += "1,0,0,0,0,0,0,0\n";
        quaternions += "1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0 1 0 0 0\n";
        accelerations += "0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8 0 0 9.8\n";
    }
    const std::string after = "\n" + IgnoredLines();
    WriteTextFile("imu.txt", imu + after);
    WriteTextFile("joints.txt", joints + after);
    WriteTextFile("quat.txt", quaternions + after);
    WriteTextFile("acc.txt", accelerations + after);
    ConsoleCapture console;

    std::vector<ImuData> samples;
    ASSERT_TRUE(LoadImuData("imu.txt", samples, 1.0, 1.0, false, false));
    EXPECT_EQ(samples.size(), count);
    EXPECT_LE(samples.capacity(), mostRoom);

    std::vector<double> timestamps;
    std::vector<std::vector<JointSample>> jointFrames;
    LoadJointFrames("joints.txt", 1, timestamps, jointFrames);
    EXPECT_EQ(timestamps.size(), count);
    EXPECT_LE(timestamps.capacity(), mostRoom);
    EXPECT_EQ(jointFrames.size(), count);
    EXPECT_LE(jointFrames.capacity(), mostRoom);

    std::vector<std::vector<SensorSample>> frames;
    ASSERT_TRUE(LoadQuaternionAccelerationFiles("quat.txt", "acc.txt", frames));
    EXPECT_EQ(frames.size(), count);
    EXPECT_LE(frames.capacity(), mostRoom);

    EXPECT_EQ(console.Out(), "Done reading 1100 imu data!\nDone loading 1100 frames joints data!\n");
    EXPECT_EQ(console.Err(), "");
}

}  // namespace
