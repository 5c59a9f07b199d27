#pragma once

#include <charconv>
#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

// Console text of one or more whole lines, built up part by part and then
// handed to its stream in one write. Several threads print at once, and a
// line written in pieces can be cut by another thread's line; one write is
// not: the standard streams pass it to the C stream as one fwrite, which
// holds that stream's lock for the whole call.
//
// Parts come out as a stream with default settings writes them: text and
// characters as they are, bool as 1 or 0, integers in decimal, floating
// point with at most six significant digits ("%g"); anything else (Eigen
// matrices) through a stream of its own.
class ConsoleText {
public:
    ConsoleText() = default;
    // For a text reused line after line: no allocation once it holds this.
    explicit ConsoleText(std::size_t capacity) { text.reserve(capacity); }

    template <typename T>
    ConsoleText& operator<<(const T& part) {
        using Part = std::decay_t<T>;
        if constexpr (std::is_same_v<Part, char> || std::is_same_v<Part, signed char> ||
                      std::is_same_v<Part, unsigned char>) {
            text.push_back(static_cast<char>(part));
        } else if constexpr (std::is_same_v<Part, bool>) {
            text.push_back(part ? '1' : '0');
        } else if constexpr (std::is_integral_v<Part>) {
            char digits[24];
            text.append(digits, std::to_chars(digits, digits + sizeof(digits), part).ptr);
        } else if constexpr (std::is_floating_point_v<Part>) {
            // Room for "%.6g" of any value: sign, six digits, point, exponent.
            char digits[32];
            text.append(digits, std::to_chars(digits, digits + sizeof(digits), part, std::chars_format::general, 6).ptr);
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            text.append(std::string_view(part));
        } else {
            std::ostringstream formatted;
            formatted << part;
            text += formatted.str();
        }
        return *this;
    }

    const std::string& Str() const { return text; }

    // One write of the whole text, which leaves it empty (with its room)
    // for the next line; the flushed form also flushes the stream, for the
    // lines that must show at once.
    void WriteTo(std::ostream& stream);
    void WriteFlushedTo(std::ostream& stream);

private:
    std::string text;
};

// The parts written whole to `stream`, formatted as ConsoleText does.
template <typename... Parts>
void WriteWhole(std::ostream& stream, const Parts&... parts) {
    ConsoleText text;
    (text << ... << parts);
    text.WriteTo(stream);
}

// The same, then the stream flushed.
template <typename... Parts>
void WriteWholeFlushed(std::ostream& stream, const Parts&... parts) {
    ConsoleText text;
    (text << ... << parts);
    text.WriteFlushedTo(stream);
}
