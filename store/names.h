#pragma once
// Name rules for projects, acquisitions and stations: what may appear in a folder name.
#include <string>
#include <string_view>

namespace nd::store {

// Digits, letters A-Z a-z, ( ) + - [ ] _ stay; a space becomes "_"; "/" becomes "-";
// everything else (dot, backslash, colon, any byte outside 7-bit ASCII) is dropped.
std::string NameCharFilter(std::string_view text);

// The check of the installation folder path: like NameCharFilter, but "\", ":" and "/"
// pass unchanged (they are path characters). A path that this changes is "special".
std::string PathCharFilter(std::string_view text);

// First n characters of a UTF-8 text (never splits a character).
std::string Utf8Prefix(std::string_view text, size_t n);
size_t Utf8Length(std::string_view text);

inline constexpr size_t kProjectNameMax = 32;
inline constexpr size_t kBaseNameMax = 30;

// The project field while the operator types: longer than 32 characters is cut and
// announced with "32 characters Maximum".
struct ProjectFieldEdit {
    std::string text;
    bool announced = false;
};
ProjectFieldEdit LimitProjectField(std::string_view text);
// When the field loses focus and at run start: the cleaned name; at run start an empty
// result becomes "default".
std::string CommitProjectField(std::string_view text, bool atRunStart);

// The acquisition base name as answered by the operator.
struct BaseNameEntry {
    bool cancelled = false; // empty answer
    std::string name;       // at most 30 characters
    bool trimmed = false;   // cut to 30: the operator is told trimmedMessage
    std::string trimmedMessage;
};
BaseNameEntry CheckBaseName(std::string_view answer);

// The prompt and title of the base-name question.
std::string BaseNamePrompt(bool cycleRun);
std::string BaseNameTitle(bool cycleRun, std::string_view projectName);

} // namespace nd::store
