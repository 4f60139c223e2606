#pragma once
// For benchmarks and test set-ups, where a failed step leaves nothing worth measuring or
// checking: says what failed and why, and ends the program.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "util/expected.h"

namespace nd::testing {

inline void Must(const util::Status& status, const char* what) {
    if (!status) {
        std::fprintf(stderr, "%s: %s\n", what, status.error().c_str());
        std::exit(1);
    }
}

template <typename T> T Must(util::Expected<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().c_str());
        std::exit(1);
    }
    return std::move(result).value();
}

} // namespace nd::testing
