#include "tools/imu_reader.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/test_files.h"
#include "tools/text_lines.h"

namespace {

const char* const kHeader = "time gx gy gz ax ay az\n";

// Writes `head`, then `line` `times` over, without holding the whole text:
// a death test's child writes it again before its memory is limited.
void WriteRepeatedLines(const std::string& path, const std::string& head, const std::string& line,
                        std::size_t times) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << head;
    for (std::size_t i = 0; i < times; i++)
        out << line;
}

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

// Only a regular file is read: a folder cannot be, a device such as
// /dev/zero never ends, and a pipe without a writer would hold the open for
// ever. Each is refused at once, with a line naming it.
TEST(LoadImuData, FileThatCannotBeOpenedEmptiesTheListAndSaysSo) {
    ASSERT_TRUE(MakeFolder("a_folder"));
    ASSERT_TRUE(MakePipe("a_pipe"));
    const struct {
        const char* path;
        const char* err;
    } cases[] = {
        {"missing.txt", "Could not open imu data file \n"},
        {"a_folder", "Not a regular file: a_folder\nCould not open imu data file \n"},
        {"a_pipe", "Not a regular file: a_pipe\nCould not open imu data file \n"},
        {"/dev/zero", "Not a regular file: /dev/zero\nCould not open imu data file \n"},
        {"/dev/urandom", "Not a regular file: /dev/urandom\nCould not open imu data file \n"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        std::vector<ImuData> samples(2);
        EXPECT_FALSE(LoadImuData(c.path, samples, 1.0, 1.0, false, false));
        EXPECT_TRUE(samples.empty());
        EXPECT_EQ(console.Err(), c.err);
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

// A file of bad lines names only its first ten, then counts the rest in
// one line.
TEST(LoadImuData, OnlyTheFirstTenUnreadableLinesAreNamed) {
    const struct {
        int badLines;
        const char* last;  // after the ten named lines
    } cases[] = {
        {10, ""},
        {11, "Skipped 1 more unreadable line of imu.txt\n"},
        {13, "Skipped 3 more unreadable lines of imu.txt\n"},
    };
    for (const auto& c : cases) {
        std::string text = kHeader;
        for (int i = 0; i < c.badLines; i++)
            text += "1 2 3 x\n" + std::to_string(i) + " 1 1 1 1 1 1\n";
        ConsoleCapture console;
        const auto samples = Load(text, false, false, console);
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(c.badLines)) << c.badLines;
        std::string err;
        for (int line = 2; line < 22; line += 2)
            err += "Skipping unreadable line " + std::to_string(line) + " of imu.txt\n";
        EXPECT_EQ(console.Err(), err + c.last) << c.badLines;
    }
}

// The file is read in pieces: lines that straddle two pieces read whole.
// A line of exactly a mebibyte is read whole. Of a longer line the values
// in its first mebibyte are read as from the whole line; one with nothing
// readable there is skipped, and the lines after either are not disturbed.
TEST(LoadImuData, LinesAcrossReadPiecesAndOverlongLines) {
    std::string text = kHeader;
    const int count = 60000;  // about 1.2 MB, several pieces
    for (int i = 0; i < count; i++) {
        // Lines of changing length, so piece ends fall anywhere in a line.
        text += std::to_string(i) + std::string(static_cast<std::size_t>(i % 7), ' ') + ",1,2,3,4,5," +
                std::to_string(i % 1000) + "\n";
        if (i == 100)
            text += "-5,1,1,1,1,1,7" + std::string(3 << 20, ' ') + "junk\n";
        if (i == 200)
            text += std::string(3 << 20, '1') + ",1,1,1,1,1,1\n";
        if (i == 300)  // the last value runs over the first mebibyte
            text += "9,1,1,1,1,1," + std::string((1 << 20) - 2 - 12, ' ') + "777\n";
        if (i == 400)  // exactly a mebibyte, read whole
            text += "8,1,1,1,1,1," + std::string((1 << 20) - 3 - 12, ' ') + "888\n";
    }
    text += "-1,0,0,0,0,0,-1";
    ConsoleCapture console;
    const auto samples = Load(text, true, false, console);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(count + 3));
    for (int i = 0, s = 0; i < count; i++, s++) {
        ASSERT_EQ(samples[s].time, i);
        ASSERT_EQ(samples[s].acc.z(), i % 1000) << i;
        if (i == 100) {
            s++;
            EXPECT_EQ(samples[s].time, -5);
            EXPECT_EQ(samples[s].acc.z(), 7);
        }
        if (i == 400) {
            s++;
            EXPECT_EQ(samples[s].time, 8);
            EXPECT_EQ(samples[s].acc.z(), 888);
        }
    }
    EXPECT_EQ(samples[count + 2].time, -1);
    // header, lines 2..102 hold samples 0..100, line 103 the long one, then
    // lines 104..203 hold 101..200 and 205..304 hold 201..300
    EXPECT_EQ(console.Err(), "Skipping unreadable line 204 of imu.txt\nSkipping unreadable line 305 of imu.txt\n");
}

// The reader's buffer holds the longest line (1 MiB) and 256 KiB more, and
// each read fills it: with lines of 20 bytes, every 65,536th line ends
// exactly where a full buffer ends. Every line after it still counts.
TEST(LoadImuData, LinesThatEndExactlyWhereAReadPieceEnds) {
    const std::size_t kBuffer = (std::size_t(1) << 20) + (std::size_t(1) << 18);
    const int count = 3 * 65536;
    std::string text = "t gx gy gz ax ay az\n";
    ASSERT_EQ(text.size(), 20u);
    char line[32];
    for (int i = 0; i < count; i++) {
        std::snprintf(line, sizeof(line), "%07d 1 2 3 4 5 6\n", i);
        text += line;
    }
    ASSERT_EQ(text.size(), 3 * kBuffer + 20);  // three full buffers, then a line
    ConsoleCapture console;
    const auto samples = Load(text, false, false, console);
    ASSERT_EQ(samples.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i++) {
        ASSERT_EQ(samples[i].time, i);
        ASSERT_EQ(samples[i].acc.z(), 6) << i;
    }
    EXPECT_EQ(console.Err(), "");
}

// Memory follows the records, not the file: run in a child whose address
// space is held to a little over what it already uses.
#if defined(__SANITIZE_ADDRESS__)
const bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool kAddressSanitizer = true;
#else
const bool kAddressSanitizer = false;
#endif
#else
const bool kAddressSanitizer = false;
#endif

// Holds this process to its present address space plus `headroom` bytes.
void LimitAddressSpace(std::size_t headroom) {
    std::size_t pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%zu", &pages) != 1)
        std::abort();
    std::fclose(statm);
    const rlim_t limit = pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + headroom;
    const rlimit bound = {limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0)
        std::abort();
}

// Reads `path` with `headroom` bytes to spare and reports on standard error.
void LoadWithLittleMemory(const std::string& path, std::size_t headroom = std::size_t(16) << 20) {
    LimitAddressSpace(headroom);
    std::vector<ImuData> samples;
    std::cout.rdbuf(nullptr);
    const bool read = LoadImuData(path, samples, 1.0, 1.0, false, false);
    std::cerr << "read " << read << ", " << samples.size() << " samples\n";
    std::exit(0);
}

TEST(LoadImuDataDeathTest, MemoryStaysBoundedByTheRecords) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves its shadow memory up front; an address-space limit cannot hold";
    // Four million empty lines: the data end at the first.
    WriteTextFile("empty_lines.txt", std::string(kHeader) + "1 1 1 1 1 1 1\n" + std::string(std::size_t(4) << 20, '\n'));
    EXPECT_EXIT(LoadWithLittleMemory("empty_lines.txt"), ::testing::ExitedWithCode(0), "^read 1, 1 samples\n$");

    // 400000 samples take 35 MB: more than there is. The read ends with a
    // message naming the file, like a file that cannot be read.
    WriteRepeatedLines("big.txt", kHeader, "1 0 0 0 0 0 0\n", 400000);
    EXPECT_EXIT(LoadWithLittleMemory("big.txt"), ::testing::ExitedWithCode(0),
                "^Stopping at line [0-9]+ of big\\.txt: the recording does not fit in memory\nread 0, 0 samples\n$");
}

