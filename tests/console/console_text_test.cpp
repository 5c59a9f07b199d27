#include "console/console_text.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// Counts how the stream hands text on: every put call and every flush.
class CountingBuffer : public std::streambuf {
public:
    std::string text;
    int puts = 0;
    int flushes = 0;

protected:
    int overflow(int c) override {
        puts++;
        text.push_back(static_cast<char>(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        puts++;
        text.append(s, static_cast<size_t>(n));
        return n;
    }
    int sync() override {
        flushes++;
        return 0;
    }
};

struct Celsius {
    int degrees;
};
std::ostream& operator<<(std::ostream& stream, const Celsius& c) { return stream << c.degrees << " C"; }

// Each part comes out as a default stream writes it; the expected texts are
// printf's "%g" and the stream's rules for characters and bool.
TEST(ConsoleText, FormatsEachPartAsADefaultStream) {
    const std::string text = (ConsoleText() << "q: " << std::string("w ") << std::string_view("x") << ' '
                                            << static_cast<uint8_t>('A') << static_cast<uint16_t>(30068) << ' '
                                            << -7 << ' ' << size_t{18446744073709551615u} << ' ' << true << false)
                                 .Str();
    EXPECT_EQ(text, "q: w x A30068 -7 18446744073709551615 10");

    const struct {
        double value;
        const char* expected;
    } numbers[] = {
        {0.5, "0.5"},
        {1.0, "1"},
        {-0.987654321, "-0.987654"},
        {0.1234567, "0.123457"},
        {12345.678, "12345.7"},
        {123456.7, "123457"},
        {1234567.0, "1.23457e+06"},
        {1e-7, "1e-07"},
        {0.0001, "0.0001"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.expected);
        EXPECT_EQ((ConsoleText() << n.value).Str(), n.expected);
        // floats as the stream widens them
        if (std::isnan(n.value) || static_cast<double>(static_cast<float>(n.value)) == n.value) {
            EXPECT_EQ((ConsoleText() << static_cast<float>(n.value)).Str(), n.expected);
        }
    }
    EXPECT_EQ((ConsoleText() << 0.1f).Str(), "0.1");
    EXPECT_EQ((ConsoleText() << -0.987654321f).Str(), "-0.987654");

    // anything else through its own stream operator
    EXPECT_EQ((ConsoleText() << "it is " << Celsius{25} << "\n").Str(), "it is 25 C\n");
}

// One put call per text, flushed only when asked; the text is then empty
// for the next line.
TEST(ConsoleText, WritesItsTextInOneCall) {
    CountingBuffer buffer;
    std::ostream stream(&buffer);

    ConsoleText line(64);
    (line << "trackerId: " << 3 << ", q: " << 1.0f << ", " << 0.0f << ", " << 0.0f << "," << 0.0f << "\n").WriteTo(stream);
    EXPECT_EQ(buffer.text, "trackerId: 3, q: 1, 0, 0,0\n");
    EXPECT_EQ(buffer.puts, 1);
    EXPECT_EQ(buffer.flushes, 0);
    EXPECT_EQ(line.Str(), "");

    (line << "valid tracker cnt: " << 8 << "\n").WriteFlushedTo(stream);
    EXPECT_EQ(buffer.text, "trackerId: 3, q: 1, 0, 0,0\nvalid tracker cnt: 8\n");
    EXPECT_EQ(buffer.puts, 2);
    EXPECT_EQ(buffer.flushes, 1);

    WriteWhole(stream, "socket bind to port: ", 30068, "\n");
    WriteWholeFlushed(stream, "T_head_hmd:\n", Celsius{1}, "\n");
    EXPECT_EQ(buffer.text.substr(48), "socket bind to port: 30068\nT_head_hmd:\n1 C\n");
    EXPECT_EQ(buffer.puts, 4);
    EXPECT_EQ(buffer.flushes, 2);
}

}  // namespace
