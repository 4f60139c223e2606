// The rows of worm_trails.csv as the trail analysis reads them: every line after the
// header through the row reader of the pass, without the files, track table and block
// measures around it (the trail_analysis target runs the whole pass, far slower).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/trail_analysis.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    size_t at = text.find('\n'); // the header line is not read
    while (at != std::string_view::npos && at < text.size()) {
        if (++at == text.size()) {
            break; // a last line end ends the file, not an empty row
        }
        const size_t nl = text.find('\n', at);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (nl != std::string_view::npos && end > at && text[end - 1] == '\r') {
            --end;
        }
        const auto row = nd::analysis::ReadTrailRow(text.substr(at, end - at));
        if (!row && row.error().empty()) {
            __builtin_trap(); // a refused row always says why
        }
        at = nl;
    }
    return 0;
}
