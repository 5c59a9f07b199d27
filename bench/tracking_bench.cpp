/*
 * Times the tracker side of the server: decoding one full orientation datagram into a map of
 * trackers, and a Tracker's push and read paths while a second thread works on the same Tracker.
 * Each contention benchmark starts its thread before timing, ends it through an atomic flag and
 * joins it before reporting, so the thread never outlives the Tracker it holds by reference.
 */
#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "orientation_datagram_bytes.h"
#include "tracking/orientation_message.h"
#include "tracking/tracker.h"
#include "tracking/tracker_slots.h"

namespace {

// Eight records for slots 3..10, unit quaternions, as the body trackers send
// them at full load.
std::vector<uint8_t> FullMessage() {
    std::vector<orientation_bytes::Bytes> records;
    for (int i = 0; i < 8; ++i)
        records.push_back(orientation_bytes::Record(static_cast<uint8_t>(3 + i), 0.5f, 0.5f, -0.5f, 0.5f, 365, 1));
    return orientation_bytes::Message('Q', 8, records);
}

void BM_HandleOrientationDatagram(benchmark::State& state) {
    TrackerMap trackers;
    // One Tracker per entry of TrackerRoleNames, keyed by its id.
    for (const auto& [id, role] : TrackerRoleNames)
        trackers[id] = std::make_shared<Tracker>(role);
    const std::vector<uint8_t> message = FullMessage();

    // Whatever HandleDatagram writes to either stream goes to a null buffer during timing; both
    // are restored afterwards.
    NullStreamBuffer null;
    std::streambuf* savedOut = std::cout.rdbuf(&null);
    std::streambuf* savedErr = std::cerr.rdbuf(&null);
    for (auto _ : state)
        HandleDatagram(message.data(), message.size(), trackers);
    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);

    // Eight records per datagram, so items count records, not datagrams.
    state.SetItemsProcessed(state.iterations() * 8);  // records
}
BENCHMARK(BM_HandleOrientationDatagram);

// One producer pushes orientations as fast as it can while the benchmark
// thread reads the newest one, as the main thread does every frame.
void BM_TrackerLatestUnderPushContention(benchmark::State& state) {
    Tracker tracker("Waist");
    std::atomic<bool> stop{false};
    std::atomic<long long> pushes{0};
    std::thread producer([&] {
        OrientationSample sample;
        while (!stop.load(std::memory_order_relaxed)) {
            sample.time = NowSeconds();
            tracker.PushOrientation(sample);
            pushes.fetch_add(1, std::memory_order_relaxed);
        }
    });
    // Timing waits for the first push so that no read sees an empty tracker.
    while (pushes.load() == 0)
        std::this_thread::yield();

    const long long pushesBefore = pushes.load();
    OrientationSample newest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.GetLatestOrientation(newest));
        benchmark::DoNotOptimize(tracker.IsActive());
    }
    const long long pushed = pushes.load() - pushesBefore;
    // Set before join, or the producer would loop forever and join would not return.
    stop = true;
    producer.join();

    state.SetItemsProcessed(state.iterations());  // reads
    // kIsRate divides by the elapsed time, giving the producer's push rate while reads run.
    state.counters["pushes/s"] = benchmark::Counter(static_cast<double>(pushed), benchmark::Counter::kIsRate);
}
// Wall-clock time, so the push rate and read cost cover the same span the producer ran.
BENCHMARK(BM_TrackerLatestUnderPushContention)->UseRealTime();

// The push side measured, with a reader hammering the same mutex.
void BM_TrackerPushUnderReadContention(benchmark::State& state) {
    Tracker tracker("Waist");
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        OrientationSample newest;
        while (!stop.load(std::memory_order_relaxed)) {
            benchmark::DoNotOptimize(tracker.GetLatestOrientation(newest));
            benchmark::DoNotOptimize(tracker.GetFps());
        }
    });
    OrientationSample sample;
    for (auto _ : state) {
        // Each push carries a time 1 ms after the one before.
        sample.time += 1e-3;
        tracker.PushOrientation(sample);
    }
    stop = true;
    reader.join();
    state.SetItemsProcessed(state.iterations());  // pushes
}
BENCHMARK(BM_TrackerPushUnderReadContention)->UseRealTime();

}  // namespace
