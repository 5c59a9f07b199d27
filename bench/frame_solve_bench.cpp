// The per-frame work of the tracking server apart from rendering: solve the
// joint rotations from eleven trackers, drive the 23-joint human skeleton
// with the headset, and build and serialise the virtual tracker message.

#include <cstdio>
#include <random>

#include <benchmark/benchmark.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "human_body.h"
#include "tracking/joint_solve.h"
#include "tracking/virtual_tracker_message.h"

namespace {

// Holds everything the benchmarks reuse across iterations. R_W_body is a fixed rotation of 0.3 rad
// about Z.
struct CalibratedBody {
    HumanBody body;
    OrientationSnapshot tPose;
    Eigen::Matrix3d R_W_body = Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    Eigen::Matrix3d vrToWorld;
};

CalibratedBody MakeCalibratedBody() {
    // Captures console output while it is in scope, which covers every call made below.
    ConsoleCapture quiet;  // the skeleton prints its summary
    const nlohmann::json model = BuildDefaultHumanModel();

    CalibratedBody calibrated;
    calibrated.body = MakeHumanBody(model);
    calibrated.vrToWorld = VrToWorld();

    // Frozen clock: every tracker stays active however long the run takes.
    SetTestClock(10.0);
    // The fixed seed gives the same random rotations in every run, so timings from different runs
    // are comparable.
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    // Normalising four independent normal samples gives a rotation drawn uniformly at random.
    const auto randomQuaternion = [&]() {
        return Eigen::Quaterniond(normal(random), normal(random), normal(random), normal(random)).normalized();
    };
    for (auto& [slotId, tracker] : calibrated.body.trackers) {
        // Slot 0 is the headset; instead of an orientation it receives a device pose after the
        // loop.
        if (slotId == 0)
            continue;
        Pose offset = tracker->GetOffset();
        offset.SetRotation(randomQuaternion().toRotationMatrix());
        tracker->SetOffset(offset);
        calibrated.tPose[slotId] = randomQuaternion();
        OrientationSample sample;
        sample.time = NowSeconds();
        sample.orientation = randomQuaternion();
        tracker->PushOrientation(sample);
    }
    DevicePoseSample headset;
    headset.time = NowSeconds();
    headset.rotation = randomQuaternion().toRotationMatrix();
    headset.position = Eigen::Vector3d(0.2, -0.1, 1.6);
    calibrated.body.trackers.at(0)->PushDevicePose(headset);
    return calibrated;
}

nlohmann::json BuildMessage(const CalibratedBody& calibrated) {
    nlohmann::json message = NewVirtualTrackerMessage();
    for (int slotId : {3, 6, 7, 10, 4, 5}) {
        // Only slots that pass IsVirtualTrackerSlot are appended, in the order the list gives.
        if (IsVirtualTrackerSlot(slotId))
            AppendVirtualTracker(message, slotId, *calibrated.body.trackers.at(slotId), VirtualTrackerHeightOffset(slotId, 0.05f, 0.02f), calibrated.vrToWorld);
    }
    return message;
}

void BM_SolveDriveAndPublish(benchmark::State& state) {
    CalibratedBody calibrated = MakeCalibratedBody();
    for (auto _ : state) {
        // The headset is read inside the timed loop, so its cost counts as part of each frame.
        const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*calibrated.body.trackers.at(0));
        SolveAndDriveSkeleton(*calibrated.body.skeleton, calibrated.body.trackers, calibrated.tPose, calibrated.R_W_body, headset);
        std::string text = SerializeVirtualTrackerMessage(BuildMessage(calibrated));
        benchmark::DoNotOptimize(text.data());
    }
    // Switches back to the steady clock once timing is done, so the frozen time does not carry
    // over into code run afterwards.
    UseSteadyClock();
}
BENCHMARK(BM_SolveDriveAndPublish);

void BM_SolveAndDrive(benchmark::State& state) {
    CalibratedBody calibrated = MakeCalibratedBody();
    for (auto _ : state) {
        const std::optional<DevicePoseSample> headset = ReadHeadsetSample(*calibrated.body.trackers.at(0));
        SolveAndDriveSkeleton(*calibrated.body.skeleton, calibrated.body.trackers, calibrated.tPose, calibrated.R_W_body, headset);
        // SolveAndDriveSkeleton returns nothing to hold on to, so ClobberMemory keeps its writes
        // from being optimised away.
        benchmark::ClobberMemory();
    }
    UseSteadyClock();
}
BENCHMARK(BM_SolveAndDrive);

void BM_BuildAndSerialiseMessage(benchmark::State& state) {
    CalibratedBody calibrated = MakeCalibratedBody();
    for (auto _ : state) {
        std::string text = SerializeVirtualTrackerMessage(BuildMessage(calibrated));
        // Using the serialised text's data keeps the serialisation from being optimised away.
        benchmark::DoNotOptimize(text.data());
    }
    UseSteadyClock();
}
BENCHMARK(BM_BuildAndSerialiseMessage);

}  // namespace
