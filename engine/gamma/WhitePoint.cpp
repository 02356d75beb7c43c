#include "WhitePoint.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace duskvane {

namespace {

// Red is 1 up to 6500 K, so only green and blue are listed: one row per 100 K from
// 1000 K to 6500 K. The figures are Ingo Thies's blackbody white points (2013) as
// redshift and gammastep ship them.
struct GreenBlue {
    double green, blue;
};
constexpr std::array<GreenBlue, 56> kBlackbody = {{
    {0.18172716, 0.00000000},  // 1000 K
    {0.25503671, 0.00000000},
    {0.30942099, 0.00000000},
    {0.35357379, 0.00000000},
    {0.39091524, 0.00000000},
    {0.42322816, 0.00000000},  // 1500 K
    {0.45159884, 0.00000000},
    {0.47675916, 0.00000000},
    {0.49923747, 0.00000000},
    {0.51943421, 0.00000000},
    {0.54360078, 0.08679949},  // 2000 K
    {0.56618736, 0.14065513},
    {0.58734976, 0.18362641},
    {0.60724493, 0.22137978},
    {0.62600248, 0.25591950},
    {0.64373109, 0.28819679},  // 2500 K
    {0.66052319, 0.31873863},
    {0.67645822, 0.34786758},
    {0.69160518, 0.37579588},
    {0.70602449, 0.40267128},
    {0.71976951, 0.42860152},  // 3000 K
    {0.73288760, 0.45366838},
    {0.74542112, 0.47793608},
    {0.75740814, 0.50145662},
    {0.76888303, 0.52427322},
    {0.77987699, 0.54642268},  // 3500 K
    {0.79041843, 0.56793692},
    {0.80053332, 0.58884417},
    {0.81024551, 0.60916971},
    {0.81957693, 0.62893653},
    {0.82854786, 0.64816570},  // 4000 K
    {0.83717703, 0.66687674},
    {0.84548188, 0.68508786},
    {0.85347859, 0.70281616},
    {0.86118227, 0.72007777},
    {0.86860704, 0.73688797},  // 4500 K
    {0.87576611, 0.75326132},
    {0.88267187, 0.76921169},
    {0.88933596, 0.78475236},
    {0.89576933, 0.79989606},
    {0.90198230, 0.81465502},  // 5000 K
    {0.90963069, 0.82838210},
    {0.91710889, 0.84190889},
    {0.92441842, 0.85523742},
    {0.93156127, 0.86836903},
    {0.93853986, 0.88130458},  // 5500 K
    {0.94535695, 0.89404470},
    {0.95201559, 0.90658983},
    {0.95851906, 0.91894041},
    {0.96487079, 0.93109690},
    {0.97107439, 0.94305985},  // 6000 K
    {0.97713351, 0.95482993},
    {0.98305189, 0.96640795},
    {0.98883326, 0.97779486},
    {0.99448139, 0.98899179},
    {1.00000000, 1.00000000},  // 6500 K
}};

}  // namespace

WhitePoint WhitePointFor(int kelvin) {
    kelvin = std::clamp(kelvin, kWarmestKelvin, kNeutralKelvin);
    const std::size_t row = static_cast<std::size_t>((kelvin - kWarmestKelvin) / 100);
    const double along = (kelvin % 100) / 100.0;
    const GreenBlue low = kBlackbody[row];
    // At a row's own temperature (6500 K among them) there is nothing to blend with.
    if (along == 0.0) return WhitePoint{1.0, low.green, low.blue};
    const GreenBlue high = kBlackbody[row + 1];
    return WhitePoint{1.0, (1.0 - along) * low.green + along * high.green,
                      (1.0 - along) * low.blue + along * high.blue};
}

int WarmthAtLevel(std::int32_t level, std::int32_t minimum, int nightKelvin) {
    nightKelvin = std::clamp(nightKelvin, kWarmestKelvin, kNeutralKelvin);
    if (level >= 128) return kNeutralKelvin;
    const std::int32_t night = minimum + 1;  // where a night fade ends
    if (level <= night) return nightKelvin;
    const double along = double(128 - level) / double(128 - night);
    const double dayMired = 1e6 / kNeutralKelvin;
    const double nightMired = 1e6 / nightKelvin;
    return static_cast<int>(std::lround(1e6 / (dayMired + along * (nightMired - dayMired))));
}

}  // namespace duskvane
