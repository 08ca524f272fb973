// The icon fetch without a window: what an answer of the favicon service becomes, and the circle
// pictures the window's image provider reads.

#include "services/favicon/favicon_service.h"

#include "core/utils/favicon_disk_cache.h"
#include "support/await.h"
#include "support/fake_clock.h"
#include "support/fake_http_server.h"
#include "support/temp_dir.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace qn {
namespace {

// Encodes a picture of one colour in memory. The buffer writes straight into bytes, so no file is
// needed.
QByteArray faviconTestPng(const QColor& colour) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The icon flag is the expectation for both results of a load: whether an address is returned and
// whether a file is kept.
struct FaviconAnswerCase {
    const char* name;
    // The answer's status and body: "png", "oversized" (a picture padded past the cap) or "".
    int status;
    const char* body;
    bool icon;
};

class FaviconAnswerTest : public test::TempDirTest, public ::testing::WithParamInterface<FaviconAnswerCase> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Comes before the endpoint is set, because that is built from the address of the
        // listening server.
        ASSERT_TRUE(server.listen());
        service.setEndpoint(QUrl(server.url(QStringLiteral("/s2/favicons"))));
        service.setCacheFolder(tempPath() + QStringLiteral("/icons"));
        service.setClock(clock);
    }
    // Uses the project's own naming function, so the expected path follows any change in how cache
    // files are named.
    QString cached(const QString& domain, int size) const {
        return service.cacheFolder() + QLatin1Char('/') + faviconCacheFileName(domain, size);
    }

    test::FakeHttpServer server;
    // A fixed date keeps the service independent of the machine's clock.
    std::shared_ptr<test::FakeClock> clock =
        std::make_shared<test::FakeClock>(QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC));
    FaviconService service;
};

TEST_P(FaviconAnswerTest, OnlyAWholeIconWithinTheCapIsShownAndKept) {
    const FaviconAnswerCase& c = GetParam();
    QByteArray body;
    if (qstrcmp(c.body, "png") == 0) {
        body = faviconTestPng(Qt::red);
    } else if (qstrcmp(c.body, "oversized") == 0) {
        // The picture at the front is intact and the padding alone is as long as the cap, so the
        // body is over it by the length of the picture. Size is then the one reason to refuse it.
        body = faviconTestPng(Qt::red) + QByteArray(FaviconService::kMaxIconBytes, '\0');
    }
    server.enqueue("GET", QStringLiteral("/s2/favicons"), test::FakeResponse::text(c.status, body, "image/png"));
    const std::optional<QUrl> icon = test::awaitTask(service.load(QStringLiteral("site.example"), 32));
    EXPECT_EQ(icon.has_value(), c.icon);
    // A refused answer must leave no file, or a later look at the cache would take it for an icon.
    EXPECT_EQ(QFile::exists(cached(QStringLiteral("site.example"), 32)), c.icon);
    if (icon) {
        EXPECT_EQ(*icon, QUrl::fromLocalFile(cached(QStringLiteral("site.example"), 32)));
        EXPECT_EQ(service.knownIcon(QStringLiteral("site.example"), 32),
                  std::optional<QString>(cached(QStringLiteral("site.example"), 32)));
    }
}

// The 404 case carries a valid picture, so it is refused for its status and not for its body.
INSTANTIATE_TEST_SUITE_P(
    Answers, FaviconAnswerTest,
    ::testing::Values(FaviconAnswerCase{"icon", 200, "png", true},
                      FaviconAnswerCase{"overTheCap", 200, "oversized", false},
                      FaviconAnswerCase{"emptyBody", 200, "", false},
                      FaviconAnswerCase{"notFound", 404, "png", false}),
    [](const auto& info) { return std::string(info.param.name); });

class CircleImageTest : public test::TempDirTest {};

TEST_F(CircleImageTest, AFileOrHeldBytesBecomeACircleWithTransparentCorners) {
    const QString file = tempPath() + QStringLiteral("/icon.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(faviconTestPng(Qt::blue));
    // Closing flushes the bytes to disk before the file is read again by its name.
    out.close();
    const QUrl fromFile = circleImageUrl(QUrl::fromLocalFile(file));
    const QUrl fromBytes = circleImageUrl(faviconBytesUrl(faviconTestPng(Qt::blue)));
    for (const QUrl& address : {fromFile, fromBytes}) {
        SCOPED_TRACE(address.toString().left(60).toStdString());
        ASSERT_EQ(address.scheme(), QStringLiteral("image"));
        // The path of the address begins with a slash; mid(1) drops it to leave the bare id that
        // the reader expects.
        const QImage circle = readCircleImage(address.path().mid(1), QSize(20, 20));
        ASSERT_EQ(circle.size(), QSize(20, 20));
        // In a 20 by 20 picture the corner pixel lies outside the circle and must be transparent,
        // while (10, 10) is at its centre and keeps the colour.
        EXPECT_EQ(qAlpha(circle.pixel(0, 0)), 0);
        EXPECT_EQ(circle.pixelColor(10, 10), QColor(Qt::blue));
    }
}

TEST_F(CircleImageTest, WhatCannotBeReadIsANullPictureAndNoFileNoAddress) {
    const QString file = tempPath() + QStringLiteral("/broken.png");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("not a picture");
    out.close();
    // The address is made without judging the content; that the file is no picture shows when it
    // is read, as a null image. A web address is turned down earlier, with an empty address.
    EXPECT_TRUE(readCircleImage(circleImageUrl(QUrl::fromLocalFile(file)).path().mid(1), QSize(20, 20)).isNull());
    EXPECT_TRUE(circleImageUrl(QUrl(QStringLiteral("https://example.org/a.png"))).isEmpty());
}

} // namespace
} // namespace qn
