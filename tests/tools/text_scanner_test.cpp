/*
 * Holds TextScanner to the same accept-or-reject decision and the same doubles as formatted stream
 * input. StreamRead defines the rules with std::istringstream, and ScannerRead applies them
 * through ReadSeparator and ReadNumber. ExpectSameAsStream compares the two on fixed tricky lines
 * and on random ones, each read with and without separators.
 */
#include "tools/text_scanner.h"

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The reading rules of a recording, done with formatted stream input: this
// is what the scanner must match value for value. A separator that could
// start a number makes the line unreadable.
bool StreamRead(const std::string& line, bool separated, int count, std::vector<double>& values) {
    std::istringstream in(line);
    values.clear();
    for (int i = 0; i < count; i++) {
        if (separated && i > 0) {
            char separator = 0;
            // Extracting a char skips whitespace first, so "1 ,2" takes ',' as the separator; a
            // line that ends here fails.
            if (!(in >> separator))
                return false;
            // In "1-2-3" each '-' could begin a number, so the separated read rejects the line,
            // while the unseparated read gives 1, -2, -3.
            if (separator == '+' || separator == '-' || separator == '.' || (separator >= '0' && separator <= '9'))
                return false;
        }
        double value = 0;
        if (!(in >> value))
            return false;
        values.push_back(value);
    }
    return true;
}

bool ScannerRead(const std::string& line, bool separated, int count, std::vector<double>& values) {
    TextScanner scanner(line.data(), line.data() + line.size());
    values.clear();
    for (int i = 0; i < count; i++) {
        // For the comparison to pass, ReadSeparator must stand for the whole separator step: the
        // whitespace skip, the one character, and the refusal of characters that could start a
        // number.
        if (separated && i > 0 && !scanner.ReadSeparator())
            return false;
        double value = 0;
        if (!scanner.ReadNumber(value))
            return false;
        values.push_back(value);
    }
    return true;
}

void ExpectSameAsStream(const std::string& line, bool separated, int count) {
    std::vector<double> expected, actual;
    const bool streamOk = StreamRead(line, separated, count, expected);
    const bool scannerOk = ScannerRead(line, separated, count, actual);
    // Acceptance must match first. Values are compared only when both accept, and exactly, so the
    // scanner must round to the same double, for example on the 37-digit 0.1 line.
    ASSERT_EQ(scannerOk, streamOk) << "[" << line << "] separated " << separated;
    if (streamOk) {
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); i++)
            ASSERT_EQ(actual[i], expected[i]) << "[" << line << "] value " << i;
    }
}

TEST(TextScanner, ReadsWhatFormattedInputReads) {
    const char* const lines[] = {
        "1 2 3",        "-1.5e3 +2 .5",  "5. -.25 1E-2",     "1e 2 3",        "1e+ 2 3",       "1.2.3 4",
        "0x10 1 2",     "inf 1 2",       "nan 1 2",          "+-1 2 3",       "- 1 2",         "1e999 2 3",
        "1e-400 2 3",   "007 08 0.0",    "1,2,3",            "1 ,2 ,3",       "1;-2;3",        "1 2 3 garbage",
        "\t1\v2\f3\r",  "1-2-3",         "1e5e5 2",          "123456789012345678901234567890 1 2",
        "0.1000000000000000055511151231257827 1 2",           "1.7976931348623157e308 1 2",
        "2.2250738585072011e-308 1 1",   ".e1 2 3",          "1 2",           "",              "   ",
    };
    for (const char* line : lines) {
        // With a count of 3, "1 2", "" and a blank line are short of values in both modes.
        ExpectSameAsStream(line, false, 3);
        ExpectSameAsStream(line, true, 3);
    }
}

TEST(TextScanner, RandomLinesReadAsFormattedInputReadsThem) {
    // Lines over the characters that matter to number and separator reading;
    // a fixed seed keeps a failure reproducible.
    const std::string alphabet = "0123456789012345678901234567890123456789..--++eE ,,;\tx\r";
    std::mt19937 engine(2024);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 200000; i++) {
        // Lengths from 0 to 40 with four values wanted mean many lines end early or break inside a
        // number.
        std::string line(static_cast<std::size_t>(length(engine)), ' ');
        for (char& c : line)
            c = alphabet[pick(engine)];
        ExpectSameAsStream(line, false, 4);
        ExpectSameAsStream(line, true, 4);
    }
}

}  // namespace
