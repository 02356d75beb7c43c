#include <QtCore/QCoreApplication>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <vector>

#include "SplashTestSupport.h"
#include "app/splash/ProgressStrip.h"

namespace duskvane {
namespace {

using testing::PaintCounter;

const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kNavy = qRgb(0, 0, 128);

// The splash's strip: 423 × 9, 0..600, navy over blue.
void SetUpSplashStrip(ProgressStrip& strip) {
    strip.resize(423, 9);
    strip.setRange(0, 600);
    strip.setBackColor(QColor(kBlue));
    strip.setForeColor(QColor(kNavy));
}

// Every row of the strip is navy up to `navyWidth`, then blue to the right edge.
void ExpectNavyWidth(const QImage& image, int navyWidth) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ASSERT_EQ(image.pixel(x, y), x < navyWidth ? kNavy : kBlue) << "row " << y << " column " << x;
        }
    }
}

struct FillCase {
    std::int32_t progress;
    std::int32_t storedProgress;
    int percent;
    int navyWidth;
};

class ProgressStripFill : public ::testing::TestWithParam<FillCase> {};

TEST_P(ProgressStripFill, NavyPartFollowsTheWholePercentage) {
    const FillCase c = GetParam();
    ProgressStrip strip;
    SetUpSplashStrip(strip);
    strip.setProgress(c.progress);
    EXPECT_EQ(strip.progress(), c.storedProgress);
    EXPECT_EQ(strip.percentDone(), c.percent);
    ExpectNavyWidth(strip.grab().toImage(), c.navyWidth);
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressStripFill,
                         ::testing::Values(FillCase{0, 0, 0, 0}, FillCase{5, 5, 0, 0},  // under 1 %
                                           FillCase{6, 6, 1, 4},                        // (423 + 1) × 1 / 100
                                           FillCase{11, 11, 1, 4}, FillCase{12, 12, 2, 8},
                                           FillCase{300, 300, 50, 212}, FillCase{599, 599, 99, 419},
                                           FillCase{600, 600, 100, 423},  // 424 cut to the strip
                                           FillCase{601, 600, 100, 423},  // clamped
                                           FillCase{2147483647, 600, 100, 423},
                                           FillCase{-1, 0, 0, 0}));

TEST(ProgressStrip, RepaintsOnlyWhenTheWholePercentageChanges) {
    ProgressStrip strip;
    SetUpSplashStrip(strip);
    strip.show();
    QCoreApplication::processEvents();
    PaintCounter paints(&strip);

    std::vector<int> paintedAt;
    for (int value = 1; value <= 700; ++value) {
        const int before = paints.count;
        strip.setProgress(value);
        QCoreApplication::processEvents();
        if (paints.count != before) paintedAt.push_back(value);
    }

    std::vector<int> everySixth;
    for (int value = 6; value <= 600; value += 6) everySixth.push_back(value);
    EXPECT_EQ(paintedAt, everySixth);
}

TEST(ProgressStrip, NarrowStripsRoundTheFillDown) {
    // The +1 in (width + 1) × p / 100 only shows on narrow strips.
    EXPECT_EQ(ProgressStrip::FilledWidth(9, 50), 5);
    EXPECT_EQ(ProgressStrip::FilledWidth(9, 99), 9);
    EXPECT_EQ(ProgressStrip::FilledWidth(9, 100), 9);
    EXPECT_EQ(ProgressStrip::FilledWidth(0, 100), 0);
}

}  // namespace
}  // namespace duskvane
