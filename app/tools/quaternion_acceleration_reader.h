#pragma once

#include <string>
#include <vector>

#include "tools/motion_records.h"

// Reads the paired files of a ten-sensor recording: orientations (three
// header lines, then per line ten sensors of w x y z) and accelerations (two
// header lines, then per line ten sensors of x y z), line k of one with line
// k of the other. Line pair k gets the time of pair k-1 plus 0.02 s. A pair
// with an unreadable line is skipped with a message; its time slot stays
// used, so later pairs keep the time of their position. False, with no
// frames, when either file cannot be opened or is no regular file, fails
// while being read, or when the frames do not fit in memory.
bool LoadQuaternionAccelerationFiles(const std::string& quaternionPath, const std::string& accelerationPath,
                                     std::vector<std::vector<SensorSample>>& frames);
