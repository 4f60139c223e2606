#pragma once
// Conversions between UTF-8, the text of every name inside nemadesk, and the wide text of
// Windows' interfaces (UTF-16 there, UTF-32 elsewhere). Header only, so that linkport,
// which shares no library with the rest, uses the same code.
#include <string>
#include <string_view>

namespace nd::util {

// UTF-16 (Windows) or UTF-32 (elsewhere) text as UTF-8; an unpaired surrogate becomes
// U+FFFD, so the conversion never fails.
inline std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
                ++i;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                c = 0xFFFD;
            }
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// UTF-8 text as UTF-16 (Windows) or UTF-32 (elsewhere).
inline std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const auto continuation = [&](size_t k) { return k < text.size() && (byte(k) & 0xC0) == 0x80; };
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = byte(i);
        // The sequence length, the lead byte's payload bits, and the smallest code point
        // that needs this length (a longer form is not valid UTF-8).
        const size_t len = b < 0x80             ? 1
                           : (b & 0xE0) == 0xC0 ? 2
                           : (b & 0xF0) == 0xE0 ? 3
                           : (b & 0xF8) == 0xF0 ? 4
                                                : 0;
        static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
        static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
        char32_t c = b & kLeadMask[len];
        const char32_t min = kMin[len];
        bool valid = len > 0;
        for (size_t k = 1; valid && k < len; ++k) {
            valid = continuation(i + k);
            if (valid) {
                c = (c << 6) | (byte(i + k) & 0x3F);
            }
        }
        valid = valid && c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        if (!valid) {
            // Not UTF-8: most likely a text in the ANSI code page, whose letters sit
            // at the same numbers in Latin-1. So the conversion never fails.
            out.push_back(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        if (sizeof(wchar_t) == 2 && c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<wchar_t>(c));
        }
        i += len;
    }
    return out;
}

} // namespace nd::util
