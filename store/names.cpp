/*
 * Turns text typed by the operator into folder-name text and limits its length. Filtering works on
 * bytes, while lengths count UTF-8 characters, so the two are separate steps. The project field is
 * cut by one function and filtered by another; the base name is only cut here and keeps characters
 * the filter would drop. No state is kept between calls.
 */
#include "store/names.h"

namespace nd::store {

namespace {

bool IsAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Bytes 0x80 to 0xBF continue a character begun earlier, so counting all the other bytes counts
// characters.
bool IsContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

} // namespace

// Output passes through a second call unchanged, so filtering twice gives the same name: "My
// plate/2.b" becomes "My_plate-2b".
std::string NameCharFilter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c) || c == '(' || c == ')' || c == '+' || c == '-' || c == '[' ||
            c == ']' || c == '_') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('_');
        } else if (c == '/') {
            out.push_back('-');
        }
    }
    return out;
}

std::string PathCharFilter(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsAsciiAlnum(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '\\' ||
            c == '_' || c == '+' || c == '-' || c == '/' || c == ':') {
            out.push_back(ch);
        } else if (c == ' ') {
            out.push_back('_');
        }
    }
    return out;
}

size_t Utf8Length(std::string_view text) {
    size_t n = 0;
    for (const char ch : text) {
        if (!IsContinuation(static_cast<unsigned char>(ch))) {
            ++n;
        }
    }
    return n;
}

std::string Utf8Prefix(std::string_view text, size_t n) {
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            // Stops at the first byte of character n + 1, so character n keeps its continuation
            // bytes: with n = 2, "aéb" is cut at byte 3 and gives "aé".
            if (count == n) {
                return std::string(text.substr(0, i));
            }
            ++count;
        }
    }
    return std::string(text);
}

ProjectFieldEdit LimitProjectField(std::string_view text) {
    if (Utf8Length(text) > kProjectNameMax) {
        return {Utf8Prefix(text, kProjectNameMax), true};
    }
    return {std::string(text), false};
}

std::string CommitProjectField(std::string_view text, bool atRunStart) {
    std::string cleaned = NameCharFilter(text);
    // Tested after filtering, so a text of dropped characters only, such as "...", also becomes
    // "default"; when not at run start the empty result stands.
    if (atRunStart && cleaned.empty()) {
        cleaned = "default";
    }
    return cleaned;
}

BaseNameEntry CheckBaseName(std::string_view answer) {
    BaseNameEntry entry;
    if (answer.empty()) {
        entry.cancelled = true;
        return entry;
    }
    if (Utf8Length(answer) > kBaseNameMax) {
        entry.name = Utf8Prefix(answer, kBaseNameMax);
        entry.trimmed = true;
        entry.trimmedMessage = "Name too long!trimmed to:" + entry.name;
        return entry;
    }
    entry.name = std::string(answer);
    return entry;
}

std::string BaseNamePrompt(bool cycleRun) {
    return cycleRun ? "Enter Acquisition Name [maxlen=30]" : "Enter acquisition Name [maxlen=30]";
}

std::string BaseNameTitle(bool cycleRun, std::string_view projectName) {
    return (cycleRun ? "project " : "Project ") + std::string(projectName);
}

} // namespace nd::store
