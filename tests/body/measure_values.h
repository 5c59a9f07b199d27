#pragma once

#include <array>

#include "body/player_measures.h"

// The twelve measures in the order of the player config's keys, so that a
// whole record is compared in one expectation that shows every field.
inline std::array<float, 12> MeasureValues(const PlayerMeasures& m) {
    return {m.ankleHeight, m.kneeHeight,   m.hipHeight,     m.shoulderHeight, m.neckHeight,  m.headHeight,
            m.hipWidth,    m.shoulderWidth, m.elbowWidth,   m.carpusWidth,    m.footLength,  m.toeLength};
}

// A record in which no field holds its default, to show which fields a load
// replaced.
inline PlayerMeasures MeasuresAllSetTo(float value) {
    PlayerMeasures m;
    m.ankleHeight = m.kneeHeight = m.hipHeight = m.shoulderHeight = m.neckHeight = m.headHeight = value;
    m.hipWidth = m.shoulderWidth = m.elbowWidth = m.carpusWidth = m.footLength = m.toeLength = value;
    return m;
}
