#pragma once

#include <string>
#include <vector>

#include "tools/motion_records.h"

// Reads a joint-frame recording (no header): per line a time, then
// jointCount groups of seven values, every value after the time behind a
// separator character. Appends one timestamp and one frame per line. A file
// that cannot be opened or is no regular file ends the process with status
// 1, and so does one that fails while being read or whose frames do not fit
// in memory.
void LoadJointFrames(const std::string& path, int jointCount, std::vector<double>& timestamps,
                     std::vector<std::vector<JointSample>>& frames);
