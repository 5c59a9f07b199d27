/*
 * Hands the gathered text to the stream in one write, then empties it for reuse.
 */
#include "console/console_text.h"

void ConsoleText::WriteTo(std::ostream& stream) {
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}

void ConsoleText::WriteFlushedTo(std::ostream& stream) {
    WriteTo(stream);
    stream.flush();
}
