// Correct rounding from exact integers: the double nearest to sqrt(N / D).
#pragma once

namespace kelvane::analysis {

using Wide = unsigned __int128;

// The double nearest to the square root of N / D (ties to even), D > 0.
double sqrtOfRatio(Wide numerator, Wide denominator);

} // namespace kelvane::analysis
