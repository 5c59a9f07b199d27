#include "tools/imu_reader.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "test_files.h"

namespace {

const char* const kHeader = "time gx gy gz ax ay az\n";

std::vector<ImuData> Load(const std::string& text, bool separated, bool hasMag, ConsoleCapture& console,
                          double timeScale = 1.0, double accScale = 1.0) {
    WriteTextFile("imu.txt", text);
    std::vector<ImuData> samples;
    EXPECT_TRUE(LoadImuData("imu.txt", samples, timeScale, accScale, separated, hasMag));
    (void)console;
    return samples;
}

void ExpectVector(const Eigen::Vector3d& v, double x, double y, double z) {
    EXPECT_EQ(v.x(), x);
    EXPECT_EQ(v.y(), y);
    EXPECT_EQ(v.z(), z);
}

TEST(LoadImuData, HeaderOnlyGivesNoSamplesAndCountZero) {
    for (const char* text : {"header\n", "header", ""}) {
        ConsoleCapture console;
        std::vector<ImuData> samples(3);
        WriteTextFile("imu.txt", text);
        EXPECT_TRUE(LoadImuData("imu.txt", samples, 1.0, 1.0, true, false));
        EXPECT_TRUE(samples.empty());
        EXPECT_EQ(console.Out(), "Done reading 0 imu data!\n");
        EXPECT_EQ(console.Err(), "");
    }
}

TEST(LoadImuData, FileThatCannotBeOpenedEmptiesTheListAndSaysSo) {
    std::filesystem::create_directory("a_folder");
    for (const char* path : {"missing.txt", "a_folder"}) {
        ConsoleCapture console;
        std::vector<ImuData> samples(2);
        EXPECT_FALSE(LoadImuData(path, samples, 1.0, 1.0, false, false));
        EXPECT_TRUE(samples.empty());
        EXPECT_EQ(console.Err(), "Could not open imu data file \n");
        EXPECT_EQ(console.Out(), "");
    }
}

TEST(LoadImuData, ScalesTimeAndAccelerationOnly) {
    ConsoleCapture console;
    const auto samples = Load(std::string(kHeader) + "1500,0.5,-0.25,2,1,2,-3,40,-50,60\n", true, true, console,
                              0.001, 9.81);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_DOUBLE_EQ(samples[0].time, 1.5);
    ExpectVector(samples[0].gyro, 0.5, -0.25, 2);
    ExpectVector(samples[0].acc, 1 * 9.81, 2 * 9.81, -3 * 9.81);
    ExpectVector(samples[0].mag, 40, -50, 60);
    EXPECT_TRUE(samples[0].hasMag);
    EXPECT_EQ(console.Out(), "Done reading 1 imu data!\n");
}

TEST(LoadImuData, MagnetometerLineOfTheDocumentedShape) {
    ConsoleCapture console;
    const auto samples =
        Load(std::string(kHeader) + "0.01,0.001,-0.002,0.0005,0.12,9.79,0.31,22.1,-4.3,40.2\n", true, true, console);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 0.01);
    ExpectVector(samples[0].gyro, 0.001, -0.002, 0.0005);
    ExpectVector(samples[0].acc, 0.12, 9.79, 0.31);
    ExpectVector(samples[0].mag, 22.1, -4.3, 40.2);
}

TEST(LoadImuData, WithoutMagnetometerItStaysZeroAndExtraValuesAreIgnored) {
    ConsoleCapture console;
    const auto samples = Load(std::string(kHeader) + "1 2 3 4 5 6 7 8 9 10 11\n", false, false, console);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 1);
    ExpectVector(samples[0].gyro, 2, 3, 4);
    ExpectVector(samples[0].acc, 5, 6, 7);
    ExpectVector(samples[0].mag, 0, 0, 0);
    EXPECT_FALSE(samples[0].hasMag);
}

TEST(LoadImuData, SeparatorsOfAnyKindAndWhiteSpaceAroundThem) {
    const struct {
        const char* line;
        bool separated;
    } cases[] = {
        {"1,2,3,4,5,6,7", true},
        {"1 , 2 , 3 , 4 , 5 , 6 , 7", true},
        {"1;2;3;4;5;6;7", true},
        {"1:2:3:4:5:6:7", true},
        {"\t1,\t2 ,3,4,5,6,7   ", true},
        {"1 2 3 4 5 6 7", false},
        {"  1\t2  3 4\t5 6 7\r", false},
        {"+1 2e0 0.3e1 4. .5e1 6 70e-1", false},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        const auto samples = Load(std::string(kHeader) + c.line + "\n", c.separated, false, console);
        ASSERT_EQ(samples.size(), 1u) << c.line;
        EXPECT_EQ(samples[0].time, 1) << c.line;
        ExpectVector(samples[0].gyro, 2, 3, 4);
        ExpectVector(samples[0].acc, 5, 6, 7);
        EXPECT_EQ(console.Err(), "") << c.line;
    }
}

