/*
 * Picks the text file an instrument command writes its answer to, then judges that answer and
 * turns position answers into numbers. Choosing a file tries a day's names in turn and deletes the
 * stale one it settles on, so an answer found there later belongs to the new command. Position
 * answers go from the raw text through value extraction and rounding to a comparison with the
 * station's expected position. No state is kept between calls; the only side effect is that
 * deletion.
 */
#include "device/answers.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <system_error>

#include "device/commands.h"
#include "util/numbers.h"
#include "util/paths.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace nd::device {

namespace fs = std::filesystem;

std::string AnswerFileName(const std::string& installFolder, const util::LocalDateTime& day,
                           int counter) {
    // The remainders keep each field to its width: 7 March 2024 with counter 5 gives
    // tmp2024030705.txt, 17 characters and well inside the buffer.
    char name[32];
    std::snprintf(name, sizeof name, "tmp%04d%02d%02d%02d.txt", day.year % 10000, day.month % 100,
                  day.day % 100, counter % 100);
    return util::JoinPath(installFolder, name);
}

namespace {

// Deletes an old answer file unless another program holds it. On Windows an open file
// cannot be deleted; elsewhere it can, so a lock taken by its holder marks it as held.
bool DeleteUnlessHeld(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A missing file means the name is free. If the lookup itself failed, the name is passed
        // over.
        return !ec;
    }
#ifndef _WIN32
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // LOCK_NB makes the test return at once instead of waiting for the holder. Closing the
        // descriptor gives back a lock won here.
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        if (held) {
            return false;
        }
    }
#endif
    return fs::remove(path, ec) && !ec;
}

} // namespace

// Lower counters are tried first, so a day's first name is reused as soon as nobody holds it. The
// returned file does not exist yet.
std::optional<std::string> ChooseAnswerFile(const std::string& installFolder,
                                            const util::LocalDateTime& day) {
    for (int counter = 0; counter < 100; ++counter) {
        const std::string name = AnswerFileName(installFolder, day, counter);
        if (DeleteUnlessHeld(util::PathFromUtf8(name))) {
            return name;
        }
    }
    return std::nullopt;
}

namespace {
// The first line of a file, up to the first line end. Nothing when it cannot be read.
std::optional<std::string> FirstLine(const std::string& file) {
    std::ifstream in(util::PathFromUtf8(file), std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // An empty file sets only the end and fail bits, so it yields an empty line; nothing is
    // returned only for a real read error.
    if (in.bad()) {
        return std::nullopt;
    }
    // Binary mode leaves the CR of a CRLF line end in place, and an otherwise blank line would not
    // count as empty with it.
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}
} // namespace

bool ReadCommandAnswer(const std::string& answerFile) {
    std::error_code ec;
    if (!fs::exists(util::PathFromUtf8(answerFile), ec)) {
        return false;
    }
    const auto line = FirstLine(answerFile);
    return !line || line->empty() || line->find("ERROR") != std::string::npos;
}

int ExpectedPosition(int station) {
    return station >= 2 && station <= 8 ? 200 * (station - 1) : 0;
}

namespace {
// Text starting 2 characters after the first colon, of length (first "}") - (colon) - 3,
// positions counted from 1 as the instrument's answers were written for.
std::string ValueText(std::string_view answer, std::size_t colon) {
    // For {"position":"400"} the colon is at position 12 and the brace at 18, so the length is 18
    // - 12 - 3 = 3 and the text is 400, without its quotes. A missing brace counts as 0, which
    // makes the length negative and the result empty.
    const std::size_t brace = answer.find('}');
    const long long colonPos = static_cast<long long>(colon) + 1;
    const long long bracePos =
        brace == std::string_view::npos ? 0 : static_cast<long long>(brace) + 1;
    const long long length = bracePos - colonPos - 3;
    const std::size_t start = colon + 2; // zero-based index of position colon + 2
    if (length <= 0 || start >= answer.size()) {
        return {};
    }
    return std::string(answer.substr(start, static_cast<std::size_t>(length)));
}

bool IsNumeric(const std::string& text) {
    // A whole text that reads as a number, blanks around it allowed.
    std::size_t b = text.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return false;
    }
    std::size_t e = text.find_last_not_of(" \t") + 1;
    const std::string core = text.substr(b, e - b);
    std::size_t i = 0;
    if (core[i] == '+' || core[i] == '-') {
        ++i;
    }
    // One dot at most and at least one digit: "+", "." and "4e2" are refused, "-12.5" passes.
    bool digits = false, dot = false;
    for (; i < core.size(); ++i) {
        if (core[i] >= '0' && core[i] <= '9') {
            digits = true;
        } else if (core[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    return digits;
}

// Limits the value before narrowing, so a huge answer cannot wrap round into a plausible position.
int Clamp(long long v) {
    return static_cast<int>(
        std::max<long long>(-2147483647LL, std::min<long long>(v, 2147483647LL)));
}
} // namespace

int DecodePosition(std::string_view answer, PositionForm form) {
    if (form == PositionForm::Serial) {
        if (answer.empty()) {
            return 0;
        }
        // Tested before the colon, since an error text may contain one too.
        if (answer.find("ERROR") != std::string_view::npos) {
            return kPositionUnreadable;
        }
        const std::size_t colon = answer.find(':');
        if (colon == std::string_view::npos) {
            return kPositionUnreadable;
        }
        const std::string value = ValueText(answer, colon);
        if (!IsNumeric(value)) {
            return kPositionUnreadable;
        }
        return Clamp(util::RoundToInteger(util::LeadingNumber(value)));
    }
    // The bare text has no colon, so it must be caught before the test below turns it into 0.
    if (answer == "-1") {
        return kPositionNoAnswer;
    }
    const std::size_t colon = answer.find(':');
    if (colon == std::string_view::npos) {
        return 0;
    }
    const std::string value = ValueText(answer, colon);
    if (value == "-") {
        return kPositionNoAnswer;
    }
    return Clamp(util::RoundToInteger(util::LeadingNumber(value)));
}

int PositionResult(std::string_view answer, PositionForm form, int station) {
    const int value = DecodePosition(answer, form);
    // Expected positions are multiples of 200 from 0 to 1400, so the codes 9999 and -1 never count
    // as arrival.
    return value == ExpectedPosition(station) ? kPositionArrived : value;
}

} // namespace nd::device
