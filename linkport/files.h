// Files that nemadesk polls for appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace nd::linkport {

// std::fopen, std::remove and a replacing rename with UTF-8 paths; on Windows through
// the wide-character calls, since the narrow ones take the ANSI code page.
std::FILE* OpenFile(const std::string& path, const char* mode);
bool RemoveFile(const std::string& path);
bool RenameOver(const std::string& from, const std::string& to);

enum class WriteResult { Written, CannotOpen, ShortWrite };

// Writes `size` bytes under a temporary name in the same folder and renames it to `path`,
// replacing an earlier file. On any failure the temporary file is removed and `path` is
// left as it was. `bufferBytes` sizes the stdio buffer (0 keeps the default).
WriteResult WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size,
                           std::size_t bufferBytes = 0);

} // namespace nd::linkport
