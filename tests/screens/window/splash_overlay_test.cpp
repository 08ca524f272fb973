// The start-up splash: it completes exactly once, by its animation's end or by its fallback timer,
// never after it is gone, and lets clicks through to the screen underneath.

#include "screens/components/component_fixture.h"

#include <QDir>
#include <QSignalSpy>

namespace qn {
namespace {

using test::ComponentFixture;

// Loads a splash at a fixed size and finds its inner parts by objectName. The tests emit the
// parts' signals themselves instead of waiting for real time to pass.
class SplashOverlayTest : public ComponentFixture {
protected:
    QQuickItem* splash() {
        return load(QStringLiteral("SplashOverlay { width: 420; height: 600; active: true }"), {}, 420);
    }
    // Searches for plain QObjects because an animation and a timer are not visual items.
    static QObject* part(QQuickItem* overlay, const char* name) {
        return overlay->findChild<QObject*>(QString::fromLatin1(name));
    }
};

TEST_F(SplashOverlayTest, CompletesOnceWhenBothTheAnimationAndTheTimerEnd) {
    QQuickItem* overlay = splash();
    ASSERT_NE(overlay, nullptr);
    QSignalSpy completed(overlay, SIGNAL(completed()));
    QObject* clock = part(overlay, "splashClock");
    QObject* fallback = part(overlay, "splashFallback");
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(fallback, nullptr);
    EXPECT_TRUE(clock->property("running").toBool());
    // The fallback is set a full second later than the animation's length (2400 against 1400 ms),
    // so in a normal start the animation's end comes first.
    EXPECT_EQ(clock->property("duration").toInt(), 1400);
    EXPECT_TRUE(fallback->property("running").toBool());
    EXPECT_EQ(fallback->property("interval").toInt(), 2400);

    // Invoking a signal by name emits it. The second emission arrives although the timer has been
    // cancelled by then, so the count of 1 shows that the splash itself ignores a second ending.
    QMetaObject::invokeMethod(clock, "finished");
    QMetaObject::invokeMethod(fallback, "triggered");
    EXPECT_EQ(completed.count(), 1);
    EXPECT_FALSE(fallback->property("running").toBool()) << "the fallback timer is cancelled on completion";
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(SplashOverlayTest, WithAnAnimationThatNeverEndsTheFallbackTimerCompletes) {
    QQuickItem* overlay = splash();
    QSignalSpy completed(overlay, SIGNAL(completed()));
    QObject* clock = part(overlay, "splashClock");
    // Stopping an animation by hand does not emit finished, so the splash is left with the
    // fallback as its only way to complete; the count of 0 confirms it.
    QMetaObject::invokeMethod(clock, "stop");
    EXPECT_EQ(completed.count(), 0);
    QMetaObject::invokeMethod(part(overlay, "splashFallback"), "triggered");
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(SplashOverlayTest, RemovedBeforeEitherEventItNeverCompletes) {
    QQuickItem* overlay = splash();
    QSignalSpy completed(overlay, SIGNAL(completed()));
    // A QPointer becomes null when its object is destroyed, which is how the test can ask about
    // the timer after the overlay has gone.
    QPointer<QObject> fallback = part(overlay, "splashFallback");
    // Drops the loaded splash, so overlay must not be used from here on. The spy is an object of
    // its own and its count can still be read.
    loaded.clear();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fallback.isNull()) << "the timer goes with the overlay";
    EXPECT_EQ(completed.count(), 0);
}

// The content is centred in the room below a 40 px top margin with 24 px free at either side; a
// window too low for it still keeps the top margin.
struct SplashRoomCase {
    int width;
    int height;
};
class SplashRoomTest : public SplashOverlayTest, public ::testing::WithParamInterface<SplashRoomCase> {};
TEST_P(SplashRoomTest, TheContentKeepsItsMargins) {
    const SplashRoomCase& c = GetParam();
    // Only the window's size differs between the cases; the content's own size is measured
    // afterwards, so the checks hold for whatever size the text takes.
    QQuickItem* overlay = load(QStringLiteral("SplashOverlay { width: %1; height: %2; active: true }").arg(c.width).arg(c.height),
                               {}, c.width);
    ASSERT_NE(overlay, nullptr);
    QQuickItem* content = child(overlay, QStringLiteral("splashContent"));
    ASSERT_NE(content, nullptr);
    // Measured in the overlay's coordinates, so that the margins can be compared with the case's
    // width and height directly.
    const QRectF box = content->mapRectToItem(overlay, QRectF(0, 0, content->width(), content->height()));
    EXPECT_GE(box.top(), 40.0);
    EXPECT_GE(box.left(), 24.0);
    EXPECT_LE(box.right(), c.width - 24.0);
    EXPECT_DOUBLE_EQ(box.left(), c.width - box.right()) << "centred across";
    // At height 600 the room is 560. Content 300 high would then stand from 170 to 470, with 130
    // free above it (170 - 40) and 130 below (600 - 470). Content higher than the room takes the
    // other branch: it starts at exactly 40 and may run past the bottom.
    if (c.height - 40 >= box.height()) {
        EXPECT_NEAR(box.top() - 40, c.height - box.bottom(), 0.5) << "centred in the room below the margin";
    } else {
        EXPECT_DOUBLE_EQ(box.top(), 40.0);
    }
}
// The 200 high window leaves a room of only 160 below the margin, the tightest of the three.
INSTANTIATE_TEST_SUITE_P(Windows, SplashRoomTest,
                         ::testing::Values(SplashRoomCase{420, 600}, SplashRoomCase{1280, 900}, SplashRoomCase{420, 200}));

TEST_F(SplashOverlayTest, ShowsTheNameAndLetsClicksThrough) {
    // The MouseArea is declared before the splash and so lies beneath it, and its counter rises
    // only for clicks that the splash does not keep.
    QQuickItem* root = load(QStringLiteral(R"(Item {
    height: 600
    MouseArea { objectName: "underneath"; anchors.fill: parent; property int clicks: 0; onClicked: clicks++ }
    SplashOverlay { objectName: "overlay"; anchors.fill: parent; active: true }
})"),
                            {}, 420);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(text(root, QStringLiteral("splashTitle")), QStringLiteral("Quorvelin"));
    QQuickItem* title = child(root, QStringLiteral("splashTitle"));
    // One click lands on the title and one near the corner, away from the centred content, so both
    // the text and the empty area have to let clicks through: hence the count of 2.
    QTest::mouseClick(window(), Qt::LeftButton, {}, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(child(root, QStringLiteral("underneath"))->property("clicks").toInt(), 2);
}

} // namespace
} // namespace qn

namespace qn {
namespace {

// The splash at its fully shown moment, for looking at (QN_GALLERY_DIR).
class GallerySplashTest : public test::ComponentFixture {};

// Makes a picture and compares nothing; without the variable, or with an empty one, it is skipped
// and not failed.
TEST_F(GallerySplashTest, TheSplashFullyShown) {
    const QString folder = qEnvironmentVariable("QN_GALLERY_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "QN_GALLERY_DIR is not set";
    }
    QQuickItem* overlay = load(QStringLiteral("SplashOverlay { width: 480; height: 640; active: true }"), {}, 480);
    ASSERT_NE(overlay, nullptr);
    // The clock is stopped before t is set by hand, so that the picture shows the same moment
    // however long the loading took.
    QMetaObject::invokeMethod(overlay->findChild<QObject*>(QStringLiteral("splashClock")), "stop");
    overlay->setProperty("t", 0.7);
    // Lets pending layout work finish before the window is grabbed.
    QQuickTest::qWaitForPolish(window());
    QDir().mkpath(folder);
    // Cuts the picture to the splash's own 480 by 640, whatever the size of the window around it.
    window()->grabWindow().copy(0, 0, 480, 640).save(QDir(folder).filePath(QStringLiteral("splash.png")));
}

} // namespace
} // namespace qn
