// The tracker server as a whole: the cost of one frame without rendering,
// and how long an orientation datagram takes to show in the published JSON.

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "tracking/clock.h"
#include "support/human_body.h"
#include "support/loopback_udp.h"
#include "scene_window/scene_window.h"
#include "scripted_vr_runtime/scripted_runtime.h"
#include "tracking_server/subscriber.h"
#include "support/in_process_server.h"
#include "tracking_server/tracker_server.h"

namespace {

TrackerServerOptions BenchOptions(const LoopbackUdp& listener, vrrt::ScriptedRuntime& runtime, bool headless) {
    TrackerServerOptions options = InProcessServerOptions(listener.Port(), runtime.GetRuntime());
    options.headlessWindow = headless;
    // Nothing of a run is kept in the working folder.
    scene::GetOptions().settingsFile = "";
    options.logPath = (std::filesystem::temp_directory_path() / "pelmora_server_bench_log.txt").string();
    return options;
}

Eigen::Quaterniond TurnAbout(const Eigen::Vector3d& axis, double angle) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(angle, axis.normalized()));
}

// One headless frame of the calibrated server with all eleven trackers
// sending and the headset tracked: solve and drive of the 23-joint
// skeleton, bone and box placement, the JSON message and its send, and the
// panel's ImGui calls (which draw nothing without a window).
void BM_ServerFrameHeadless(benchmark::State& state) {
    SilencedStdout quiet;
    SetTestClock(1000.0);  // frozen: every tracker stays active however long this runs
    LoopbackUdp listener;
    vrrt::ScriptedRuntime runtime;
    TrackerServer server(BuildDefaultHumanModel(), BenchOptions(listener, runtime, true));

    OrientationSnapshot tPose;
    for (int slot = 1; slot <= 10; slot++) {
        tPose[slot] = TurnAbout(Eigen::Vector3d(1, slot, 2), 0.1 * slot);
        server.GetTrackers().at(slot)->PushOrientation({NowSeconds(), TurnAbout(Eigen::Vector3d(slot, 1, 3), 0.2 * slot)});
    }
    DevicePoseSample headset;
    headset.time = NowSeconds();
    headset.rotation = TurnAbout(Eigen::Vector3d::UnitZ(), 0.4).toRotationMatrix();
    headset.position = Eigen::Vector3d(0.1, 0.2, 1.7);
    server.GetTrackers().at(0)->PushDevicePose(headset);
    server.GetCalibration().Adopt(tPose);

    int frames = 0;
    for (auto _ : state) {
        frames += scene::Show(1);
        // Keeps the listener's buffer from filling; a full one would make
        // the kernel drop instead of deliver, which is cheaper.
        if ((frames & 63) == 0)
            listener.Drain();
    }
    state.counters["frames"] = frames;
    UseSteadyClock();
}
BENCHMARK(BM_ServerFrameHeadless);

// From sendto on the trackers' port to the published JSON that shows the
// new orientation: receive thread, tracker queue, the next frame's solve and
// publish, the listener's receive. Frames run back to back headless, or at
// the window's pace under a (virtual) display.
void BM_DatagramToPublishedJson(benchmark::State& state) {
    const bool headless = state.range(0) == 0;
    if (!headless && std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs a display (Xvfb)");
        return;
    }
    SilencedStdout quiet;
    LoopbackUdp listener;
    vrrt::ScriptedRuntime runtime;
    const nlohmann::json model = BuildDefaultHumanModel();
    std::atomic<uint16_t> serverPort{0};

    // The window loop is the server's; it runs where it was built.
    std::thread runner([&] {
        TrackerServer server(model, BenchOptions(listener, runtime, headless));
        // Calibrated on the waist alone: the hips, and so the published
        // waist, turn exactly as the waist tracker does.
        server.GetCalibration().Adopt({{3, Eigen::Quaterniond::Identity()}});
        serverPort.store(server.GetListenPort());
        server.Run();
    });
    while (serverPort.load() == 0)
        std::this_thread::yield();

    LoopbackUdp sender;
    std::string lastQuaternion;
    double angle = 0.0;
    for (auto _ : state) {
        angle = angle > 0.5 ? 0.1 : angle + 0.1;
        const Eigen::Quaterniond q = TurnAbout(Eigen::Vector3d::UnitZ(), angle);
        sender.SendTo(serverPort.load(), OrientationDatagram({{3, float(q.w()), float(q.x()), float(q.y()), float(q.z())}}));
        while (true) {
            const std::optional<std::string> text = listener.Receive(2000);
            if (!text) {
                state.SkipWithError("no datagram within 2 s");
                break;
            }
            const std::string waistQuaternion = nlohmann::json::parse(*text)["trackers"][0]["q"].dump();
            if (waistQuaternion != lastQuaternion) {
                lastQuaternion = waistQuaternion;
                break;
            }
        }
    }
    scene::RequestClose();
    runner.join();
}
BENCHMARK(BM_DatagramToPublishedJson)->Arg(0)->Arg(1)->ArgName("window")->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
