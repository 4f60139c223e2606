#pragma once
// Inputs and per-block results of the trail analysis, shared by the report writers.
#include <string>
#include <vector>

#include "util/expected.h"

namespace nd::analysis {

struct AnalysisSettings {
    std::string AcquisitionPath; // acquisition folder, no trailing separator
    std::string ProgramPath;     // folder of the joint file (modes 1 and 2)
    int BinMinutes = 5;          // callers make it at least 1
    std::string Spacer = ";";    // callers turn an empty one into ";"
    double PxPerMmX = 0;
    double PxPerMmY = 0;
    bool SortTracksByFrames = true;
    double PlateSizeMm = 35;
    int OutputMode = 0;
    bool TurningEnabled = false;
    bool ChemotaxisEnabled = false;
    int ChemoLayout = 0;
    int SpotDiameterPct = 0;
    int AreaX1 = 330;
    int AreaX2 = 1100;
    int AreaY1 = 200;
    int AreaY2 = 1000;
    // Where the area came from (a file or the command line), named when it is unusable.
    std::string AreaSource;
    std::string ReportName;
    // Asked for by the operator: the centroid speed per block as a last report column.
    bool CentroidSpeed = false;
    // Asked for by the operator: with chemotaxis scoring, the spot fractions also as
    // animals rather than detections, a clump of the detector's xy_clumps.txt counting as
    // the animals it holds (the report's Spot_*_animals columns).
    bool CountClumps = false;
    // The track file analysed, in the acquisition folder: the instrument's tracks, or
    // another linker's written in the same format. Its copy is named after it (.bak).
    std::string TrackFileName = "worm_trails.csv";
};

struct BlockResult {
    double Particles = 0;
    double AvgSpeed = 0;
    double TravelledDistance = 0;
    double StillFraction = 0;
    double RotationIndex = 0;
    double TurnPerMm = 0;
    double SpotTotal = 0;
    double SpotLeft = 0;
    double SpotRight = 0;
    double SpotOrigin = 0;
    // The same counts in animals (CountClumps): the detections, with each clump's
    // animals beyond the detections it was written as added at its centroid.
    double AnimalTotal = 0;
    double AnimalLeft = 0;
    double AnimalRight = 0;
    double AnimalOrigin = 0;
};

// Why an analysis or a report did not come about: the kind its failed util::Status
// carries (made with util::MakeError(FailureKind::..., text); the text is one line
// naming the file and the reason).
enum class FailureKind {
    None,             // it came about (or the failure has no kind)
    MissingTrackFile, // no worm_trails.csv (or no copy of it could be made)
    MalformedInput,   // the input breaks the limits the analysis can represent
    FileError,        // an output could not be written
    BadSettings,      // settings the analysis cannot work with (an area without width or height)
};

inline FailureKind KindOf(const util::Status& status) {
    return static_cast<FailureKind>(status.kind());
}

inline constexpr char kTrackFileMissing[] = "Worm tracks file not found";

} // namespace nd::analysis
