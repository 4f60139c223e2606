#pragma once
// stations.dat: the eight carousel stations as the station list shows them, one entry a
// line: "[n] name", "[n] Stationn" (default name) or "[n] <disabled>".
#include <array>
#include <string>

#include "util/expected.h"

namespace nd::store {

using StationList = std::array<std::string, 8>;

// "[" + n + "] Station" + n for station n (1..8).
std::string DefaultStationEntry(int n);
// The text after the first four characters ("[n] ").
std::string StationNamePart(const std::string& entry);
bool IsStationDisabled(const std::string& entry);

// Reads folder/stations.dat: the first seven lines fill stations 1..7, every further
// line overwrites station 8 (so it holds the last line); empty or missing entries get
// their default names.
StationList LoadStations(const std::string& folder);
util::Status SaveStations(const std::string& folder, const StationList& stations);

} // namespace nd::store
