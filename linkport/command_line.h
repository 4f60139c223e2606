// The linkport command line: COMn command [-dFOLDER] [-fFILE].
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nd::linkport {

struct Options {
    std::string port;    // argument 1, e.g. "COM5"
    std::string command; // argument 2, sent as given
    std::string baseFolder = "/";
    std::string imageFolder = "img/";
    std::string answerFile = "answer.txt";
};

enum class Mode { Text, SingleImage, Series };

// The argument without a leading `prefix` (when it has one) and without one pair of
// surrounding double quotes, so a value with blanks can be passed quoted.
std::string removePrefixAndQuotes(const std::string& argument, const std::string& prefix);

// `args` are the arguments after the program name, at least two of them. Options from
// the third on: "-d" sets the folder, "-f" the answer file, later ones win, others are
// ignored.
Options ParseOptions(const std::vector<std::string>& args);

std::string UsageText(const std::string& programPath);

// Case-sensitive: "AUTO" anywhere makes a series, else "TRANSMIT" or "PREVIEW" a single
// image, else a text command.
Mode ModeOf(const std::string& command);

struct SeriesCount {
    std::string text; // sent after "CAPTURE=" exactly as given
    int images = 0;
};

// "1" when the command has no "AUTO=", else everything after the first "AUTO=". The
// image count is its leading decimal number (blanks before it skipped). Empty when that
// text has no such number or the number is too large.
std::optional<SeriesCount> SeriesCountOf(const std::string& command);

} // namespace nd::linkport
