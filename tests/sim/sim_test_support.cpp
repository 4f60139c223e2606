/*
 * Decodes JPEG bytes to gray pixels with libjpeg-turbo, reads files whole, and runs ruvari8-sim
 * through the shared runner. runSim here and SimProcess in the header both take the program's path
 * from simProgram, so they start the same program.
 */
#include "sim_test_support.h"

#include <fstream>
#include <sstream>
#include <turbojpeg.h>

namespace simtest {

namespace fs = std::filesystem;

double Gray::mean() const {
    double s = 0;
    for (auto p : pixels)
        s += p;
    // An empty picture has mean 0, which avoids a division by zero.
    return pixels.empty() ? 0 : s / static_cast<double>(pixels.size());
}

bool decodeGray(const std::vector<std::uint8_t>& jpeg, Gray& out) {
    tjhandle h = tjInitDecompress();
    int w = 0, hh = 0, sub = 0, cs = 0;
    // The header comes first because it gives the size of the buffer: 640 by 480 needs 307200
    // bytes, one per pixel, with rows w bytes apart.
    bool ok = tjDecompressHeader3(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &hh,
                                  &sub, &cs) == 0;
    if (ok) {
        out.width = w;
        out.height = hh;
        out.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(hh), 0);
        ok = tjDecompress2(h, jpeg.data(), static_cast<unsigned long>(jpeg.size()),
                           out.pixels.data(), w, w, hh, TJPF_GRAY, TJFLAG_STOPONWARNING) == 0;
    }
    tjDestroy(h);
    return ok;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

std::string readText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string simProgram() {
    return nd::testing::AppProgram("ruvari8-sim");
}

int runSim(const std::vector<std::string>& args, std::string& err) {
    const nd::testing::ProgramResult r = nd::testing::RunProgram(simProgram(), args);
    err = r.err;
    return r.status;
}

} // namespace simtest
