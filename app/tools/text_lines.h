#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "files/input_file.h"

// How the lines of a recording are read. The readers take the defaults;
// other values serve to check that the result does not depend on them.
struct LineLimits {
    // The longest line read whole; no line of the formats comes near it. Of
    // a longer line only its start is kept, up to the last character in
    // this length that cannot continue a number: every value read from what
    // is kept reads as it would from the whole line, and values further on
    // are missing. When nothing can be kept, TooLong() is true and the line
    // is not to be read. At least 1.
    std::size_t longestLine = std::size_t(1) << 20;
    // The buffer holds the longest line and this much more. Each read asks
    // for all the room free in it: all of it but the start of an unfinished
    // line, moved to the front. With the defaults that is up to 1.25 MiB a
    // read, few enough reads that they do not show beside the parsing.
    // At least 1.
    std::size_t piece = std::size_t(1) << 18;
};

// The lines of a recording, read from its file a buffer at a time so that
// only the buffer is held beside the records made from it. Lines are walked
// the way line-by-line stream input does: a line runs up to "\n" (not
// included); reading at the end of the file, or a last line without its
// "\n", sets AtEnd; a "\n" as the file's last character leaves AtEnd false
// until the next read, which gives an empty line.
class RecordingLines {
public:
    // Opens the file; only a regular file is taken (see OpenRegularFile).
    explicit RecordingLines(const std::string& path, const LineLimits& limits = LineLimits());
    ~RecordingLines();
    RecordingLines(const RecordingLines&) = delete;
    RecordingLines& operator=(const RecordingLines&) = delete;

    bool IsOpen() const { return fd >= 0; }
    InputFileFault OpenFault() const { return openFault; }

    // False (and an empty line) when nothing was left to read. The line
    // stays valid until the next call. A read error ends the file here and
    // is kept for ReadFailed.
    bool Next(std::string_view& line);
    bool AtEnd() const { return atEnd; }
    bool TooLong() const { return tooLong; }
    bool ReadFailed() const { return readError != 0; }
    // 1-based number of the line last read.
    long long LineNumber() const { return lineNumber; }

    // How much of the file the lines read so far took, and how much is left
    // by its size when opened; for sizing the records ahead.
    std::uint64_t BytesTaken() const { return bytesTaken; }
    std::uint64_t BytesLeft() const { return fileSize > bytesTaken ? fileSize - bytesTaken : 0; }

    // The line last read cannot be used and is skipped. The first ten of a
    // file are named on standard error; the rest are counted for
    // EndOfReport.
    void ReportUnreadableLine();
    // Says how many unreadable lines went unnamed, if any.
    void EndOfReport();
    // The read stops here, without records: the file failed while being
    // read, or `reason` (its records do not fit in memory).
    void ReportStop(const char* reason);

private:
    bool Fill();

    std::string path;
    std::size_t longestLine;
    std::size_t bufferSize;
    int fd = -1;
    InputFileFault openFault = InputFileFault::None;
    std::unique_ptr<char[]> buffer;
    std::size_t begin = 0;  // first byte not yet handed out
    std::size_t end = 0;    // one past the last byte read into the buffer
    bool endOfFile = false;
    bool atEnd = false;
    bool tooLong = false;
    bool skipRestOfLine = false;
    int readError = 0;
    long long lineNumber = 0;
    long long unreadableLines = 0;
    std::uint64_t fileSize = 0;
    std::uint64_t bytesTaken = 0;
};

// Makes room for the next record before it is appended. The records so far
// and the bytes they took tell how many the rest of the file will give, so a
// recording is stored in about the room it needs and moved at most a few
// times, instead of growing by doubling to up to twice its size plus the
// copy. A guess the allocator refuses is dropped: the records then grow one
// step at a time, and only a record that itself finds no room ends the read.
template <typename Record>
void MakeRoomForNext(std::vector<Record>& records, const RecordingLines& lines) {
    const std::size_t size = records.size();
    if (size < records.capacity())
        return;
    // The first lines of a file say too little about the rest.
    const std::size_t kFirstGuessAfter = 1024;
    if (size < kFirstGuessAfter)
        return;
    const double bytesPerRecord = static_cast<double>(lines.BytesTaken()) / static_cast<double>(size);
    const double expected = static_cast<double>(lines.BytesLeft()) / bytesPerRecord;
    // A little over the guess, and at least an eighth more, so that a file
    // whose lines get shorter does not come here for every record.
    const double wanted = std::max(expected * 1.0625 + 64.0, static_cast<double>(size / 8 + 1));
    if (!(wanted < static_cast<double>(records.max_size() - size)))
        return;
    try {
        records.reserve(size + static_cast<std::size_t>(wanted));
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// Runs `read`, the walk over a file's lines; a file that fails while being
// read, or records that find no room in memory, stop it with one message
// naming the file. False when it stopped: the caller then drops what it
// read, as for a file it could not read at all.
template <typename Read>
bool ReadGuarded(RecordingLines& lines, Read read) {
    const char* reason = nullptr;
    try {
        read();
    } catch (const std::bad_alloc&) {
        reason = "the recording does not fit in memory";
    } catch (const std::length_error&) {
        reason = "the recording does not fit in memory";
    }
    if (!reason && !lines.ReadFailed())
        return true;
    lines.ReportStop(reason);
    return false;
}

// Gives back the room made for records that did not come, as when the data
// end at an empty line well before the end of the file: at most about a
// quarter more than the records use is kept. When the allocator refuses
// the smaller copy, the room is kept as it is.
template <typename Record>
void GiveBackSpareRoom(std::vector<Record>& records) {
    if (records.capacity() - records.size() <= records.size() / 4)
        return;
    try {
        std::vector<Record>(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()))
            .swap(records);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// Empties `records` and gives its memory back.
template <typename Record>
void DropRecords(std::vector<Record>& records) {
    std::vector<Record>().swap(records);
}