// 300000 samples are read whole with room for them, a quarter more and
// 2 MiB (the 1.25 MiB buffer and the rest): growing by doubling would hold
// 262144 samples while asking for room for 524288, and guessing as many
// again as were read would hold a third of them beside room for twice that;
// either is past the limit.
TEST(LoadImuDataDeathTest, ARecordingIsReadWholeInLittleMoreMemoryThanItsRecords) {
    if (kAddressSanitizer)
        GTEST_SKIP() << "AddressSanitizer reserves its shadow memory up front; an address-space limit cannot hold";
    const std::size_t samples = 300000;
    WriteRepeatedLines("fits.txt", kHeader, "1 0 0 0 0 0 0\n", samples);
    const std::size_t records = samples * sizeof(ImuData);
    EXPECT_EXIT(LoadWithLittleMemory("fits.txt", records + records / 4 + (std::size_t(2) << 20)),
                ::testing::ExitedWithCode(0), "^read 1, 300000 samples\n$");
}

// While a recording is read its records move only a few times: the vector
// grows its own way up to 1024 records (11 moves: to room for 1, 2, 4, ...,
// 1024), then the size of the file tells how many lines follow, and with
// lines of one length one more move makes room for them all. Growing by
// doubling would take 18 moves for 200000, and making room at every record
// near the end one per record.
TEST(MakeRoomForNext, RecordsOfAFileOfKnownSizeMoveAFewTimes) {
    const std::size_t count = 200000;
    WriteRepeatedLines("lines.txt", "", "1 0 0 0 0 0 0\n", count);
    RecordingLines lines("lines.txt");
    std::vector<ImuData> records;
    int moves = 0;
    std::string_view line;
    while (lines.Next(line) && !line.empty()) {
        const std::size_t room = records.capacity();
        MakeRoomForNext(records, lines);
        records.push_back(ImuData());
        if (records.capacity() != room)
            moves++;
    }
    ASSERT_EQ(records.size(), count);
    EXPECT_LE(moves, 11 + 1);
    EXPECT_LE(records.capacity(), count + count / 4);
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
