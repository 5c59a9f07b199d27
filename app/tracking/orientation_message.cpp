#include "tracking/orientation_message.h"

#include <cmath>
#include <cstring>
#include <iostream>

#include "console/console_text.h"
#include "tracking/clock.h"

static uint16_t ReadLittleU16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

static float ReadLittleFloat(const uint8_t* bytes) {
    const uint32_t bits = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                          (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

OrientationRecord DecodeOrientationRecord(const uint8_t* bytes) {
    OrientationRecord record;
    record.trackerId = bytes[0];
    record.w = ReadLittleFloat(bytes + 1);
    record.x = ReadLittleFloat(bytes + 5);
    record.y = ReadLittleFloat(bytes + 9);
    record.z = ReadLittleFloat(bytes + 13);
    // Bytes 17 to 28 are the device's own; the receiver reads none of them.
    record.temperature = ReadLittleU16(bytes + 29);
    record.flag = bytes[31];
    return record;
}

TrackerStatus StatusFromRecord(const OrientationRecord& record) {
    TrackerStatus status;
    status.voltage = 3.3f;
    status.battery = 100.0f;
    status.temperature = static_cast<float>(record.temperature) / 10.0f;
    status.flag = record.flag != 0;
    return status;
}

// The devices send orientations that drift off unit length, and a scaled
// quaternion is no rotation: its matrix stretches the segment it drives, and
// once it reaches a snapshot or a joint's local pose it stays there. So each
// one is brought to unit length on arrival; the norm is taken in double,
// where the square of any finite float, the largest and the smallest
// denormal alike, is finite and non-zero. Only a norm that is zero or not
// finite (some component is not finite) leaves no direction to keep.
static bool NormalizedOrientation(const OrientationRecord& record, Eigen::Quaterniond& orientation) {
    const double w = record.w;
    const double x = record.x;
    const double y = record.y;
    const double z = record.z;
    const double norm = std::sqrt(w * w + x * x + y * y + z * z);
    if (!std::isfinite(norm) || norm == 0.0)
        return false;
    orientation = Eigen::Quaterniond(w / norm, x / norm, y / norm, z / norm);
    return true;
}

void HandleDatagram(const uint8_t* data, size_t length, const TrackerMap& trackers) {
    if (length < 1 || data[0] != kOrientationMessageType)
        return;
    HandleOrientationMessage(data, length, trackers);
}

void HandleOrientationMessage(const uint8_t* data, size_t length, const TrackerMap& trackers) {
    // A datagram that ends before its count byte carries no records at all.
    const int count = length >= kOrientationHeaderSize ? static_cast<int>(data[1]) : 0;
    if (count < 1 || count > kMaxOrientationRecords) {
        std::cerr << "No valid cnt in udp message!\n";
        return;
    }
    // Each line is built first and written whole: the other threads print
    // meanwhile. One text per receiving thread, with room for the longest
    // line, so that a datagram costs no allocation.
    static thread_local ConsoleText line(128);
    (line << "valid tracker cnt: " << count << '\n').WriteFlushedTo(std::cout);

    for (int i = 0; i < count; ++i) {
        const size_t recordStart = kOrientationHeaderSize + kOrientationRecordSize * static_cast<size_t>(i);
        const size_t recordEnd = recordStart + kOrientationRecordSize;
        // A record cut short is not guessed at: reading the missing bytes as
        // zeros would push a zero quaternion into slot 0 and keep it active.
        if (recordEnd > length) {
            (line << "truncated udp message: record " << (i + 1) << " of " << count << " needs " << recordEnd
                  << " bytes, got " << length << '\n')
                .WriteTo(std::cerr);
            return;
        }
        const OrientationRecord record = DecodeOrientationRecord(data + recordStart);
        const int id = record.trackerId;
        (line << "trackerId: " << id << ", q: " << record.w << ", " << record.x << ", " << record.y << "," << record.z
              << '\n')
            .WriteTo(std::cout);

        // One unknown id says nothing about the records beside it; they
        // are still applied.
        const auto found = trackers.find(id);
        if (found == trackers.end() || !found->second) {
            (line << "unrecognized tracker id: " << id << '\n').WriteTo(std::cerr);
            continue;
        }
        OrientationSample sample;
        if (!NormalizedOrientation(record, sample.orientation)) {
            (line << "invalid quaternion for tracker id: " << id << '\n').WriteTo(std::cerr);
            continue;
        }
        sample.time = NowSeconds();
        Tracker& tracker = *found->second;
        tracker.PushOrientation(sample);
        tracker.SetStatus(StatusFromRecord(record));
    }
}
