#pragma once
// Builders for the detector's binary files and a scratch acquisition folder, shared by
// the tracking, workbench and command-line tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace nd::testing {

struct Blob {
    int x = 0;
    int y = 0;
    int size = 30;
    int lengthX = 6;
    int lengthY = 4;
    int shape = 0;
    int index = 0; // 0: numbered by position (1, 2, ...)
};

struct Frame {
    long number = 0;
    std::vector<Blob> blobs;
};

inline void Put16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

// One frame block of the multi-frame form. The first block of a file carries the
// version byte in place of the high byte of the frame number.
inline std::string WormsBlock(int version, const Frame& f, bool first) {
    std::string out;
    out.push_back(static_cast<char>(first ? version : (f.number >> 16) & 0xFF));
    Put16(out, static_cast<int>(f.number & 0xFFFF));
    out.push_back(static_cast<char>(f.blobs.size()));
    Put16(out, 0);
    int k = 0;
    for (const auto& b : f.blobs) {
        ++k;
        out.push_back(static_cast<char>(b.index ? b.index : k));
        Put16(out, b.x);
        Put16(out, b.y);
        Put16(out, b.size);
        Put16(out, b.lengthX);
        Put16(out, b.lengthY);
        Put16(out, b.shape);
        if (version == 2) {
            out.push_back(static_cast<char>(17));
        }
    }
    if (version != 0) {
        out.append(6, '\0');
    }
    return out;
}

inline std::string WormsFile(int version, const std::vector<Frame>& frames) {
    std::string out;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        out += WormsBlock(version, frames[k], k == 0);
    }
    return out;
}

struct SampleRecord {
    int frame = 0;
    std::vector<int> values;
};

inline std::string ImageFile(const std::vector<std::pair<int, int>>& points,
                             const std::vector<SampleRecord>& records) {
    std::string out;
    Put16(out, static_cast<int>(points.size()));
    for (const auto& [a, b] : points) {
        Put16(out, a);
        Put16(out, b);
    }
    for (const auto& r : records) {
        Put16(out, r.frame);
        for (const int v : r.values) {
            out.push_back(static_cast<char>(v));
        }
    }
    return out;
}

// N sample points at (10k, 20k).
inline std::vector<std::pair<int, int>> Points(int n) {
    std::vector<std::pair<int, int>> points;
    for (int k = 1; k <= n; ++k) {
        points.emplace_back(10 * k, 20 * k);
    }
    return points;
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh empty folder per test, removed afterwards.
using ScratchFolder = TempDir;

} // namespace nd::testing
