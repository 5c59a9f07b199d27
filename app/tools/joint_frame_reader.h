#pragma once

#include <string>
#include <vector>

#include "tools/motion_records.h"

// Reads a joint-frame recording (no header): per line a time, then
// jointCount groups of seven values, every value after the time behind a
// separator character. Appends one timestamp and one frame per line. A file
// that cannot be opened ends the process with status 1.
void LoadJointFrames(const std::string& path, int jointCount, std::vector<double>& timestamps,
                     std::vector<std::vector<JointSample>>& frames);
