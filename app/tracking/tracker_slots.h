#pragma once

#include <map>
#include <string>

// The eleven tracker slots. The same slot id keys both tables: the role a
// device plays, and the skeleton joint whose rotation that device drives.
// Both are filled before main runs and only read afterwards.
extern const std::map<int, std::string> TrackerRoleNames;
extern const std::map<int, std::string> TrackerJointNames;
