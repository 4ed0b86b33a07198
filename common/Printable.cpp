#include "common/Printable.h"

#include "platform/Names.h"

#include <cstdio>

namespace {

// Characters that change how the text around them is laid out or shown.
bool IsFormatControl(char32_t cp) {
    return (cp >= 0x80 && cp <= 0x9F) ||     // C1 controls (CSI, OSC, NEL...)
           cp == 0x061C ||                   // Arabic letter mark
           cp == 0x200E || cp == 0x200F ||   // left-to-right and right-to-left marks
           (cp >= 0x2028 && cp <= 0x202E) || // line and paragraph separators, embeddings, overrides
           (cp >= 0x2066 && cp <= 0x2069);   // isolates
}

std::string Escape(const char* format, unsigned value) {
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string Printable(const std::string& text, TextShape shape) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t cp = plat::NextCodePoint(text, i);
        const bool kept = shape == TextShape::Paragraph && (cp == '\n' || cp == '\t');
        if (cp >= plat::kRawByte)
            out += Escape("\\x%02x", static_cast<unsigned>(cp - plat::kRawByte));
        else if ((cp < 0x20 && !kept) || cp == 0x7F)
            out += Escape("\\x%02x", static_cast<unsigned>(cp));
        else if (IsFormatControl(cp))
            out += Escape("\\u%04x", static_cast<unsigned>(cp));
        else
            out.append(text, start, i - start);
    }
    return out;
}
