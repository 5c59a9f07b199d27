#pragma once

#include <cstddef>
#include <cstdint>

#include "tracking/tracker.h"

// The body trackers' datagram: 'Q', a record count, then that many 32-byte
// records, all little-endian and unaligned.
constexpr uint8_t kOrientationMessageType = 'Q';
constexpr size_t kOrientationHeaderSize = 2;
constexpr size_t kOrientationRecordSize = 32;
constexpr int kMaxOrientationRecords = 8;

struct OrientationRecord {
    uint8_t trackerId = 0;
    float w = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint16_t temperature = 0;  // tenths of a degree
    uint8_t flag = 0;
};

// Reads one record from exactly kOrientationRecordSize bytes.
OrientationRecord DecodeOrientationRecord(const uint8_t* bytes);

// The status a record reports: fixed voltage and battery, temperature in
// degrees.
TrackerStatus StatusFromRecord(const OrientationRecord& record);

// One whole datagram of `length` bytes. Anything whose first byte is not 'Q'
// is ignored without a word. Reads nothing outside [data, data + length).
void HandleDatagram(const uint8_t* data, size_t length, const TrackerMap& trackers);

// One orientation message: checks the count, then applies the records in
// order to the trackers they name, printing one line per record with the
// values as received. Each stored orientation is scaled to unit length; a
// record whose id names no tracker, or whose quaternion is zero or not
// finite, is skipped with a line on standard error and the walk goes on.
// Runs on the UDP receive thread; the map is only looked up, never changed.
void HandleOrientationMessage(const uint8_t* data, size_t length, const TrackerMap& trackers);
