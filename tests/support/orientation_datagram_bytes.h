#pragma once

// Orientation datagrams written out byte by byte, as the body trackers send
// them: for the decoding tests, the fuzzer's seed corpus and the benchmark.
// The encoder takes each value apart byte by byte, the decoder assembles it
// again, so the two roads meet only in the wire format itself.

#include <cstdint>
#include <cstring>
#include <vector>

namespace orientation_bytes {

using Bytes = std::vector<uint8_t>;

inline void PutLittle32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
    out[2] = static_cast<uint8_t>(value >> 16);
    out[3] = static_cast<uint8_t>(value >> 24);
}

// One 32-byte record. The twelve reserved bytes carry a pattern, so a
// receiver that read them would show it.
inline Bytes Record(uint8_t id, float w, float x, float y, float z, uint16_t temperature, uint8_t flag) {
    Bytes bytes(32, 0xA5);
    bytes[0] = id;
    const float parts[4] = {w, x, y, z};
    for (int i = 0; i < 4; ++i) {
        uint32_t bits;
        std::memcpy(&bits, &parts[i], sizeof(bits));
        PutLittle32(&bytes[1 + 4 * i], bits);
    }
    bytes[29] = static_cast<uint8_t>(temperature & 0xFF);
    bytes[30] = static_cast<uint8_t>(temperature >> 8);
    bytes[31] = flag;
    return bytes;
}

// The type byte and the count as given, whatever the records say, so that
// broken messages are as easy to write as sound ones.
inline Bytes Message(uint8_t type, uint8_t count, const std::vector<Bytes>& records) {
    Bytes bytes = {type, count};
    for (const Bytes& record : records)
        bytes.insert(bytes.end(), record.begin(), record.end());
    return bytes;
}

}  // namespace orientation_bytes
