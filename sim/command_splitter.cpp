/*
 * Cuts a stream of bytes into commands. feed() appends and notes the time; next() takes one
 * command off the front, by its form if it can and otherwise once the line has been quiet for
 * gapFor(). Call next() until it returns nothing, since one feed() may bring several commands.
 */
#include "command_splitter.h"

#include <cctype>

namespace nd::sim {

namespace {

// No word here begins another, so the order of the tests does not matter.
constexpr const char* kFixed[] = {"VERSION",   "STATUS",    "PREVIEW",    "SHUTDOWN",  "COMMAND=Z",
                                  "COMMAND=D", "COMMAND=T", "COMMAND=B1", "COMMAND=B0"};
constexpr const char* kNumbered[] = {"SET_led_brightness=", "COMMAND=P", "COMMAND=O",
                                     "CAPTURE=", "TRANSMIT="};

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void CommandSplitter::feed(const char* data, std::size_t size, std::int64_t nowMs) {
    if (size == 0)
        return;
    buffer_.append(data, size);
    lastByteMs_ = nowMs;
}

std::size_t CommandSplitter::completeFront() const {
    for (const char* f : kFixed) {
        const std::string word(f);
        if (buffer_.compare(0, word.size(), word) == 0)
            return word.size();
    }
    for (const char* f : kNumbered) {
        const std::string word(f);
        if (buffer_.compare(0, word.size(), word) != 0)
            continue;
        std::size_t end = word.size();
        while (end < buffer_.size() && isDigit(buffer_[end]))
            ++end;
        // The number is complete once something else follows it.
        if (end > word.size() && end < buffer_.size())
            return end;
        return 0;
    }
    const auto br = buffer_.find_first_of("\r\n");
    // next() has removed leading breaks, so a break found here is never at 0.
    return br == std::string::npos ? 0 : br;
}

bool CommandSplitter::couldGrow() const {
    for (const char* f : kFixed) {
        const std::string word(f);
        if (buffer_.size() < word.size() && word.compare(0, buffer_.size(), buffer_) == 0)
            return true;
    }
    for (const char* f : kNumbered) {
        const std::string word(f);
        // Equal length counts too, as CAPTURE= still lacks its number. With the default gaps it
        // waits 1500 ms, but CAPTURE=12 only 20.
        if (buffer_.size() <= word.size() && word.compare(0, buffer_.size(), buffer_) == 0)
            return true;
    }
    return false;
}

int CommandSplitter::gapFor() const {
    return couldGrow() ? partialGapMs_ : idleGapMs_;
}

std::optional<std::string> CommandSplitter::next(std::int64_t nowMs) {
    while (!buffer_.empty() && (isBreak(buffer_[0]) || buffer_[0] == ' '))
        buffer_.erase(0, 1);
    if (buffer_.empty())
        return std::nullopt;
    std::size_t n = completeFront();
    if (n == 0 && nowMs - lastByteMs_ >= gapFor())
        n = buffer_.size();
    if (n == 0)
        return std::nullopt;
    std::string command = buffer_.substr(0, n);
    buffer_.erase(0, n);
    while (!command.empty() && (isBreak(command.back()) || command.back() == ' '))
        command.pop_back();
    return command;
}

int CommandSplitter::msUntilGap(std::int64_t nowMs) const {
    // Looks only at the pause, not at whether a command is already complete, so drain next()
    // first.
    if (buffer_.empty())
        return -1;
    const auto left = gapFor() - (nowMs - lastByteMs_);
    return left < 0 ? 0 : static_cast<int>(left);
}

} // namespace nd::sim
