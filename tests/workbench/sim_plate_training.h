#pragma once
// A training that fits the simulator's default plate (outline and animal sizes taken at
// its truth), for the tests that reprocess simulator recordings.
namespace nd::workbench::testing {

inline constexpr char kSimPlateTraining[] =
    "xs 335\r\nxe 1170\r\nys 215\r\nye 1035\r\nbs 35\r\npl 26\r\nph 76\r\npt 20\r\ntl 6.8\r\n"
    "th 9.5\r\ntt 20\r\nll 16\r\nlh 25\r\nlt 20\r\nal 10\r\nat 50\r\nmt 31.25\r\nmm 35\r\n";

} // namespace nd::workbench::testing
