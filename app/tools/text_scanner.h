#pragma once

#include <cstddef>
#include <string>

// Reads numbers and separators from one line of a recording the way
// formatted stream input does (white space skipped before each item), over a
// plain character range so that large files parse without a stream per line.
class TextScanner {
public:
    TextScanner(const char* begin, const char* end) : cursor(begin), end(end) {}

    // A double: optional sign, digits with an optional decimal point, an
    // optional exponent. False when no such number starts here, when an
    // exponent letter has no digits, or when the value overflows a double;
    // the line is then unreadable.
    bool ReadNumber(double& value);

    // One separator character: the next character that is not white space.
    // A sign, digit or decimal point cannot be one: taking it would eat the
    // start of the next number, so the line counts as unreadable instead.
    bool ReadSeparator();

    // count numbers into values; when separated, each behind a separator.
    // False at the first one that cannot be read.
    bool ReadNumbers(double* values, int count, bool separated);

    // True when only white space is left.
    bool AtEndOfText();

private:
    void SkipSpace();

    const char* cursor;
    const char* end;
};

inline bool IsTextSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

inline void TextScanner::SkipSpace() {
    while (cursor != end && IsTextSpace(*cursor))
        ++cursor;
}

inline bool TextScanner::AtEndOfText() {
    SkipSpace();
    return cursor == end;
}

inline bool TextScanner::ReadSeparator() {
    SkipSpace();
    if (cursor == end)
        return false;
    const char c = *cursor;
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'))
        return false;
    ++cursor;
    return true;
}

inline bool TextScanner::ReadNumbers(double* values, int count, bool separated) {
    for (int i = 0; i < count; i++) {
        if (separated && !ReadSeparator())
            return false;
        if (!ReadNumber(values[i]))
            return false;
    }
    return true;
}

// The slow path of ReadNumber: a token whose value lies outside the range
// of a double. Underflow reads as the nearest representable value (as
// formatted input does); overflow is not a number.
bool ParseOutOfRangeNumber(const char* begin, const char* end, double& value);
