#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>

// Collects what the code under test writes to std::cout and std::cerr while
// it lives, so a test can check each stream byte for byte.
class ConsoleCapture {
public:
    ConsoleCapture() : oldOut(std::cout.rdbuf(out.rdbuf())), oldErr(std::cerr.rdbuf(err.rdbuf())) {}
    ~ConsoleCapture() {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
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
    std::streambuf* oldOut;
    std::streambuf* oldErr;
};

// Swallows everything written to it, for runs that print millions of lines
// (benchmarks, the fuzzer), where the console would become what is measured.
class NullStreamBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};
