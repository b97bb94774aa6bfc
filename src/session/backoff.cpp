/*
 * Doubles the wait with each attempt up to the cap, then scales it by the jitter factor.
 */
#include "session/backoff.h"

#include <algorithm>
#include <cmath>

namespace halvik::session {

qint64 Backoff::nominalDelay(int attempt)
{
    qint64 delay = firstDelayMs;
    // Stopping at the cap prevents overflow for huge attempts; attempt 9 reaches 512000, cut to
    // 300000.
    for (int i = 1; i < attempt && delay < maxDelayMs; ++i)
        delay *= 2;
    return std::min(delay, maxDelayMs);
}

qint64 Backoff::delay(int attempt, double random)
{
    const double r = std::clamp(random, 0.0, 1.0);
    const double factor = 1.0 + jitter * (2.0 * r - 1.0);
    return qint64(std::llround(double(nominalDelay(attempt)) * factor));
}

} // namespace halvik::session
