#pragma once

#include <QtGlobal>

namespace halvik::session {

// The wait before a robot's or a sign-in's next attempt: 2 s at first,
// doubling after each failed attempt up to 5 minutes, each wait drawn within
// ±20 % so that many robots that drop together do not come back in one burst.
struct Backoff
{
    static constexpr qint64 firstDelayMs = 2000;
    static constexpr qint64 maxDelayMs = 5 * 60 * 1000;
    static constexpr double jitter = 0.2;
    // A robot connected this long starts again at the first delay when it
    // next drops.
    static constexpr qint64 stableMs = 2 * 60 * 1000;

    // The wait before attempt `attempt` (1 for the first) without jitter.
    static qint64 nominalDelay(int attempt);
    // The same, moved by the jitter: `random` in [0, 1) picks the point
    // between -20 % and +20 %.
    static qint64 delay(int attempt, double random);
};

} // namespace halvik::session
