// The home list in its detailed layout over entries of every kind: a picture entry shows its
// picture on the card, from the same file the detail shows; turning the layout detailed gives each
// card its header without a script error; walking the cards of a long list with the keys leaves
// the log clean.

#include "database/app_database.h"
#include "database/daos/links_dao.h"
#include "state/home/link_list_model.h"
#include "state/settings/preference_notifiers.h"

#include "support/picture_files.h"
#include "support/screen_harness.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class DetailedCardsTest : public test::ScreenHarness {
protected:
    // A file under the run's documents folder, by its stored (relative) path.
    QString putFile(const QString& relative, const QByteArray& bytes) {
        return test::putFileUnder(tempPath(), relative, bytes);
    }
    static QByteArray png() { return test::smallPng(); }
    // Entries of the signed-in user, the last one the newest (first in the list).
    void write(const QList<LinksCompanion>& links) {
        auto work = [links](db::DbConnection& c) {
            for (const LinksCompanion& link : links) {
                LinksDao::insertLink(c, link);
            }
        };
        test::awaitTask(services().database()->transaction(std::move(work)));
    }
    static LinksCompanion entry(int i) {
        LinksCompanion link;
        link.id = QStringLiteral("d-%1").arg(i, 5, 10, QLatin1Char('0'));
        link.userId = kHarnessUser;
        link.title = QStringLiteral("Entry %1").arg(i);
        link.createdAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
        link.updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000 + i, Qt::UTC);
        return link;
    }
    bool listShows(int count) {
        return waitUntil([&] {
            return state().linkList() && state().linkList()->hasValue() && state().linkList()->count() == count;
        });
    }
};

// The picture of a picture entry shows on its card, read from the file the detail shows: the
// stored path is relative to the run's documents folder (the card looked in the platform's
// documents folder and showed its placeholder).
TEST_F(DetailedCardsTest, APictureEntryShowsOnItsCardFromTheFileTheDetailShows) {
    start();
    LinksCompanion picture = entry(1);
    picture.sourceType = QStringLiteral("image");
    picture.localMediaPath = std::optional<QString>(QStringLiteral("media/shot.png"));
    const QString file = putFile(QStringLiteral("media/shot.png"), png());
    write({picture});
    state().viewMode()->setMode(ViewMode::detailed);
    open(QStringLiteral("/"));
    ASSERT_TRUE(listShows(1));
    QQuickItem* card = shown(QStringLiteral("linkCard_d-00001"));
    ASSERT_NE(card, nullptr);
    QQuickItem* image = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        image = within(card, QStringLiteral("linkCardThumbnailImage"));
        return image && image->property("status").toInt() == 1 /* Image.Ready */;
    })) << "the card shows no picture";
    EXPECT_TRUE(isShown(image));
    EXPECT_FALSE(isShown(within(card, QStringLiteral("linkCardImageUnavailable"))));
    EXPECT_EQ(image->property("source").toUrl(), QUrl::fromLocalFile(file));
    screenshot(QStringLiteral("home-detailed-picture"));

    test::clickItem(card);
    ASSERT_TRUE(waitUntil([&] { return router().current().location == u"/link/d-00001"; }));
    QQuickItem* detailImage = shown(QStringLiteral("linkImageThumbnailImage"));
    ASSERT_NE(detailImage, nullptr);
    EXPECT_EQ(detailImage->property("source").toUrl(), QUrl::fromLocalFile(file));
}

// Turning the layout detailed gives each card its header: the document banner, the picture or
// none. A card whose header changes loads the new one without a script error (the banner was
// given to a picture header that was still loading, and "Value is null" was logged).
TEST_F(DetailedCardsTest, TurningTheLayoutDetailedGivesEachCardItsHeader) {
    start();
    LinksCompanion web = entry(0);
    web.url = std::optional<QString>(QStringLiteral("https://site.example/a"));
    LinksCompanion pdf = entry(1);
    pdf.sourceType = QStringLiteral("document_pdf");
    LinksCompanion picture = entry(2);
    picture.sourceType = QStringLiteral("image");
    picture.localMediaPath = std::optional<QString>(QStringLiteral("media/shot.png"));
    LinksCompanion note = entry(3);
    putFile(QStringLiteral("media/shot.png"), png());
    write({web, pdf, picture, note});
    open(QStringLiteral("/"));
    ASSERT_TRUE(listShows(4));
    ASSERT_NE(shown(QStringLiteral("homeView_list-1")), nullptr);

    state().viewMode()->setMode(ViewMode::detailed);
    ASSERT_NE(shown(QStringLiteral("homeView_list-2")), nullptr);
    const auto header = [&](const char* id, const char* name) {
        QQuickItem* card = shown(QStringLiteral("linkCard_") + QLatin1String(id));
        return card ? within(card, QString::fromLatin1(name)) : nullptr;
    };
    EXPECT_NE(header("d-00001", "linkCardDocumentBanner"), nullptr);
    EXPECT_NE(header("d-00002", "linkCardThumbnail"), nullptr);
    for (const char* id : {"d-00000", "d-00003"}) {
        EXPECT_EQ(header(id, "linkCardDocumentBanner"), nullptr) << id;
        EXPECT_EQ(header(id, "linkCardThumbnail"), nullptr) << id;
    }
}

// The detailed cards of a long list from the keyboard: Down, Page Down, Page Up, End and Home move
// the focused card, and the card that loses the focus leaves the Tab chain without Qt Quick's
// refusal ("Cannot set activeFocusOnTab to false") in the log.
TEST_F(DetailedCardsTest, TheKeysWalkTheDetailedCardsOfALongList) {
    constexpr int kEntries = 5000;
    start();
    QList<LinksCompanion> links;
    for (int i = 0; i < kEntries; ++i) {
        LinksCompanion link = entry(i);
        if (i % 3 == 0) {
            link.sourceType = QStringLiteral("document_pdf");
        } else {
            link.url = std::optional<QString>(QStringLiteral("https://site%1.example/%2").arg(i % 7).arg(i));
        }
        links << link;
    }
    write(links);
    state().viewMode()->setMode(ViewMode::detailed);
    open(QStringLiteral("/"));
    ASSERT_TRUE(listShows(kEntries));
    QQuickItem* list = shown(QStringLiteral("linkList"));
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 60 && !list->hasActiveFocus(); ++i) {
        press(Qt::Key_Tab);
    }
    ASSERT_TRUE(list->hasActiveFocus());
    const auto current = [&] { return list->property("currentIndex").toInt(); };
    for (int row = 1; row <= 4; ++row) {
        press(Qt::Key_Down);
        ASSERT_EQ(current(), row);
    }
    press(Qt::Key_PageDown);
    EXPECT_GT(current(), 4);
    press(Qt::Key_PageUp);
    press(Qt::Key_End);
    EXPECT_TRUE(waitUntil([&] {
        QQuickTest::qWaitForPolish(window());
        return current() == kEntries - 1;
    }, 20000)) << current();
    press(Qt::Key_Home);
    EXPECT_EQ(current(), 0);
    QQuickItem* focused = window()->activeFocusItem();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("linkCard_d-04999"));
    EXPECT_TRUE(focused->activeFocusOnTab());
}

} // namespace
} // namespace qn
