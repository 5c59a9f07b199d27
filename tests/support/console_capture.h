#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iostream>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Puts `buffer` behind `stream` while it lives, and gives the stream its own
// buffer back when it ends, also when a test case stops early. Swapping is
// not thread-safe: a thread that writes to the stream must start after the
// swap and be joined before the swap ends.
class StreamBufferSwap {
public:
    StreamBufferSwap(std::ostream& stream, std::streambuf* buffer) : stream(stream), saved(stream.rdbuf(buffer)) {}
    ~StreamBufferSwap() { stream.rdbuf(saved); }
    StreamBufferSwap(const StreamBufferSwap&) = delete;
    StreamBufferSwap& operator=(const StreamBufferSwap&) = delete;

private:
    std::ostream& stream;
    std::streambuf* saved;
};

// Collects what the code under test writes to std::cout and std::cerr while
// it lives, so a test can check each stream byte for byte.
class ConsoleCapture {
public:
    ConsoleCapture() = default;
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Out() const { return out.str(); }
    std::string Err() const { return err.str(); }
    void Clear() {
        out.str(std::string());
        err.str(std::string());
    }

private:
    std::ostringstream out;
    std::ostringstream err;
    StreamBufferSwap outSwap{std::cout, out.rdbuf()};
    StreamBufferSwap errSwap{std::cerr, err.rdbuf()};
};

// Keeps every write a stream hands it as an entry of its own, so a test can
// tell a line written in one call from one written in pieces, however the
// threads run. Without a buffer of its own, each write of a stream is one
// call here: a stream's write() or one string inserted is one xsputn, a
// character inserted is one overflow. Any number of threads may write at
// once while a test waits.
class WriteCallRecorder : public std::streambuf {
public:
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

    // Waits until the writes so far hold `count` line ends in all; false
    // when they do not within `limit`.
    bool WaitForLineEnds(std::size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock<std::mutex> lock(mutex);
        return written.wait_for(lock, limit, [&] { return lineEnds >= count; });
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        Keep(std::string(text, static_cast<std::size_t>(count)));
        return count;
    }
    int overflow(int c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            Keep(std::string(1, traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }

private:
    void Keep(std::string call) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lineEnds += static_cast<std::size_t>(std::count(call.begin(), call.end(), '\n'));
            calls.push_back(std::move(call));
        }
        written.notify_all();
    }

    mutable std::mutex mutex;
    mutable std::condition_variable written;
    std::vector<std::string> calls;
    std::size_t lineEnds = 0;
};

// Swallows everything written to it, for runs that print millions of lines
// (benchmarks, the fuzzer), where the console would become what is measured.
class NullStreamBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};
