#pragma once

// The one clock of the tracking server: steady time in seconds, with
// microsecond resolution. Only differences of its values mean anything.
// Every sample time and every activity test reads it, so a test that sets
// the clock controls all of them at once.
double NowSeconds();

// Makes NowSeconds return exactly `seconds` until the next call of either
// function below. For tests; safe to call while other threads read the clock.
void SetTestClock(double seconds);
void AdvanceTestClock(double seconds);

// Goes back to the platform's steady clock.
void UseSteadyClock();
