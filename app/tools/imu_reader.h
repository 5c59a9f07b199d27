#pragma once

#include <string>
#include <vector>

#include "tools/motion_records.h"
#include "tools/text_lines.h"

// Reads an IMU recording: a header line, then per line the time, gyroscope
// x y z, accelerometer x y z and, with hasMag, magnetometer x y z. With
// separated, one separator character (a comma, say) stands before every value
// after the time. The time is multiplied by timeScale and the acceleration by
// accScale. The data ends at the end of the file or at the first empty line;
// lines whose values cannot all be read are skipped, the first ten of them
// named on standard error. False, with the list empty, when the file cannot
// be opened or is no regular file, or when it fails while being read or its
// samples do not fit in memory. `limits` are for checking the reading of
// the lines; the samples do not depend on them where no line is longer than
// the longest they read whole.
bool LoadImuData(const std::string& path, std::vector<ImuData>& samples, double timeScale, double accScale,
                 bool separated, bool hasMag, const LineLimits& limits = LineLimits());

// Reads a magnetometer recording: a header line, then per line time and
// x, y, z, each after a separator character.
bool LoadMagData(const std::string& path, std::vector<MagData>& samples);
