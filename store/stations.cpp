/*
 * Loads and saves the station entries as plain lines, filling gaps with default names so that a
 * loaded list has no empty entry.
 */
#include "store/stations.h"

#include "util/paths.h"
#include "util/text_file.h"

namespace nd::store {

std::string DefaultStationEntry(int n) {
    return "[" + std::to_string(n) + "] Station" + std::to_string(n);
}

std::string StationNamePart(const std::string& entry) {
    // The size test matters because substr throws when the entry is shorter than 4 characters.
    return entry.size() > 4 ? entry.substr(4) : std::string();
}

bool IsStationDisabled(const std::string& entry) {
    return StationNamePart(entry) == "<disabled>";
}

StationList LoadStations(const std::string& folder) {
    StationList slots;
    if (auto lines = util::ReadLines(util::PathFromUtf8(util::JoinPath(folder, "stations.dat")))) {
        for (size_t i = 0; i < lines->size(); ++i) {
            // Index 7 takes all further lines, keeping the write inside the array: of nine lines,
            // the ninth ends up as station 8.
            slots[i < 7 ? i : 7] = (*lines)[i];
        }
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].empty()) {
            slots[i] = DefaultStationEntry(static_cast<int>(i) + 1);
        }
    }
    return slots;
}

util::Status SaveStations(const std::string& folder, const StationList& stations) {
    return util::WriteLinesCrLf(util::PathFromUtf8(util::JoinPath(folder, "stations.dat")),
                                std::vector<std::string>(stations.begin(), stations.end()));
}

} // namespace nd::store
