// Files that nemadesk polls for appear whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace nd::linkport {

enum class WriteResult { Written, CannotOpen, ShortWrite };

// Writes `size` bytes under a temporary name in the same folder and renames it to `path`,
// replacing an earlier file. On any failure the temporary file is removed and `path` is
// left as it was. `bufferBytes` sizes the stdio buffer (0 keeps the default).
WriteResult WriteFileWhole(const std::string& path, const std::uint8_t* data, std::size_t size,
                           std::size_t bufferBytes = 0);

} // namespace nd::linkport
