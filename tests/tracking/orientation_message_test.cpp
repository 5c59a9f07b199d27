/*
 * Checks how orientation datagrams are handled: each table case runs one byte string through
 * HandleDatagram against a fresh set of trackers with the test clock held still, then compares the
 * exact stdout and stderr text and the state of every slot. A message is a type byte and a count
 * byte, then 32-byte records: an id, four little-endian floats w, x, y, z, twelve bytes the shown
 * cases never read back, a 16-bit temperature in tenths and a flag byte. Two further tests call
 * the record decoder on an unaligned buffer and the handler on a map with a slot missing.
 */
#include "tracking/orientation_message.h"

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "tracking/clock.h"
#include "console_capture.h"
#include "orientation_datagram_bytes.h"
#include "tracking/tracker_slots.h"

namespace {

using orientation_bytes::Bytes;
using orientation_bytes::Message;
using orientation_bytes::Record;

// The count byte is passed apart from the records, so a case can claim more or fewer records than
// it carries.
Bytes Q(uint8_t count, const std::vector<Bytes>& records) { return Message('Q', count, records); }

// Shortens an encoded message to simulate truncation. The resize only shrinks it here: lengths 9
// and 65 both fall inside the last record.
Bytes Cut(Bytes bytes, size_t length) {
    bytes.resize(length);
    return bytes;
}

// Expected state of one slot after the datagram. The components are compared with exact equality,
// so normalisation must land on these values to the last bit.
struct SlotState {
    int slot;
    size_t samples;
    double w, x, y, z;  // newest orientation
    float temperature;
    bool flag;
};

// The name feeds SCOPED_TRACE, and out and err must match the captured console text exactly.
struct DatagramCase {
    const char* name;
    Bytes datagram;
    std::string out;
    std::string err;
    std::vector<SlotState> slots;  // every slot not listed stays untouched
};

// Invalid or extreme components for the validity and normalisation cases; denorm_min is the
// smallest positive subnormal float.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();
const float kTiny = std::numeric_limits<float>::denorm_min();

std::vector<DatagramCase> Cases() {
    std::vector<DatagramCase> cases;

    // Written out byte by byte: 1.0f is 00 00 80 3F, 365 is 6D 01.
    cases.push_back({"slot 3 by hand",
                     {'Q', 1, 3, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x6D, 0x01, 0x01},
                     "valid tracker cnt: 1\ntrackerId: 3, q: 1, 0, 0,0\n",
                     "",
                     {{3, 1, 1, 0, 0, 0, 36.5f, true}}});
    // Any nonzero flag byte reads as true: 128 here and 1 elsewhere. 200 tenths gives 20.0
    // degrees.
    cases.push_back({"flag 128 is set, halves print short",
                     Q(1, {Record(4, 0.5f, -0.5f, 0.5f, -0.5f, 200, 128)}),
                     "valid tracker cnt: 1\ntrackerId: 4, q: 0.5, -0.5, 0.5,-0.5\n",
                     "",
                     {{4, 1, 0.5, -0.5, 0.5, -0.5, 20.0f, true}}});
    // 65535 tenths is 6553.5, so the temperature is read as unsigned 16 bits.
    cases.push_back({"flag 0 is clear, temperature 65535",
                     Q(1, {Record(10, 0.0f, 0.0f, 0.0f, 1.0f, 65535, 0)}),
                     "valid tracker cnt: 1\ntrackerId: 10, q: 0, 0, 0,1\n",
                     "",
                     {{10, 1, 0, 0, 0, 1, 6553.5f, false}}});
    // Off unit length: stored scaled to it (3, 4 over their norm 5 is 0.6,
    // 0.8 to the last bit), while the line shows what came.
    cases.push_back({"twice a unit quaternion is stored at unit length",
                     Q(1, {Record(1, 2.0f, 0.0f, 0.0f, 0.0f, 0, 0)}),
                     "valid tracker cnt: 1\ntrackerId: 1, q: 2, 0, 0,0\n",
                     "",
                     {{1, 1, 1, 0, 0, 0, 0.0f, false}}});
    // The second record checks that normalising a large norm is exact: 3e6 and 4e6 over 5e6 come
    // out at 0.6 and 0.8.
    cases.push_back({"norm 5 and norm 5e6 both come out at unit length",
                     Q(2, {Record(2, 0.0f, 3.0f, 0.0f, -4.0f, 0, 0), Record(8, 0.0f, 3e6f, 0.0f, 4e6f, 0, 0)}),
                     "valid tracker cnt: 2\ntrackerId: 2, q: 0, 3, 0,-4\ntrackerId: 8, q: 0, 3e+06, 0,4e+06\n",
                     "",
                     {{2, 1, 0, 0.6, 0, -0.8, 0.0f, false}, {8, 1, 0, 0.6, 0, 0.8, 0.0f, false}}});
    // Each square is near 1e77: out of reach in float, exact in double.
    cases.push_back({"components near the largest float",
                     Q(1, {Record(5, 3e38f, 3e38f, -3e38f, 3e38f, 0, 0)}),
                     "valid tracker cnt: 1\ntrackerId: 5, q: 3e+38, 3e+38, -3e+38,3e+38\n",
                     "",
                     {{5, 1, 0.5, 0.5, -0.5, 0.5, 0.0f, false}}});
    // A count of 0 is rejected even with a whole record behind it: no count line, no sample.
    cases.push_back({"count 0", Q(0, {Record(3, 1, 0, 0, 0, 0, 0)}), "", "No valid cnt in udp message!\n", {}});
    {
        std::vector<Bytes> nine;
        for (int i = 0; i < 9; ++i)
            nine.push_back(Record(static_cast<uint8_t>(i), 1, 0, 0, 0, 0, 0));
        // Nine complete records are still rejected, so the bound is on the count byte itself.
        // Eight, the largest accepted count, is tested further down.
        cases.push_back({"count 9 with nine whole records", Q(9, nine), "", "No valid cnt in udp message!\n", {}});
    }
    cases.push_back({"count 255", Q(255, {Record(3, 1, 0, 0, 0, 0, 0)}), "", "No valid cnt in udp message!\n", {}});
    // A missing count byte gives the same message as an out-of-range one.
    cases.push_back({"lone type byte has no count", {'Q'}, "", "No valid cnt in udp message!\n", {}});
    // The type byte is case-sensitive, and any type other than 'Q' is dropped without a word on
    // either stream.
    cases.push_back({"lower-case q", Message('q', 1, {Record(3, 1, 0, 0, 0, 0, 0)}), "", "", {}});
    cases.push_back({"type R", Message('R', 1, {Record(3, 1, 0, 0, 0, 0, 0)}), "", "", {}});
    cases.push_back({"empty datagram", {}, "", "", {}});
    // An unknown id is still echoed on stdout before the error, and earlier known records stay
    // applied.
    cases.push_back({"ids 3 then 12",
                     Q(2, {Record(3, 1, 0, 0, 0, 365, 1), Record(12, 0, 1, 0, 0, 365, 1)}),
                     "valid tracker cnt: 2\ntrackerId: 3, q: 1, 0, 0,0\ntrackerId: 12, q: 0, 1, 0,0\n",
                     "unrecognized tracker id: 12\n",
                     {{3, 1, 1, 0, 0, 0, 36.5f, true}}});
    // The order is reversed: the unknown record leads, yet the known one after it is still
    // applied.
    cases.push_back({"ids 12 then 3: only the unknown record is skipped",
                     Q(2, {Record(12, 0, 1, 0, 0, 365, 1), Record(3, 1, 0, 0, 0, 365, 1)}),
                     "valid tracker cnt: 2\ntrackerId: 12, q: 0, 1, 0,0\ntrackerId: 3, q: 1, 0, 0,0\n",
                     "unrecognized tracker id: 12\n",
                     {{3, 1, 1, 0, 0, 0, 36.5f, true}}});
    cases.push_back({"unknown ids between known ones",
                     Q(5, {Record(11, 1, 0, 0, 0, 0, 0), Record(4, 0, 1, 0, 0, 0, 0), Record(255, 1, 0, 0, 0, 0, 0),
                           Record(11, 1, 0, 0, 0, 0, 0), Record(5, 0, 0, 1, 0, 0, 0)}),
                     "valid tracker cnt: 5\ntrackerId: 11, q: 1, 0, 0,0\ntrackerId: 4, q: 0, 1, 0,0\n"
                     "trackerId: 255, q: 1, 0, 0,0\ntrackerId: 11, q: 1, 0, 0,0\ntrackerId: 5, q: 0, 0, 1,0\n",
                     "unrecognized tracker id: 11\nunrecognized tracker id: 255\nunrecognized tracker id: 11\n",
                     {{4, 1, 0, 1, 0, 0, 0.0f, false}, {5, 1, 0, 0, 1, 0, 0.0f, false}}});
    // Both records are kept as samples, and the newest carries the later values: 250 tenths is
    // 25.0 and the flag is clear.
    cases.push_back({"two records for slot 5, the later wins",
                     Q(2, {Record(5, 1, 0, 0, 0, 100, 1), Record(5, 0, 0, 1, 0, 250, 0)}),
                     "valid tracker cnt: 2\ntrackerId: 5, q: 1, 0, 0,0\ntrackerId: 5, q: 0, 0, 1,0\n",
                     "",
                     {{5, 2, 0, 0, 1, 0, 25.0f, false}}});
    {
        // Ids and counts are numbers on the console, never characters:
        // 65 would show as 'A' and 8 as a backspace.
        std::vector<Bytes> eight;
        // Ids 0 through 6 are all known and each gets one sample. The eighth record's unknown id
        // 65 is rejected after being echoed.
        std::string out = "valid tracker cnt: 8\n";
        for (int i = 0; i < 7; ++i) {
            eight.push_back(Record(static_cast<uint8_t>(i), 1, 0, 0, 0, 0, 0));
            out += "trackerId: " + std::to_string(i) + ", q: 1, 0, 0,0\n";
        }
        eight.push_back(Record(65, 1, 0, 0, 0, 0, 0));
        out += "trackerId: 65, q: 1, 0, 0,0\n";
        std::vector<SlotState> slots;
        for (int i = 0; i < 7; ++i)
            slots.push_back({i, 1, 1, 0, 0, 0, 0.0f, false});
        cases.push_back({"eight records, the last for id 65", Q(8, eight), out, "unrecognized tracker id: 65\n", slots});
    }
    // Record n needs 2 + 32·n bytes. Record 2 needs 66, but only 34 arrived, and record 1 was
    // applied before the shortfall was found.
    cases.push_back({"count 2 with one record: the missing one is not applied",
                     Q(2, {Record(3, 1, 0, 0, 0, 365, 1)}),
                     "valid tracker cnt: 2\ntrackerId: 3, q: 1, 0, 0,0\n",
                     "truncated udp message: record 2 of 2 needs 66 bytes, got 34\n",
                     {{3, 1, 1, 0, 0, 0, 36.5f, true}}});
    // Nine bytes cannot hold record 1, which needs 34. Nothing is applied, yet the count line has
    // already been printed.
    cases.push_back({"a record cut inside its quaternion",
                     Cut(Q(1, {Record(0, 1, 0, 0, 0, 365, 1)}), 9),
                     "valid tracker cnt: 1\n",
                     "truncated udp message: record 1 of 1 needs 34 bytes, got 9\n",
                     {}});
    // One byte short of record 2 is enough to skip it whole.
    cases.push_back({"a record missing only its flag byte",
                     Cut(Q(2, {Record(2, 1, 0, 0, 0, 0, 0), Record(0, 1, 0, 0, 0, 0, 1)}), 65),
                     "valid tracker cnt: 2\ntrackerId: 2, q: 1, 0, 0,0\n",
                     "truncated udp message: record 2 of 2 needs 66 bytes, got 65\n",
                     {{2, 1, 1, 0, 0, 0, 0.0f, false}}});
    // Padding to 1024 bytes adds nothing: only the counted record is read, and 10 tenths gives
    // 1.0.
    cases.push_back({"bytes after the last record are ignored",
                     [] {
                         Bytes bytes = Q(1, {Record(9, 0, 0, 0, 1, 10, 0)});
                         bytes.resize(1024, 0x51);
                         return bytes;
                     }(),
                     "valid tracker cnt: 1\ntrackerId: 9, q: 0, 0, 0,1\n",
                     "",
                     {{9, 1, 0, 0, 0, 1, 1.0f, false}}});
    // A bad quaternion skips only its own record, and the next record is still applied.
    cases.push_back({"NaN quaternion skipped, the next record still applied",
                     Q(2, {Record(3, kNaN, 0, 0, 0, 365, 1), Record(4, 1, 0, 0, 0, 365, 1)}),
                     "valid tracker cnt: 2\ntrackerId: 3, q: nan, 0, 0,0\ntrackerId: 4, q: 1, 0, 0,0\n",
                     "invalid quaternion for tracker id: 3\n",
                     {{4, 1, 1, 0, 0, 0, 36.5f, true}}});
    cases.push_back({"infinite quaternion skipped",
                     Q(1, {Record(6, 1, 0, -kInf, 0, 365, 1)}),
                     "valid tracker cnt: 1\ntrackerId: 6, q: 1, 0, -inf,0\n",
                     "invalid quaternion for tracker id: 6\n",
                     {}});
    // A zero-length quaternion cannot be scaled to unit length, negative zeros included. Slot 0 is
    // checked like any other slot.
    cases.push_back({"zero quaternion skipped, also for slot 0",
                     Q(2, {Record(0, 0, 0, 0, 0, 365, 1), Record(0, -0.0f, 0, 0, -0.0f, 365, 1)}),
                     "valid tracker cnt: 2\ntrackerId: 0, q: 0, 0, 0,0\ntrackerId: 0, q: -0, 0, 0,-0\n",
                     "invalid quaternion for tracker id: 0\ninvalid quaternion for tracker id: 0\n",
                     {}});
    // The squared norm underflows in float but not in double, so w scales to exactly 1.
    cases.push_back({"smallest denormal is a usable direction",
                     Q(1, {Record(7, kTiny, 0, 0, 0, 0, 0)}),
                     "valid tracker cnt: 1\ntrackerId: 7, q: 1.4013e-45, 0, 0,0\n",
                     "",
                     {{7, 1, 1, 0, 0, 0, 0.0f, false}}});
    // One bad component per record, each on a slot of its own, so a check
    // left out for any one component lets that slot through.
    cases.push_back({"each component is checked",
                     Q(5, {Record(1, -kInf, 0.5f, 0.5f, 0.5f, 0, 0), Record(2, 0.5f, kNaN, 0.5f, 0.5f, 0, 0),
                           Record(8, 0.5f, 0.5f, kInf, 0.5f, 0, 0), Record(9, 0.5f, 0.5f, 0.5f, kNaN, 0, 0),
                           Record(10, 0.5f, 0.5f, 0.5f, 0.5f, 0, 0)}),
                     "valid tracker cnt: 5\ntrackerId: 1, q: -inf, 0.5, 0.5,0.5\ntrackerId: 2, q: 0.5, nan, 0.5,0.5\n"
                     "trackerId: 8, q: 0.5, 0.5, inf,0.5\ntrackerId: 9, q: 0.5, 0.5, 0.5,nan\n"
                     "trackerId: 10, q: 0.5, 0.5, 0.5,0.5\n",
                     "invalid quaternion for tracker id: 1\ninvalid quaternion for tracker id: 2\n"
                     "invalid quaternion for tracker id: 8\ninvalid quaternion for tracker id: 9\n",
                     {{10, 1, 0.5, 0.5, 0.5, 0.5, 0.0f, false}}});
    return cases;
}

// One tracker per role name, with no joints or offsets, built afresh for each case so no case sees
// another's samples.
TrackerMap MakeTrackers() {
    TrackerMap trackers;
    for (const auto& [id, role] : TrackerRoleNames)
        trackers[id] = std::make_shared<Tracker>(role);
    return trackers;
}

TEST(OrientationMessage, DatagramTable) {
    // A fixed clock lets each sample's time be compared exactly against this value.
    constexpr double kHandledAt = 42.5;
    for (const DatagramCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        SetTestClock(kHandledAt);
        TrackerMap trackers = MakeTrackers();
        std::string out, err;
        {
            // The capture lives only inside this block, so the assertions below print to the real
            // console.
            ConsoleCapture capture;
            HandleDatagram(c.datagram.data(), c.datagram.size(), trackers);
            out = capture.Out();
            err = capture.Err();
        }
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);

        for (const auto& [id, tracker] : trackers) {
            SCOPED_TRACE("slot " + std::to_string(id));
            // Each case lists a slot at most once, so at most one entry matches.
            std::optional<SlotState> expected;
            for (const SlotState& s : c.slots)
                if (s.slot == id)
                    expected = s;
            OrientationSample newest;
            const TrackerStatus status = tracker->GetStatus();
            // An untouched slot has no samples, is inactive and reports zero voltage and
            // temperature.
            if (!expected) {
                EXPECT_EQ(tracker->GetOrientationSampleCount(), 0u);
                EXPECT_FALSE(tracker->IsActive());
                EXPECT_EQ(status.voltage, 0.0f);
                EXPECT_EQ(status.temperature, 0.0f);
                continue;
            }
            EXPECT_EQ(tracker->GetOrientationSampleCount(), expected->samples);
            ASSERT_TRUE(tracker->GetLatestOrientation(newest));
            EXPECT_EQ(newest.time, kHandledAt);
            EXPECT_EQ(newest.orientation.w(), expected->w);
            EXPECT_EQ(newest.orientation.x(), expected->x);
            EXPECT_EQ(newest.orientation.y(), expected->y);
            EXPECT_EQ(newest.orientation.z(), expected->z);
            EXPECT_TRUE(tracker->IsActive());
            // The voltage and battery expected here are the same for every case, even the
            // hand-written one whose twelve unread bytes are all 0xFF.
            EXPECT_EQ(status.voltage, 3.3f);
            EXPECT_EQ(status.battery, 100.0f);
            EXPECT_EQ(status.temperature, expected->temperature);
            EXPECT_EQ(status.flag, expected->flag);
        }
    }
    UseSteadyClock();
}

