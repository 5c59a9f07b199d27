// Writes a handful of orientation datagrams, valid and broken, as the
// fuzzer's starting corpus: one file per datagram in the given folder.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "support/orientation_datagram_bytes.h"

namespace {

using orientation_bytes::Bytes;
using orientation_bytes::Message;
using orientation_bytes::Record;

// Opens the file for binary writing, replacing any file of that name, and reports the stream's
// state after the write, so either a failed open or a short write gives false.
bool Write(const std::string& folder, const std::string& name, const Bytes& bytes) {
    std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

}  // namespace

// Exits with 2 on a wrong argument count and 1 when any seed could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_orientation_seeds <folder>\n";
        return 2;
    }
    const std::string folder = argv[1];
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Eight records with ids 3 to 10 and the same values, shared by the seeds declaring eight and
    // nine records.
    std::vector<Bytes> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(Record(static_cast<uint8_t>(3 + i), 0.5f, 0.5f, -0.5f, 0.5f, 365, 1));
    // The second argument says two records, yet only one follows.
    Bytes truncated = Message('Q', 2, {Record(3, 1, 0, 0, 0, 365, 1)});
    Bytes cutInside = Message('Q', 1, {Record(4, 1, 0, 0, 0, 365, 1)});
    // The datagram is resized to 20 bytes.
    cutInside.resize(20);

    // Each write runs even after one fails, so every seed is attempted before the result is
    // reported.
    bool ok = true;
    ok &= Write(folder, "one_record", Message('Q', 1, {Record(3, 1, 0, 0, 0, 365, 1)}));
    ok &= Write(folder, "eight_records", Message('Q', 8, eight));
    ok &= Write(folder, "count_zero", Message('Q', 0, {}));
    ok &= Write(folder, "count_nine", Message('Q', 9, eight));
    ok &= Write(folder, "unknown_id", Message('Q', 2, {Record(12, 1, 0, 0, 0, 0, 0), Record(3, 1, 0, 0, 0, 0, 0)}));
    ok &= Write(folder, "truncated", truncated);
    ok &= Write(folder, "cut_inside_record", cutInside);
    ok &= Write(folder, "nan_quaternion", Message('Q', 1, {Record(5, nan, 0, 0, 0, 0, 0)}));
    ok &= Write(folder, "zero_quaternion", Message('Q', 1, {Record(0, 0, 0, 0, 0, 0, 0)}));
    // Same layout as a valid seed, but with 'q' in place of 'Q'.
    ok &= Write(folder, "not_orientation", Message('q', 1, {Record(3, 1, 0, 0, 0, 0, 0)}));
    if (!ok) {
        std::cerr << "could not write the seed corpus into " << folder << "\n";
        return 1;
    }
    return 0;
}
