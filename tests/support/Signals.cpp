/*
 * Correlates two strided sample runs without removing their means, so a copy at any positive gain
 * gives about 1, an inverted one about -1.
 */
#include "tests/support/Signals.h"

#include <cmath>

namespace varnholt::test {

double NormalisedCorrelation(std::span<const float> a, std::size_t strideA,
                             std::span<const float> b, std::size_t strideB, std::size_t length)
{
    double ab = 0, aa = 0, bb = 0;
    // Each span must reach index (length - 1) * stride.
    for (std::size_t i = 0; i < length; ++i) {
        const double x = a[i * strideA];
        const double y = b[i * strideB];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

} // namespace varnholt::test