// The first byte only offsets the buffer. The record itself is the 32 bytes after it.
TEST(OrientationMessage, DecodesUnalignedLittleEndianFields) {
    // -2.25f is C0 10 00 00 big-endian; 0x1234 = 4660.
    const uint8_t bytes[33] = {0xEE, 9, 0x00, 0x00, 0x10, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               1,    2, 3,    4,    5,    6,    7, 8, 9, 10, 11, 12, 0x34, 0x12, 0x7F};
    // Start at an odd address so every float sits unaligned.
    const OrientationRecord record = DecodeOrientationRecord(bytes + 1);
    // The temperature comes back as the raw count and the flag as its raw byte, before any scaling
    // to tenths or to a boolean.
    EXPECT_EQ(record.trackerId, 9);
    EXPECT_EQ(record.w, -2.25f);
    EXPECT_EQ(record.x, 0.0f);
    EXPECT_EQ(record.temperature, 4660);
    EXPECT_EQ(record.flag, 0x7F);
}

// Calls HandleOrientationMessage directly with the whole datagram, type byte included.
TEST(OrientationMessage, MissingTrackerInMapSkipsOnlyItsRecord) {
    // A map without slot 2, as a tracker set may build: its record is
    // skipped, the next one applied.
    TrackerMap trackers = MakeTrackers();
    trackers.erase(2);
    // Record 2 comes first, so the test also shows that the missing slot does not stop record 3.
    const Bytes datagram = Q(2, {Record(2, 1, 0, 0, 0, 0, 0), Record(3, 1, 0, 0, 0, 0, 0)});
    ConsoleCapture capture;
    HandleOrientationMessage(datagram.data(), datagram.size(), trackers);
    EXPECT_EQ(capture.Err(), "unrecognized tracker id: 2\n");
    EXPECT_EQ(trackers.at(3)->GetOrientationSampleCount(), 1u);
    EXPECT_EQ(trackers.count(2), 0u);  // the lookup inserted nothing
}

}  // namespace
