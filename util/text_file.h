#pragma once
// Line-oriented text files with CR LF line ends, and whole-file writes that a polling
// reader never sees half done.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/expected.h"

namespace nd::util {

// Splits text into lines. A line ends at CR LF or at a bare LF; a lone CR stays part of
// the line. A last line without a line end counts; a final line end adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// Reads a whole file (bytes as they are).
Expected<std::string> ReadFile(const std::filesystem::path& path);
// Reads a text file as lines (see SplitLines).
Expected<std::vector<std::string>> ReadLines(const std::filesystem::path& path);

// Joins lines, each followed by CR LF.
std::string JoinLinesCrLf(const std::vector<std::string>& lines);

// Builds text line by line with CR LF line ends.
class LineWriter {
public:
    LineWriter& line(std::string_view text = {}) {
        text_.append(text);
        text_.append("\r\n");
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

// Writes the whole content under a temporary name in the same folder, then renames it
// over the target, so another process polling for the file sees all of it or nothing.
Status WriteFileAtomic(const std::filesystem::path& path, std::string_view content);
// Writes lines with CR LF ends, whole (see WriteFileAtomic).
Status WriteLinesCrLf(const std::filesystem::path& path, const std::vector<std::string>& lines);
// Appends one block in a single write, so a reader never sees part of it.
Status AppendBlock(const std::filesystem::path& path, std::string_view block);
// Appends one block to each file, in order, only once every file is open for appending:
// a file that cannot be written (missing folder, a folder in its place, no permission)
// leaves all of them unchanged. A later file is written only after the earlier ones.
Status AppendBlocks(const std::vector<std::pair<std::filesystem::path, std::string_view>>& blocks);

// A readable description of a filesystem error for messages: "<path>: <reason>".
std::string DescribeFileError(const std::filesystem::path& path, std::string_view reason);

} // namespace nd::util
