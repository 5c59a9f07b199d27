#include "tools/online_bias_estimator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/end_process.h"
#include "support/console_capture.h"
#include "support/test_files.h"

namespace {

ImuData Sample(double time, const Eigen::Vector3d& gyro) {
    ImuData sample;
    sample.time = time;
    sample.gyro = gyro;
    sample.acc = Eigen::Vector3d(0, 0, 9.81);
    return sample;
}

// What a run showed, kept where the parent of a death-test child can read it.
struct Observed {
    std::string restFlags;  // one '1' or '0' per sample
    Eigen::Vector3d bias = Eigen::Vector3d::Zero();
    bool converged = false;
};

void SaveObserved(const Observed& observed) {
    std::ofstream out("observed.txt");
    char line[200];
    std::snprintf(line, sizeof(line), "%.17g %.17g %.17g %d\n", observed.bias.x(), observed.bias.y(),
                  observed.bias.z(), observed.converged ? 1 : 0);
    out << observed.restFlags << "\n" << line;
}

Observed LoadObserved() {
    std::ifstream in("run/observed.txt");
    Observed observed;
    int converged = 0;
    in >> observed.restFlags >> observed.bias.x() >> observed.bias.y() >> observed.bias.z() >> converged;
    observed.converged = converged == 1;
    return observed;
}

Observed Feed(OnlineBiasEstimator& estimator, const std::vector<ImuData>& samples) {
    Observed observed;
    for (const ImuData& sample : samples) {
        estimator.AddSample(sample);
        observed.restFlags += estimator.IsStatic() ? '1' : '0';
    }
    observed.converged = estimator.GetBias(observed.bias);
    return observed;
}

// The log stream opens once per process, at "../temp" from where the first
// converging estimator runs. Runs that converge therefore happen in a
// child process, working in "run/" so that "../temp" is this case's own
// folder; `withLogFolder` decides whether that folder exists.
void RunInChild(const std::function<void()>& body, bool withLogFolder, const std::string& stderrPattern = "") {
    std::filesystem::create_directory("run");
    if (withLogFolder)
        std::filesystem::create_directory("temp");
    EXPECT_EXIT(
        {
            std::filesystem::current_path("run");
            std::streambuf* console = std::cout.rdbuf(nullptr);
            body();
            std::cout.rdbuf(console);
            EndProcess(std::cout, "", 0);
        },
        ::testing::ExitedWithCode(0), stderrPattern);
}

void RunConvergingInChild(const std::vector<ImuData>& samples, float maxMeanNorm, float maxRms, bool withLogFolder,
                          const std::string& stderrPattern = "") {
    RunInChild(
        [&] {
            OnlineBiasEstimator estimator(maxMeanNorm, maxRms);
            SaveObserved(Feed(estimator, samples));
        },
        withLogFolder, stderrPattern);
}

TEST(OnlineBiasEstimator, ConstructionPrintsTheWindowSize) {
    ConsoleCapture console;
    OnlineBiasEstimator estimator(0.01f, 0.01f);
    EXPECT_EQ(console.Out(), "100......\n");
    EXPECT_EQ(console.Err(), "");
}

TEST(OnlineBiasEstimator, NothingIsAtRestUntilTheWindowIsFull) {
    ConsoleCapture console;
    OnlineBiasEstimator estimator(0.01f, 0.01f);
    Eigen::Vector3d bias(7, 7, 7);
    EXPECT_FALSE(estimator.IsStatic());
    EXPECT_FALSE(estimator.GetBias(bias));
    EXPECT_EQ(bias, Eigen::Vector3d::Zero());
    for (int i = 0; i < 99; i++) {
        estimator.AddSample(Sample(i * 0.01, Eigen::Vector3d(0.001, 0, 0)));
        EXPECT_FALSE(estimator.IsStatic()) << i;
    }
    EXPECT_FALSE(estimator.GetBias(bias));
    EXPECT_EQ(bias, Eigen::Vector3d::Zero());

    // The 100th sample fills the window: at rest, and the bias is that one
    // sample's own reading.
    estimator.AddSample(Sample(0.99, Eigen::Vector3d(0.001, 0, 0)));
    EXPECT_TRUE(estimator.IsStatic());
    EXPECT_FALSE(estimator.GetBias(bias));
    EXPECT_EQ(bias, Eigen::Vector3d(0.001, 0, 0));
}

TEST(OnlineBiasEstimator, MotionTests) {
    const struct {
        const char* name;
        Eigen::Vector3d reading;
        float maxMeanNorm, maxRms;
        bool atRest;
    } cases[] = {
        // A steady turn: no deviation, but a mean beyond its limit.
        {"mean beyond limit", Eigen::Vector3d(0.02, 0, 0), 0.01f, 0.01f, false},
        {"mean within limit", Eigen::Vector3d(0.005, -0.005, 0.005), 0.01f, 0.01f, true},
        // Limits are inclusive: zero readings pass limits of zero.
        {"limits of zero", Eigen::Vector3d(0, 0, 0), 0.0f, 0.0f, true},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        OnlineBiasEstimator estimator(c.maxMeanNorm, c.maxRms);
        for (int i = 0; i < 100; i++)
            estimator.AddSample(Sample(i * 0.01, c.reading));
        EXPECT_EQ(estimator.IsStatic(), c.atRest) << c.name;
    }
}

// A window of 100 readings of exactly 0.01 about x, worked out by hand in
// single precision. The running sum, rounded to single precision after every
// addition, ends at 0.99999934 (not 1); times 0.01f the mean is
// 0.00999999326f, where a sum kept in double precision would give
// 0.0099999998. Each deviation 0.01 - mean rounds to 6.7427752e-9; its
// square, summed 100 times in single precision, times 0.01f and rooted gives
// an RMS of 6.74277079e-9f, where deviations squared and summed in double
// precision would give 6.7427754e-9. Each limit set exactly to the single-precision value
// passes (limits are inclusive); the next float below it does not.
TEST(OnlineBiasEstimator, SinglePrecisionSumsDecideAtTheLimits) {
    const struct {
        const char* name;
        float maxMeanNorm, maxRms;
        bool atRest;
    } cases[] = {
        {"mean norm at its limit", 0.00999999326f, 0.01f, true},
        {"mean norm one float above", 0.00999999233f, 0.01f, false},
        {"RMS at its limit", 0.00999999326f, 6.74277079e-9f, true},
        {"RMS one float above", 0.00999999326f, 6.74277034e-9f, false},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        OnlineBiasEstimator estimator(c.maxMeanNorm, c.maxRms);
        for (int i = 0; i < 100; i++)
            estimator.AddSample(Sample(i * 0.01, Eigen::Vector3d(0.01, 0, 0)));
        EXPECT_EQ(estimator.IsStatic(), c.atRest) << c.name;
    }
}

TEST(OnlineBiasEstimator, OneJoltKeepsEveryWindowHoldingItInMotion) {
    ConsoleCapture console;
    // Limits no mean or RMS of this stream reaches: only the peak deviation
    // of the jolt (about 0.99 against 0.01) can make these windows move.
    OnlineBiasEstimator estimator(100.0f, 100.0f);
    std::string flags;
    for (int i = 0; i < 300; i++) {
        const Eigen::Vector3d reading = i == 150 ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(0, 0, 0);
        estimator.AddSample(Sample(i * 0.01, reading));
        flags += estimator.IsStatic() ? '1' : '0';
    }
    const std::string expected = std::string(99, '0') + std::string(51, '1') + std::string(100, '0') +
                                 std::string(50, '1');
    EXPECT_EQ(flags, expected);
}

// Among 99 zero readings one of s about x: the window's mean is s / 100, so
// the reading deviates from it by 0.99 s and the zeros by 0.01 s. Only the
// peak limit of 0.01 can decide (the other limits are far off): it lets
// 0.99 x 0.0101 = 0.009999 pass and stops 0.99 x 0.0102 = 0.010098.
TEST(OnlineBiasEstimator, PeakDeviationLimit) {
    const struct {
        double spike;
        bool atRest;
    } cases[] = {{0.0101, true}, {0.0102, false}, {0.05, false}};
    for (const auto& c : cases) {
        ConsoleCapture console;
        OnlineBiasEstimator estimator(100.0f, 100.0f);
        for (int i = 0; i < 100; i++)
            estimator.AddSample(Sample(i * 0.01, Eigen::Vector3d(i == 40 ? c.spike : 0.0, 0, 0)));
        EXPECT_EQ(estimator.IsStatic(), c.atRest) << c.spike;
    }
}

// A reading with a component that is not finite is not taken in: it fills no
// slot, and the windows around it stay at rest with the bias of the others.
TEST(OnlineBiasEstimator, ReadingNotFiniteIsNotTakenIn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Eigen::Vector3d bad[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
    const Eigen::Vector3d reading(0.001, 0, 0);
    for (const Eigen::Vector3d& b : bad) {
        ConsoleCapture console;
        OnlineBiasEstimator estimator(0.01f, 0.01f);
        std::string flags;
        // 99 good readings, a bad one, the 100th good one fills the window;
        // another bad one later among 300 good ones.
        for (int i = 0; i < 401; i++) {
            const bool isBad = i == 99 || i == 250;
            estimator.AddSample(Sample(i * 0.01, isBad ? b : reading));
            flags += estimator.IsStatic() ? '1' : '0';
        }
        EXPECT_EQ(flags, std::string(100, '0') + std::string(301, '1')) << b.transpose();
        Eigen::Vector3d bias;
        EXPECT_FALSE(estimator.GetBias(bias));  // 300 at rest
        EXPECT_NEAR(bias.x(), 0.001, 1e-15) << b.transpose();
        EXPECT_EQ(bias.y(), 0.0) << b.transpose();
        EXPECT_EQ(bias.z(), 0.0) << b.transpose();
    }
}

TEST(OnlineBiasEstimator, RestCountStopsAtItsLargestValue) {
    // n - 1 readings of 1 so far, n the largest int32.
    const int32_t n = std::numeric_limits<int32_t>::max();
    int32_t count = n - 1;
    Eigen::Vector3d sum(n - 1.0, 0, 0), average(1, 0, 0);
    // One more reading of 3 makes the count n, the sum n + 2, the average
    // (n + 2) / n; after that nothing moves any more.
    const Eigen::Vector3d readings[] = {{3, 0, 0}, {1000, 0, 0}, {-5, 0, 0}};
    for (const Eigen::Vector3d& reading : readings) {
        OnlineBiasEstimator::AddToAverage(count, sum, average, reading);
        EXPECT_EQ(count, n);
        EXPECT_EQ(sum, Eigen::Vector3d(n + 2.0, 0, 0));
        EXPECT_EQ(average, Eigen::Vector3d((n + 2.0) / n, 0, 0));
    }
}

// The rest test worked out over the whole window for every sample, in
// single precision as the estimator does it, without keeping anything
// between samples: the estimator's own bookkeeping must agree with it on a
// stream whose mean keeps crossing its limit.
std::string RestFlagsByFullRecount(const std::vector<ImuData>& samples, float maxMeanNorm, float maxRms) {
    std::string flags;
    std::vector<ImuData> window(100);
    for (std::size_t i = 0; i < samples.size(); i++) {
        window[i % 100] = samples[i];
        bool atRest = i >= 99;
        float mean[3] = {0, 0, 0};
        for (int c = 0; atRest && c < 3; c++) {
            float sum = 0.0f;
            for (const ImuData& slot : window)
                sum = static_cast<float>(sum + slot.gyro[c]);
            mean[c] = sum * 0.01f;
        }
        if (atRest && std::sqrt(mean[0] * mean[0] + mean[1] * mean[1] + mean[2] * mean[2]) > maxMeanNorm)
            atRest = false;
        float sumDeviation = 0.0f, maxDeviation = 0.0f;
        for (const ImuData& slot : window) {
            float squares = 0.0f;
            for (int c = 0; c < 3; c++) {
                const float d = static_cast<float>(slot.gyro[c] - mean[c]);
                squares += d * d;
            }
            sumDeviation += squares;
            maxDeviation = std::max(maxDeviation, squares);
        }
        if (atRest && (std::sqrt(0.01f * sumDeviation) > maxRms || std::sqrt(maxDeviation) > 0.01))
            atRest = false;
        flags += atRest ? '1' : '0';
    }
    return flags;
}

TEST(OnlineBiasEstimator, AgreesWithAFullRecountOfEveryWindow) {
    std::mt19937 engine(9);
    std::uniform_real_distribution<double> noise(-0.002, 0.002);
    std::vector<ImuData> samples;
    for (int i = 0; i < 1500; i++)
        samples.push_back(Sample(i * 0.01, Eigen::Vector3d(0.005 + 0.004 * std::sin(i * 0.02) + noise(engine),
                                                           noise(engine), noise(engine))));
    const std::string expected = RestFlagsByFullRecount(samples, 0.0052f, 0.01f);
    // Both kinds of window occur, and too few at rest to converge.
    ASSERT_NE(expected.find('1'), std::string::npos);
    ASSERT_NE(expected.find('0', 100), std::string::npos);
    ASSERT_LE(std::count(expected.begin(), expected.end(), '1'), 1000);

    ConsoleCapture console;
    OnlineBiasEstimator estimator(0.0052f, 0.01f);
    std::string flags;
    for (const ImuData& sample : samples) {
        estimator.AddSample(sample);
        flags += estimator.IsStatic() ? '1' : '0';
    }
    EXPECT_EQ(flags, expected);
}

// Rest phases read the bias plus noise, motion phases a turn of several
// tenths of a radian per second; every window that holds a motion sample
// is in motion (its peak deviation is far above 0.01), every window wholly
// at rest passes (noise of +-0.0005 per axis deviates by at most 0.0018
// from any mean and has an RMS near 0.0005).
struct Scenario {
    std::vector<ImuData> samples;
    std::vector<bool> inMotion;
};

Scenario RestAndMotion(const Eigen::Vector3d& bias) {
    Scenario scenario;
    std::mt19937 engine(77);
    std::uniform_real_distribution<double> noise(-0.0005, 0.0005);
    // (first sample, last sample + 1) of the motion phases
    const int motion[][2] = {{300, 420}, {900, 960}, {1700, 1800}};
    const int count = 2600;
    for (int i = 0; i < count; i++) {
        bool moving = false;
        for (const auto& phase : motion)
            moving = moving || (i >= phase[0] && i < phase[1]);
        const double t = i * 0.01;
        Eigen::Vector3d reading = bias + Eigen::Vector3d(noise(engine), noise(engine), noise(engine));
        if (moving)
            reading += Eigen::Vector3d(0.4 + 0.3 * std::sin(7 * t), -0.2, 0.1 * std::cos(5 * t));
        scenario.samples.push_back(Sample(t, reading));
        scenario.inMotion.push_back(moving);
    }
    return scenario;
}

// A sample counts as at rest when it and the 99 before it were all taken at rest.
std::string ExpectedRestFlags(const Scenario& scenario) {
    std::string flags;
    int restRun = 0;
    for (std::size_t i = 0; i < scenario.samples.size(); i++) {
        restRun = scenario.inMotion[i] ? 0 : restRun + 1;
        flags += restRun >= 100 ? '1' : '0';
    }
    return flags;
}

TEST(OnlineBiasEstimator, RestAndMotionPhasesGiveTheBiasOfTheRestSamples) {
    const Eigen::Vector3d bias(0.003, -0.002, 0.001);
    const Scenario scenario = RestAndMotion(bias);
    RunConvergingInChild(scenario.samples, 0.01f, 0.002f, true);
    const Observed observed = LoadObserved();

    const std::string expectedFlags = ExpectedRestFlags(scenario);
    EXPECT_EQ(observed.restFlags, expectedFlags);

    // The bias averages the readings of the samples at rest, each once.
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    int atRest = 0;
    for (std::size_t i = 0; i < expectedFlags.size(); i++) {
        if (expectedFlags[i] == '1') {
            sum += scenario.samples[i].gyro;
            atRest++;
        }
    }
    ASSERT_GT(atRest, 1000);
    EXPECT_TRUE(observed.converged);
    EXPECT_LT((observed.bias - sum / atRest).norm(), 1e-12);
    // The noise averages out to well within 0.0001 over some 2000 samples.
    EXPECT_LT((observed.bias - bias).norm(), 1e-4);

    // One log line per sample at rest from the 1001st on: its time, the
    // window mean and the bias, six significant digits each.
    std::istringstream log(ReadTextFile("temp/onlineBias.txt"));
    std::vector<std::vector<double>> lines;
    for (std::string line; std::getline(log, line);) {
        std::vector<double> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');)
            fields.push_back(std::stod(field));
        ASSERT_EQ(fields.size(), 7u) << line;
        lines.push_back(fields);
    }
    ASSERT_EQ(static_cast<int>(lines.size()), atRest - 1000);
    std::size_t firstLogged = 0;
    for (int seen = 0; seen < 1001; firstLogged++)
        seen += expectedFlags[firstLogged] == '1';
    firstLogged--;
    EXPECT_NEAR(lines.front()[0], scenario.samples[firstLogged].time, 1e-6 * scenario.samples[firstLogged].time);
    EXPECT_NEAR(lines.back()[0], scenario.samples.back().time, 1e-4);
    for (const auto& fields : lines) {
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_NEAR(fields[1 + axis], bias[axis], 2e-4);  // window mean: 100 noisy readings
            EXPECT_NEAR(fields[4 + axis], bias[axis], 2e-4);
        }
    }
    EXPECT_NEAR(lines.back()[4], observed.bias.x(), 1e-8);
}

TEST(OnlineBiasEstimator, The1001stSampleAtRestConvergesAndWritesTheFirstLine) {
    // Readings of exactly 0.001 about x, so every field of the line is
    // known: the window mean is 0.001 to single precision and prints as 0.001.
    std::vector<ImuData> samples;
    for (int i = 0; i < 1100; i++)
        samples.push_back(Sample(i * 0.01, Eigen::Vector3d(0.001, 0, 0)));
    RunConvergingInChild(samples, 0.01f, 0.01f, true);
    EXPECT_EQ(ReadTextFile("temp/onlineBias.txt"), "10.99,0.001,0,0,0.001,0,0\n");
    EXPECT_TRUE(LoadObserved().converged);

    // One sample fewer: 1000 samples at rest, not converged, nothing logged.
    samples.pop_back();
    std::filesystem::remove_all("temp");
    RunConvergingInChild(samples, 0.01f, 0.01f, true);
    EXPECT_FALSE(LoadObserved().converged);
    EXPECT_FALSE(std::filesystem::exists("temp/onlineBias.txt"));
}

TEST(OnlineBiasEstimator, AfterConvergenceAWindowFarFromTheBiasIsInMotion) {
    // Samples 99 to 1099 read 0.001 about x: 1001 at rest, converged at the
    // last. Then the reading steps to 0.004. Each window passes the motion
    // tests (its mean stays below 0.01, the step of 0.003 is a deviation
    // below 0.01), but with k new readings its mean is 0.001 + 0.00003 k
    // while the bias it is checked against holds the k - 1 new readings
    // before it: (1001 * 0.001 + 0.004 (k - 1)) / (1000 + k). They differ by
    // 0.0019887 at k = 73 and by 0.0020161 at k = 74: the 74th new sample is
    // the first in motion, and from then on the bias stays while the mean
    // moves on.
    std::vector<ImuData> samples;
    for (int i = 0; i < 1300; i++)
        samples.push_back(Sample(i * 0.01, Eigen::Vector3d(i < 1100 ? 0.001 : 0.004, 0, 0)));
    RunConvergingInChild(samples, 0.01f, 0.01f, true);
    const Observed observed = LoadObserved();
    ASSERT_EQ(observed.restFlags.size(), 1300u);
    EXPECT_EQ(observed.restFlags.substr(1100, 73), std::string(73, '1'));
    EXPECT_EQ(observed.restFlags.substr(1173), std::string(1300 - 1173, '0'));
    EXPECT_NEAR(observed.bias.x(), (1001 * 0.001 + 73 * 0.004) / 1074, 1e-15);
    // Every sample at rest from the 1001st on is logged: 1 + 73 lines.
    const std::string log = ReadTextFile("temp/onlineBias.txt");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 74);
}

