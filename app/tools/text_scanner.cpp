/*
 * Reads one double from the cursor. The token's shape is checked by hand, and only then is it
 * converted with from_chars. A value out of range goes to ParseOutOfRangeNumber. The cursor moves
 * past the token only on success.
 */
#include "tools/text_scanner.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool TextScanner::ReadNumber(double& value) {
    // Leading white space stays consumed even when no number follows.
    SkipSpace();
    const char* p = cursor;
    const char* numberStart = p;
    if (p != end && (*p == '+' || *p == '-')) {
        // from_chars takes a minus sign but no plus sign.
        if (*p == '+')
            numberStart = p + 1;
        ++p;
    }
    // A lone sign or "." fails; ".5" and "5." read. For "-.5e3", the sign, the fraction and the
    // exponent are taken, giving -500.
    bool foundDigits = false;
    while (p != end && IsDigit(*p)) {
        ++p;
        foundDigits = true;
    }
    if (p != end && *p == '.') {
        ++p;
        while (p != end && IsDigit(*p)) {
            ++p;
            foundDigits = true;
        }
    }
    if (!foundDigits)
        return false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        // Formatted input commits to an exponent once it sees the letter:
        // "1e" or "1e+" do not read as 1.
        ++p;
        if (p != end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !IsDigit(*p))
            return false;
        while (p != end && IsDigit(*p))
            ++p;
    }
    const std::from_chars_result result = std::from_chars(numberStart, p, value, std::chars_format::general);
    // from_chars gives this for overflow and underflow alike. For example, "1e-400" is accepted
    // through strtod, while "1e400" fails.
    if (result.ec == std::errc::result_out_of_range) {
        if (!ParseOutOfRangeNumber(numberStart, p, value))
            return false;
    } else if (result.ec != std::errc() || result.ptr != p) {
        return false;
    }
    cursor = p;
    return true;
}

bool ParseOutOfRangeNumber(const char* begin, const char* end, double& value) {
    // Copied so that strtod sees a terminated string and cannot run past the token's end.
    const std::string token(begin, end);
    const double parsed = std::strtod(token.c_str(), nullptr);
    if (std::isinf(parsed))
        return false;
    value = parsed;
    return true;
}
