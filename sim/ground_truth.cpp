/*
 * Formats the poses of a rendered frame as text lines and appends such text to a file. truthBlock
 * converts millimetres to pixels with the geometry passed in, which must be that of the picture.
 * TruthWriter serialises opening and appending with a mutex.
 */
#include "ground_truth.h"

#include <cerrno>
#include <cstring>

namespace nd::sim {

namespace {

/// Fixed-point text, independent of the locale (the file is read by tools anywhere).
void appendFixed(std::string& out, double value, int decimals) {
    long long scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = value < 0;
    // Rounds to a whole count of the last decimal: 3.07 with two decimals becomes 307.
    const long long v = static_cast<long long>((negative ? -value : value) * scale + 0.5);
    // The sign depends on the rounded value, so -0.004 prints as 0.00 and not as -0.00.
    if (negative && v != 0)
        out += '-';
    out += std::to_string(v / scale);
    if (decimals > 0) {
        std::string frac = std::to_string(v % scale);
        out += '.';
        // Restores the leading zeros lost in the remainder: 307 % 100 is 7, padded to 07.
        out.append(static_cast<std::size_t>(decimals) - frac.size(), '0');
        out += frac;
    }
}

} // namespace

std::string truthBlock(int frame, int station, const std::vector<WormPose>& poses,
                       const FrameGeometry& geometry) {
    std::string out;
    out.reserve(poses.size() * 40);
    for (const auto& p : poses) {
        out += std::to_string(frame);
        out += ',';
        out += std::to_string(station);
        out += ',';
        out += std::to_string(p.id);
        out += ',';
        appendFixed(out, geometry.toPxX(p.centre.x), 2);
        out += ',';
        appendFixed(out, geometry.toPxY(p.centre.y), 2);
        out += p.moving ? ",1," : ",0,";
        appendFixed(out, p.speedMmS, 3);
        out += "\r\n";
    }
    return out;
}

TruthWriter::~TruthWriter() {
    if (file_)
        std::fclose(file_);
}

util::Status TruthWriter::open(const std::string& path, const char* header) {
    std::lock_guard lock(mutex_);
    if (file_)
        std::fclose(file_);
    // Binary mode keeps the CR LF endings as they are on Windows too.
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return util::MakeError(path + ": cannot be created (" + std::strerror(errno) + ")");
    // Unbuffered, so each block below reaches the file in one write call.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    std::fputs(header, file_);
    std::fputs("\r\n", file_);
    return {};
}

bool TruthWriter::append(const std::string& block) {
    std::lock_guard lock(mutex_);
    if (!file_)
        return false;
    return std::fwrite(block.data(), 1, block.size(), file_) == block.size();
}

} // namespace nd::sim
