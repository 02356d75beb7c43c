#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QScreen>

#include <gtest/gtest.h>

#include <tuple>

#include "SplashTestSupport.h"
#include "app/splash/ProgressStrip.h"
#include "app/splash/ShadowLabel.h"
#include "app/splash/Unit2.h"

namespace duskvane {
namespace {

using testing::RecordingTimerFactory;
using testing::SplashGradientRow;

class SplashWindow : public ::testing::Test {
protected:
    void SetUp() override { SplashTicks = 0; }

    QImage Render() { return splash.grab().toImage(); }

    // Width of the navy run at the left of the strip rows; every strip row must agree.
    int StripNavyWidth() {
        const QImage image = Render();
        int width = -1;
        for (int y = 138; y < 147; ++y) {
            int x = 0;
            while (x < image.width() && image.pixel(x, y) == qRgb(0, 0, 128)) ++x;
            for (int rest = x; rest < image.width(); ++rest) {
                EXPECT_EQ(image.pixel(rest, y), qRgb(0, 0, 255)) << "row " << y << " column " << rest;
            }
            if (width >= 0) {
                EXPECT_EQ(x, width) << "row " << y;
            }
            width = x;
        }
        return width;
    }

    RecordingTimerFactory timers;
    TForm2 splash{nullptr, timers.factory()};
};

TEST_F(SplashWindow, IsABorderlessTranslucentTopLevelWindowCentredOnTheScreen) {
    EXPECT_TRUE(splash.isWindow());
    EXPECT_EQ(splash.parentWidget(), nullptr);
    EXPECT_TRUE(splash.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A splash for the window manager: no taskbar entry, no frame.
    EXPECT_EQ(splash.windowType(), Qt::SplashScreen);
    EXPECT_FALSE(splash.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(splash.size(), QSize(423, 147));
    EXPECT_EQ(splash.minimumSize(), splash.maximumSize());
    EXPECT_NEAR(splash.windowOpacity(), 200.0 / 255.0, 0.002);
    // Closing the splash must not end the application.
    EXPECT_FALSE(splash.testAttribute(Qt::WA_QuitOnClose));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LE(std::abs(splash.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(splash.geometry().center().y() - screen.center().y()), 1);
}

TEST_F(SplashWindow, BothTimersRunFromConstruction) {
    ASSERT_EQ(timers.requests.size(), 2u);
    EXPECT_EQ(timers.requests[0].interval, 10000u);
    EXPECT_TRUE(timers.requests[0].enabled);
    EXPECT_EQ(timers.requests[0].type, Qt::PreciseTimer);
    EXPECT_EQ(timers.requests[1].interval, 16u) << "the first 15.625 ms deadline, rounded up";
    EXPECT_TRUE(timers.requests[1].enabled);
    EXPECT_EQ(timers.requests[1].type, Qt::PreciseTimer);
    EXPECT_TRUE(splash.Timer1->running());
    EXPECT_TRUE(splash.Timer2->running());
}

TEST_F(SplashWindow, StripAdvancesWithTimer2EventsAt64PerSecond) {
    struct Step {
        std::int64_t atMs;
        int events;  // one per 15.625 ms deadline, rounded up to the ms
        int navyWidth;
    };
    const Step steps[] = {{0, 0, 0},         {15, 0, 0},          {16, 1, 0},          {32, 2, 0},
                          {93, 5, 0},        {94, 6, 4},          {1000, 64, 42},      {9374, 599, 419},
                          {9375, 600, 423},  {9999, 639, 423}};
    for (const Step& step : steps) {
        timers.scheduler.advanceTo(step.atMs);
        EXPECT_EQ(SplashTicks, step.events) << "at " << step.atMs << " ms";
        EXPECT_EQ(StripNavyWidth(), step.navyWidth) << "at " << step.atMs << " ms";
    }
    // The strip is full before the end and the counter goes on alone.
    EXPECT_EQ(splash.Gauge1->progress(), 600);
}

TEST_F(SplashWindow, Timer1StopsBothTimersAfterTenSeconds) {
    timers.scheduler.advanceTo(9999);
    EXPECT_TRUE(splash.Timer1->enabled());
    EXPECT_EQ(SplashTicks, 639);

    timers.scheduler.advanceTo(10000);
    EXPECT_FALSE(splash.Timer1->enabled());
    EXPECT_FALSE(splash.Timer2->enabled());
    const std::int32_t ticks = SplashTicks;
    EXPECT_GE(ticks, 639);
    EXPECT_LE(ticks, 640);

    timers.scheduler.advanceBy(60000);
    EXPECT_EQ(SplashTicks, ticks) << "no progress events after Timer1";
    splash.Timer2Timer();
    EXPECT_FALSE(splash.Timer2->enabled()) << "a late call does not start it again";
}

TEST_F(SplashWindow, SplashTicksIsNeverResetByANewSplash) {
    timers.scheduler.advanceTo(50);
    RecordingTimerFactory otherTimers;
    TForm2 second(nullptr, otherTimers.factory());
    otherTimers.scheduler.advanceTo(32);
    EXPECT_EQ(SplashTicks, 5);
    EXPECT_EQ(second.Gauge1->progress(), 5);
}

// With a clock, Timer2 keeps to deadlines counted from construction: an event that
// comes late shortens the next countdown, and one more than a period late skips a
// deadline instead of bunching events.
TEST(SplashPacing, LateEventsKeepTheDeadlinesOfTheStart) {
    SplashTicks = 0;
    RecordingTimerFactory timers;
    std::int64_t lag = 0;  // how far the clock runs ahead of the timers
    TForm2 splash(nullptr, timers.factory(), [&] { return 1000 + timers.scheduler.now() + lag; });
    timers.scheduler.advanceTo(16);
    ASSERT_EQ(SplashTicks, 1);
    EXPECT_EQ(splash.Timer2->interval(), 16u);  // to 32
    lag = 5;                                    // the next event is handled 5 ms late
    timers.scheduler.advanceTo(32);
    EXPECT_EQ(splash.Timer2->interval(), 10u) << "47 - 37";
    lag = 40;  // then handled at 82 ms: the deadlines 63 and 79 have passed too
    timers.scheduler.advanceTo(42);
    EXPECT_EQ(SplashTicks, 3);
    EXPECT_EQ(splash.Timer2->interval(), 94u - 82u) << "to 94, the first deadline after 82";
}

TEST(SplashPacing, DeadlinesAlternate15And16Ms) {
    struct Case {
        std::int64_t n, ms;
    };
    for (const Case c : {Case{0, 0}, Case{1, 16}, Case{2, 32}, Case{3, 47}, Case{4, 63}, Case{8, 125},
                         Case{64, 1000}, Case{600, 9375}, Case{640, 10000}}) {
        EXPECT_EQ(SplashPace::DeadlineMs(c.n), c.ms) << c.n;
    }
    SplashPace pace;
    std::int64_t at = SplashPace::kFirstInterval;
    for (int n = 1; n < 640; ++n) {
        const std::uint32_t interval = pace.next(at);
        EXPECT_TRUE(interval == 15 || interval == 16) << n;
        at += interval;
    }
    EXPECT_EQ(at, 10000);
}

TEST_F(SplashWindow, GradientShowsWhereNothingIsDrawnAndTheStripCoversTheBottomRows) {
    const QImage image = Render();
    const QRect labels[] = {splash.sLabelFX1->geometry(), splash.sLabelFX2->geometry()};
    for (int y = 0; y < 138; ++y) {
        for (int x = 0; x < 423; ++x) {
            const QPoint p(x, y);
            if (labels[0].contains(p) || labels[1].contains(p)) continue;
            ASSERT_EQ(image.pixel(p), SplashGradientRow(y).rgb()) << "row " << y << " column " << x;
        }
    }
    for (int y = 138; y < 147; ++y) {
        for (int x = 0; x < 423; ++x) ASSERT_EQ(image.pixel(x, y), qRgb(0, 0, 255)) << "strip row " << y;
    }
}

TEST_F(SplashWindow, LabelsSitWhereDesignedAndFitInsideTheWindow) {
    EXPECT_EQ(splash.sLabelFX1->pos(), QPoint(24, 104));
    EXPECT_EQ(splash.sLabelFX2->pos(), QPoint(320, 8));
    EXPECT_EQ(splash.sLabelFX1->caption(), QStringLiteral("Duskvane"));
    EXPECT_FALSE(splash.sLabelFX2->caption().isEmpty());
    EXPECT_EQ(splash.sLabelFX1->style().font.pixelSize(), 24);
    EXPECT_EQ(splash.sLabelFX2->style().font.pixelSize(), 13);
    for (const ShadowLabel* label : {splash.sLabelFX1, splash.sLabelFX2}) {
        EXPECT_TRUE(splash.rect().contains(label->geometry())) << label->caption().toStdString();
        EXPECT_TRUE(label->style().font.bold());
        EXPECT_TRUE(label->style().font.italic());
    }
}

// How far, on average, the background next to the caption's solid pixels is moved from
// the bare gradient towards the shadow colour, 3 pixels to the lower right of the text
// and 3 pixels to its upper left.
struct ShadeSample {
    int textPixels = 0;
    double lowerRight = 0;
    double upperLeft = 0;
};

ShadeSample SampleLabel(const QImage& image, const QRect& box, bool shadowIsDarker) {
    auto isText = [&](QPoint p) { return image.pixel(p) == qRgb(0, 0, 255); };
    // Positive when the pixel is moved from the gradient towards the shadow colour.
    auto shade = [&](QPoint p) {
        const int delta = qBlue(image.pixel(p)) - SplashGradientRow(p.y()).blue();
        return shadowIsDarker ? -delta : delta;
    };
    ShadeSample s;
    double lowerRightSum = 0, upperLeftSum = 0;
    int lowerRightCount = 0, upperLeftCount = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QPoint p(x, y);
            EXPECT_EQ(qRed(image.pixel(p)), 0);
            EXPECT_EQ(qGreen(image.pixel(p)), 0);
            if (!isText(p)) continue;
            ++s.textPixels;
            // Only neighbours that show background and shadow, not the caption itself.
            for (const auto& [offset, sum, count] :
                 {std::tuple{QPoint(3, 3), &lowerRightSum, &lowerRightCount},
                  std::tuple{QPoint(-3, -3), &upperLeftSum, &upperLeftCount}}) {
                const QPoint n = p + offset;
                if (!box.contains(n) || qBlue(image.pixel(n)) >= 160) continue;
                *sum += shade(n);
                ++*count;
            }
        }
    }
    s.lowerRight = lowerRightCount ? lowerRightSum / lowerRightCount : 0;
    s.upperLeft = upperLeftCount ? upperLeftSum / upperLeftCount : 0;
    return s;
}

TEST_F(SplashWindow, CaptionsAreBlueWithTheirShadowToTheLowerRight) {
    const QImage image = Render();
    struct LabelCase {
        const ShadowLabel* label;
        bool shadowIsDarker;  // black under the title; navy is lighter than the dark top rows
    };
    for (const LabelCase& c : {LabelCase{splash.sLabelFX1, true}, LabelCase{splash.sLabelFX2, false}}) {
        SCOPED_TRACE(c.label->caption().toStdString());
        // The strip covers the bottom of the title's box.
        const QRect box = c.label->geometry().intersected(QRect(0, 0, 423, 138));
        const ShadeSample s = SampleLabel(image, box, c.shadowIsDarker);
        EXPECT_GT(s.textPixels, 40);
        EXPECT_GT(s.lowerRight, 30.0);
        // Neighbouring strokes shade some upper-left pixels too, but clearly less.
        EXPECT_GT(s.lowerRight, s.upperLeft + 15.0) << "upper left " << s.upperLeft;
    }
}

TEST_F(SplashWindow, ShadowFadesOutInsideTheLabelBox) {
    // The right column and the bottom row of each box show the bare gradient: the
    // box leaves room for the whole shadow, so none of it is cut off.
    const QImage image = Render();
    for (const ShadowLabel* label : {splash.sLabelFX1, splash.sLabelFX2}) {
        const QRect box = label->geometry();
        for (int y = box.top(); y <= std::min(box.bottom(), 137); ++y) {
            EXPECT_EQ(image.pixel(box.right(), y), SplashGradientRow(y).rgb()) << "row " << y;
        }
        if (box.bottom() < 138) {
            for (int x = box.left(); x <= box.right(); ++x) {
                EXPECT_EQ(image.pixel(x, box.bottom()), SplashGradientRow(box.bottom()).rgb()) << "column " << x;
            }
        }
    }
}

}  // namespace
}  // namespace duskvane
