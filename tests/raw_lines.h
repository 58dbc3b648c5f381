// Checks on what a conversion wrote, shared by the end-to-end tests and the
// conversion fuzz target.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>

// The TXT text as text mode reads it before carriage returns are dropped:
// after a UTF-16 byte order mark, one character per code unit, the units of
// 128 or more all one character that is no number's; up to a Ctrl-Z.
inline std::string txt_characters(const std::string& text)
{
    const bool little_endian = text.compare(0, 2, "\xFF\xFE") == 0;
    std::string characters = text;
    if (little_endian || text.compare(0, 2, "\xFE\xFF") == 0) {
        characters.clear();
        for (std::size_t at = 2; at < text.size(); at += 2) {
            const unsigned first = static_cast<unsigned char>(text[at]);
            const unsigned second =
                at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0x80u;
            const unsigned unit = little_endian ? first | second << 8 : first << 8 | second;
            characters += unit < 128 ? static_cast<char>(unit) : '\x80';
        }
    }
    return characters.substr(0, characters.find('\x1a'));
}

// How many lines the TXT text holds as text mode reads it: up to a Ctrl-Z,
// carriage returns dropped, a last line without its line end counted too.
inline std::size_t txt_lines(const std::string& text)
{
    std::size_t lines = 0;
    std::size_t length = 0;  // of the line in hand, CRs not counted
    for (const char c : txt_characters(text)) {
        if (c == '\n') {
            ++lines;
            length = 0;
        } else if (c != '\r') {
            ++length;
        }
    }
    return lines + (length > 0);
}

// Whether a field of a RAW line is a value: "%f" of a float, or one of the
// words for infinities and not-a-numbers.
inline bool is_raw_value(const std::string& field)
{
    if (field == "+INF" || field == "-INF" || field == "+NAN" || field == "-NAN")
        return true;
    const std::size_t start = field.compare(0, 1, "-") == 0 ? 1 : 0;
    const std::size_t point = field.find('.');
    if (point == std::string::npos || point == start || field.size() - point != 7)
        return false;
    for (std::size_t i = start; i < field.size(); ++i)
        if (i != point && (field[i] < '0' || field[i] > '9'))
            return false;
    return true;
}

// The number of lines in a RAW text, or -1 when any of them is not a line of
// nine values (or twelve, with the colour) separated by one blank and ended
// by CR LF.
inline long raw_lines(const std::string& raw, bool with_colour)
{
    long lines = 0;
    for (std::size_t start = 0; start < raw.size(); ++lines) {
        const std::size_t end = raw.find("\r\n", start);
        if (end == std::string::npos)
            return -1;
        std::istringstream fields(raw.substr(start, end - start));
        std::string field;
        int count = 0;
        for (; std::getline(fields, field, ' '); ++count)
            if (!is_raw_value(field))
                return -1;
        if (count != 9 && !(with_colour && count == 12))
            return -1;
        start = end + 2;
    }
    return lines;
}