// The log is one stream per process, opened (and an old file truncated) when
// the first line is due, not when an estimator starts: a second estimator
// in the same process appends to the first one's lines. Readings of exactly
// 0.001 about x (first) and 0.002 about y (second), 1101 samples each: the
// 1001st and 1002nd at rest are logged, at 10.99 s and 11 s after each
// start, with the window mean and the bias printing as 0.001 or 0.002.
TEST(OnlineBiasEstimator, TwoEstimatorsShareOneLogTruncatedAtTheFirstLine) {
    std::filesystem::create_directory("temp");
    WriteTextFile("temp/onlineBias.txt", "an older run\n");
    RunInChild(
        [] {
            auto samples = [](double start, const Eigen::Vector3d& reading) {
                std::vector<ImuData> list;
                for (int i = 0; i < 1101; i++)
                    list.push_back(Sample(start + i * 0.01, reading));
                return list;
            };
            auto snapshot = [](const char* name) {
                WriteTextFile(name, ReadTextFile("../temp/onlineBias.txt"));
            };
            const std::vector<ImuData> first = samples(0.0, Eigen::Vector3d(0.001, 0, 0));
            OnlineBiasEstimator a(0.01f, 0.01f);
            Feed(a, std::vector<ImuData>(first.begin(), first.end() - 2));
            snapshot("before_first_line.txt");
            Feed(a, std::vector<ImuData>(first.end() - 2, first.end()));
            snapshot("after_first.txt");
            OnlineBiasEstimator b(0.01f, 0.01f);
            snapshot("after_second_start.txt");
            Feed(b, samples(20.0, Eigen::Vector3d(0, 0.002, 0)));
        },
        true);
    const std::string firstLines = "10.99,0.001,0,0,0.001,0,0\n11,0.001,0,0,0.001,0,0\n";
    EXPECT_EQ(ReadTextFile("run/before_first_line.txt"), "an older run\n");
    EXPECT_EQ(ReadTextFile("run/after_first.txt"), firstLines);
    EXPECT_EQ(ReadTextFile("run/after_second_start.txt"), firstLines);
    EXPECT_EQ(ReadTextFile("temp/onlineBias.txt"),
              firstLines + "30.99,0,0.002,0,0,0.002,0\n31,0,0.002,0,0,0.002,0\n");
}

TEST(OnlineBiasEstimator, MissingLogFolderIsReportedAtEveryLineAndEstimationGoesOn) {
    std::vector<ImuData> samples;
    // Samples 99 to 1100 are at rest: the 1001st and 1002nd would be logged.
    for (int i = 0; i < 1101; i++)
        samples.push_back(Sample(i * 0.01, Eigen::Vector3d(0, 0.002, 0)));
    RunConvergingInChild(samples, 0.01f, 0.01f, false,
                         "^failed to open file: \\.\\./temp/onlineBias\\.txt\n"
                         "failed to open file: \\.\\./temp/onlineBias\\.txt\n$");
    const Observed observed = LoadObserved();
    EXPECT_TRUE(observed.converged);
    EXPECT_NEAR(observed.bias.y(), 0.002, 1e-15);
    EXPECT_EQ(observed.bias.x(), 0.0);
}

}  // namespace