TEST(LoadImuData, EmptyLineEndsTheDataButWhiteSpaceLineIsSkipped) {
    ConsoleCapture console;
    auto samples = Load(std::string(kHeader) + "1,0,0,0,0,0,1\n\n2,0,0,0,0,0,1\n", true, false, console);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].time, 1);
    EXPECT_EQ(console.Err(), "");

    console.Clear();
    samples = Load(std::string(kHeader) + "1,0,0,0,0,0,1\n  \t\n2,0,0,0,0,0,1\n", true, false, console);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[1].time, 2);
    EXPECT_EQ(console.Err(), "Skipping unreadable line 3 of imu.txt\n");
}

TEST(LoadImuData, CrLfLinesAndALastLineWithoutLineEnd) {
    ConsoleCapture console;
    const auto samples =
        Load("t,gx,gy,gz,ax,ay,az\r\n1,0.1,0.2,0.3,1,2,3\r\n2,-0.1,-0.2,-0.3,4,5,6\r\n3,1,1,1,7,8,9", true, false, console);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].time, 1);
    ExpectVector(samples[1].gyro, -0.1, -0.2, -0.3);
    EXPECT_EQ(samples[2].time, 3);
    ExpectVector(samples[2].acc, 7, 8, 9);
    EXPECT_EQ(console.Err(), "");
    EXPECT_EQ(console.Out(), "Done reading 3 imu data!\n");
}

TEST(LoadImuData, LineWhoseValuesCannotAllBeReadIsSkippedWithOneMessage) {
    const struct {
        const char* line;
        bool separated;
        bool hasMag;
    } cases[] = {
        {"9,1,2,3,4,5", true, false},                 // too few values
        {"9,1,2,3,4,5,6,7,8", true, true},            // magnetometer incomplete
        {"9,1,2,x,4,5,6", true, false},               // text, not a number
        {"9,1,2,3,4,5,nan", true, false},             // formatted input reads no nan
        {"9,1,2,3 4,5,6", true, false},               // missing separator: digit where one belongs
        {"9,1,2 -3,4,5,6", true, false},              // a sign is no separator
        {"9,1,2,3,4,5 .6", true, false},              // a decimal point is no separator
        {"9,1,2,3,4,5,", true, false},                // separator without value
        {"9 1 2 3,4 5 6", false, false},              // comma without separators
        {"9 1 2 3 4 5 1e", false, false},             // exponent without digits
        {"9 1 2 3 4 5 1e999", false, false},          // beyond the range of a double
        {"9 1 2 3 4 5 -", false, false},              // a sign alone
        {"   \t \r", false, false},                   // white space only
        {"\r", true, false},                          // the blank line of a CRLF file
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        const char* const first = c.separated ? "1,1,1,1,1,1,1,1,1,1\n" : "1 1 1 1 1 1 1 1 1 1\n";
        const char* const third = c.separated ? "3,1,1,1,1,1,1,1,1,1\n" : "3 1 1 1 1 1 1 1 1 1\n";
        const std::string text = std::string(kHeader) + first + c.line + "\n" + third;
        const auto samples = Load(text, c.separated, c.hasMag, console);
        ASSERT_EQ(samples.size(), 2u) << c.line;
        EXPECT_EQ(samples[0].time, 1) << c.line;
        EXPECT_EQ(samples[1].time, 3) << c.line;
        EXPECT_EQ(console.Err(), "Skipping unreadable line 3 of imu.txt\n") << c.line;
        EXPECT_EQ(console.Out(), "Done reading 2 imu data!\n") << c.line;
    }
}

TEST(LoadImuData, UnderflowReadsAsTheNearestDouble) {
    ConsoleCapture console;
    const auto samples = Load(std::string(kHeader) + "1 1e-400 4.9e-324 0 0 0 -0\n", false, false, console);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].gyro.x(), 0.0);
    EXPECT_EQ(samples[0].gyro.y(), 4.9e-324);
    EXPECT_TRUE(std::signbit(samples[0].acc.z()));
}

TEST(LoadMagData, ReadsSeparatedTriplesAfterTheHeader) {
    ConsoleCapture console;
    WriteTextFile("mag.txt", "t,x,y,z\n0.5,22.1,-4.3,40.2\n0.6 ; 1 ; 2 ; 3\r\n0.7,1,2\n0.8,4,5,6");
    std::vector<MagData> samples(4);
    EXPECT_TRUE(LoadMagData("mag.txt", samples));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].time, 0.5);
    ExpectVector(samples[0].mag, 22.1, -4.3, 40.2);
    ExpectVector(samples[1].mag, 1, 2, 3);
    EXPECT_EQ(samples[2].time, 0.8);
    EXPECT_EQ(console.Out(), "Done reading 3 mag data!\n");
    EXPECT_EQ(console.Err(), "Skipping unreadable line 4 of mag.txt\n");

    console.Clear();
    EXPECT_FALSE(LoadMagData("missing.txt", samples));
    EXPECT_TRUE(samples.empty());
    EXPECT_EQ(console.Err(), "Could not open mag data file \n");
}

}  // namespace
