#pragma once
// The pure rules of the serial command channel: answer file names, how an answer is
// judged and how a position answer is read. No processes, no waiting.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/datetime.h"

namespace nd::device {

// installFolder + "tmp" + YYYYMMDD + two-digit counter + ".txt".
std::string AnswerFileName(const std::string& installFolder, const util::LocalDateTime& day,
                           int counter);

// The answer file a new command uses: for counter 00..99 the first name that is free
// or whose old file could be deleted. A file held by another program (it cannot be
// deleted, or another process holds a lock on it) is skipped. Nothing when all 100
// names are held.
std::optional<std::string> ChooseAnswerFile(const std::string& installFolder,
                                            const util::LocalDateTime& day);

// True when the answer counts as failed: the file exists and its first line is empty
// or contains "ERROR", or it cannot be read. A missing file is no failure.
bool ReadCommandAnswer(const std::string& answerFile);

// Expected carousel position of a station: 200 x (n - 1) for 2..8, else 0.
int ExpectedPosition(int station);

// The two readings of a position answer: the serial channel's first answer line, and
// the body of the camera's station request.
enum class PositionForm { Serial, Network };
// The position value of an answer such as {"position":"400"} (without the arrival
// test). Serial: empty 0, "ERROR" or unreadable 9999. Network: "-1" or "-" gives -1,
// no colon 0, anything else its leading number.
int DecodePosition(std::string_view answer, PositionForm form);
// DecodePosition, then 10000 when the value is the station's expected position.
int PositionResult(std::string_view answer, PositionForm form, int station);

} // namespace nd::device
