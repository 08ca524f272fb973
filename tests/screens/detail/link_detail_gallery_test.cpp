// The detail screen in the gallery: a web link, an image, a document and a note, light and dark,
// English and German. Runs only when QN_GALLERY_DIR names a folder.

#include "services/repositories/link_repository_impl.h"

#include "support/screen_harness.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QQuickTextDocument>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextBlock>
#include <QTextList>

namespace qn {
namespace {

using test::kHarnessUser;

// Saves pictures of the detail screen for a person to look at; the assertions cover that the page
// appears and the file is written, not how it looks. A test starts the harness, stores its entries
// through the link repository, then sets theme and language, opens the entry's route, lets the
// page come to rest and grabs the window. The two long-body tests also press the show-more button
// and find in the text document where the second part begins, so that grabBodyAt() can scroll
// there.
class GalleryLinkDetail : public test::ScreenHarness {
protected:
    void SetUp() override {
        // Read before the harness is set up, so a run without the variable is skipped without
        // starting the app.
        folder = qEnvironmentVariable("QN_GALLERY_DIR");
        if (folder.isEmpty()) {
            GTEST_SKIP() << "QN_GALLERY_DIR is not set";
        }
        ScreenHarness::SetUp();
    }

    // Scrolls the detail page so that `y` of the body text `content` stands 400 pixels down the
    // window, and saves the picture as `name` in the gallery folder.
    void grabBodyAt(QQuickItem* content, qreal y, const QString& name) {
        QQuickItem* page = item(QStringLiteral("detail-data"));
        // The page scrolls its content item, so a position mapped into that item is in the same
        // coordinates as contentY.
        auto* scrolled = page->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(scrolled, nullptr);
        // A line of the body that lies at 3000 in the scrolled content gives contentY 2600, which
        // leaves it 400 below the page's top edge, with the end of the part before it in view
        // above.
        page->setProperty("contentY", content->mapToItem(scrolled, QPointF(0, y)).y() - 400);
        // The condition cannot come true, so this is a pause of 500 ms while events go on being
        // handled. The result is of no interest.
        test::waitUntil([] { return false; }, 500);
        // Layout work still queued is done before the grab; without this the picture could show
        // items at their old places.
        QQuickTest::qWaitForPolish(window());
        QDir().mkpath(folder);
        // A failed ASSERT leaves this helper only, so the callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(window()->grabWindow().save(QDir(folder).filePath(name)));
    }

    // An entry in the user's own workspace, whose id is the user's. The times are fixed, so the
    // dates in the pictures do not change from run to run. It has no address, file or text until
    // the caller adds them.
    LinkEntity base(const QString& id, const QString& title) const {
        LinkEntity link;
        link.id = id;
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.title = title;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime(QDate(2026, 3, 4), QTime(9, 30), Qt::UTC);
        link.updatedAt = QDateTime(QDate(2026, 3, 5), QTime(18, 5), Qt::UTC);
        return link;
    }

    // Needs start() first, since it saves through the running services. The ids are also the last
    // part of the routes that the test opens, so the two lists of ids have to agree.
    void seed() {
        auto tag = [](const char* name, int count) {
            TagEntity t;
            t.id = QString::fromLatin1(name);
            t.name = QString::fromLatin1(name);
            t.linkCount = count;
            return t;
        };
        LinkEntity web = base(QStringLiteral("web"), QStringLiteral("How to keep sourdough starter alive through the winter months"));
        web.url = QStringLiteral("https://www.seriouseats.example/sourdough-starter-guide");
        web.contentSummary = QStringLiteral("Feed the starter **weekly**, keep it cool, and warm it up a day before baking.");
        // One body with headings, emphasis, a numbered list, code in the line and in a block, a
        // quote and a link, so a single picture shows how all of them are styled.
        web.description = QStringLiteral(
            "# Keeping it alive\n\nA starter is a *living culture*. Keep it in the fridge and feed it once a week.\n\n"
            "## Feeding\n\n1. Discard half\n2. Add flour and water\n3. Wait `4 h`\n\n> Warm starters rise faster.\n\n"
            "```\nfeed(starter, flour: 50, water: 50);\n```\n\n"
            "### Sources\n\nSee [the flour guide](https://flour.example/guide) for more.");
        web.contentAccess = QStringLiteral("paywall");
        web.contentLanguage = QStringLiteral("de");
        web.tags = {tag("cooking", 12), tag("bread", 4), tag("fermentation-basics", 2)};
        ExtractedUrlEntity extracted;
        extracted.id = QStringLiteral("x1");
        extracted.url = QStringLiteral("https://www.flour.example/guide");
        web.extractedUrls = {extracted};
        save(web);

        // The file is written under the harness's temporary folder, while the entry below keeps
        // the relative path "media/beach.png".
        const QString picture = tempPath() + QStringLiteral("/media/beach.png");
        QDir().mkpath(tempPath() + QStringLiteral("/media"));
        QImage image(640, 400, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient sky(0, 0, 0, 400);
        sky.setColorAt(0, QColor(0x7d, 0xc4, 0xf0));
        sky.setColorAt(1, QColor(0xe0, 0xb8, 0x70));
        // A new QImage has undefined pixels, so the gradient has to cover the whole of it.
        painter.fillRect(image.rect(), sky);
        // Painting is finished before the image is read for saving.
        painter.end();
        image.save(picture);
        LinkEntity photo = base(QStringLiteral("image"), QStringLiteral("Beach at sunset"));
        photo.sourceType = QStringLiteral("image");
        photo.localMediaPath = QStringLiteral("media/beach.png");
        photo.isPrivate = true;
        photo.aiProcessingState = QStringLiteral("none");
        save(photo);

        QDir().mkpath(tempPath() + QStringLiteral("/documents"));
        QFile pdf(tempPath() + QStringLiteral("/documents/Q3-report-final.pdf"));
        if (pdf.open(QIODevice::WriteOnly)) {
            // Filler bytes, not a real PDF: the file is there to exist and to have a size, 184320
            // bytes, or 180 KB.
            pdf.write(QByteArray(180 * 1024, 'x'));
            pdf.close();
        }
        LinkEntity doc = base(QStringLiteral("document"), QStringLiteral("Quarterly report"));
        doc.sourceType = QStringLiteral("document_pdf");
        doc.localMediaPath = QStringLiteral("documents/Q3-report-final.pdf");
        doc.contentSummary = QStringLiteral("Revenue grew 12 % over the quarter; costs stayed flat.");
        save(doc);

        LinkEntity note = base(QStringLiteral("note"), QStringLiteral("A quick note to self"));
        // No address and no file, so this entry is shown by its text alone.
        note.description = QStringLiteral("Call the bakery about the **Saturday** order.");
        save(note);

        LinkEntity failed = base(QStringLiteral("failed"), QStringLiteral("Old blog post that moved"));
        failed.url = QStringLiteral("https://blog.example.net/2019/old-post");
        failed.aiProcessingState = QStringLiteral("failed");
        // The part up to the colon is a marker that the placeholder text leaves out; the user
        // reads what follows it.
        failed.aiProcessingError = QStringLiteral("noretry:The page answered 404");
        // The tag that LinkDetailView::hasInvalidLinkTag() looks for.
        failed.tags = {tag("invalid-link", 1)};
        save(failed);
    }

    // Waits for the save to end, so the entry is in place before a test opens its route.
    void save(const LinkEntity& link) { test::awaitTask(services().linkRepository()->saveLink(link)); }

    // Where the pictures go. It need not exist beforehand, as it is created just before a picture
    // is saved.
    QString folder;
};

TEST_F(GalleryLinkDetail, RendersEachKindLightAndDarkInEnglishAndGerman) {
    setWindowSize(QSize(820, 1000));
    start();
    seed();
    // Five entries, two themes and two languages make 20 pictures.
    for (const char* id : {"web", "image", "document", "note", "failed"}) {
        for (bool dark : {false, true}) {
            for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
                // Theme and language are set before the route is opened, and settle() ends the
                // change of theme, so that no picture catches colours halfway.
                theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
                theme().settle();
                localization().setRequestedLocale(locale);
                open(QStringLiteral("/link/") + QString::fromLatin1(id));
                ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
                test::waitUntil([] { return false; }, 500);
                QQuickTest::qWaitForPolish(window());
                QDir().mkpath(folder);
                // For example "detail-web-dark-de.png". The name holds all three loop values, so
                // no picture overwrites another.
                const QString file = QDir(folder).filePath(
                    QStringLiteral("detail-%1-%2-%3.png").arg(QString::fromLatin1(id), dark ? "dark" : "light", locale));
                ASSERT_TRUE(window()->grabWindow().save(file));
            }
        }
    }
}

// A long table where its first part ends and the next begins (the next one under the header row
// again), and the button that asks for the part after that.
TEST_F(GalleryLinkDetail, RendersALongTableWhereItsPartsMeet) {
    setWindowSize(QSize(820, 1000));
    start();
    LinkEntity table = base(QStringLiteral("table"), QStringLiteral("Opening hours of every branch"));
    QString body = QStringLiteral("Every branch and its hours, as the city lists them.\n\n"
                                  "| branch | opens | closes | note |\n|---|---|---|---|\n");
    // Enough rows for the body to be shown in parts; the check for the show-more button below
    // fails if it ever fits in one.
    for (int row = 0; row < 1200; ++row) {
        // "%2" stands twice, so opening and closing share their minutes: row 75 gives 08:15 and
        // 18:15. Rows 0, 7, 14 and so on carry bold text in the last cell.
        body += QStringLiteral("| Branch %1 | 08:%2 | 18:%2 | %3 |\n")
                    .arg(row)
                    .arg(row % 60, 2, 10, QLatin1Char('0'))
                    .arg(row % 7 == 0 ? QStringLiteral("closed on **Sundays**") : QStringLiteral("–"));
    }
    table.description = body;
    save(table);
    for (bool dark : {false, true}) {
        for (const QString& locale : {QStringLiteral("en"), QStringLiteral("de")}) {
            theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
            theme().settle();
            localization().setRequestedLocale(locale);
            open(QStringLiteral("/link/table"));
            ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
            ASSERT_NE(shown(QStringLiteral("detailContentShowMore")), nullptr);
            // Raises the button's signal directly, since the button stands at the end of a long
            // page and need not be in view for this.
            QMetaObject::invokeMethod(item(QStringLiteral("detailContentShowMore")), "clicked");
            QQuickItem* content = nullptr;
            QTextFrame* second = nullptr;
            // The next part is added some time after the click, so the item and its document are
            // looked up afresh at each try, and either may still be null.
            ASSERT_TRUE(test::waitUntil([&] {
                content = item(QStringLiteral("detailContent"));
                auto* quick = content ? content->property("textDocument").value<QQuickTextDocument*>() : nullptr;
                const QList<QTextFrame*> frames = quick ? quick->textDocument()->rootFrame()->childFrames() : QList<QTextFrame*>();
                // A table is a frame of its own under the root frame, and the parts are separate
                // tables, so the frame at index 1 is the second part.
                second = frames.size() >= 2 ? frames[1] : nullptr;
                return second != nullptr;
            }));
            QQuickTest::qWaitForPolish(window());
            // The top of that frame in the document's coordinates, used as a position within the
            // body item.
            const qreal meet = second->document()->documentLayout()->frameBoundingRect(second).top();
            ASSERT_NO_FATAL_FAILURE(grabBodyAt(
                content, meet, QStringLiteral("detail-table-parts-%1-%2.png").arg(dark ? "dark" : "light", locale)));
            // And the end of the second part, with the button for the next.
            QQuickItem* page = item(QStringLiteral("detail-data"));
            // The furthest the page scrolls: content 5000 high in a page 900 high gives 4100, with
            // the last line at the bottom edge.
            page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
            test::waitUntil([] { return false; }, 500);
            QQuickTest::qWaitForPolish(window());
            ASSERT_TRUE(window()->grabWindow().save(QDir(folder).filePath(
                QStringLiteral("detail-table-more-%1-%2.png").arg(dark ? "dark" : "light", locale))));
        }
    }
}

// A long numbered list where its parts meet: the items after the first part's last go on with their
// numbers, where the list's own numbers stand, wrapped lines under the text.
TEST_F(GalleryLinkDetail, RendersALongListWhereItsPartsMeet) {
    setWindowSize(QSize(820, 1000));
    start();
    LinkEntity list = base(QStringLiteral("list"), QStringLiteral("Every step of the move"));
    QString body = QStringLiteral("All the steps, in order.\n\n");
    // Long enough to be split, as the check for the show-more button confirms.
    for (int step = 1; step <= 1400; ++step) {
        // Both "%1" take the step number, so step 10 becomes "10. Step 10: pack the boxes of room
        // 2".
        body += QStringLiteral("%1. Step %1: pack the boxes of room %2").arg(step).arg(step % 9 + 1);
        // Every fifth item is too long for one line, which shows where its wrapped lines begin.
        body += step % 5 == 0 ? QStringLiteral(", label them by the room they go to and stack them by the door, "
                                               "the heavy ones at the bottom\n")
                              : QStringLiteral("\n");
        if (step % 7 == 0) {
            // Nested: under the item's text.
            body += QString(QString::number(step).size() + 2, QLatin1Char(' ')) +
                    QStringLiteral("- check the **list** of room %1\n").arg(step % 9 + 1);
        }
    }
    list.description = body;
    save(list);
    // Light and dark only: the language is left as start() set it, and the file names leave it
    // out.
    for (bool dark : {false, true}) {
        theme().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
        theme().settle();
        open(QStringLiteral("/link/list"));
        ASSERT_NE(shown(QStringLiteral("detail-data")), nullptr);
        ASSERT_NE(shown(QStringLiteral("detailContentShowMore")), nullptr);
        QMetaObject::invokeMethod(item(QStringLiteral("detailContentShowMore")), "clicked");
        QQuickItem* content = nullptr;
        // An invalid block until the search below finds the place.
        QTextBlock continued;
        ASSERT_TRUE(test::waitUntil([&] {
            content = item(QStringLiteral("detailContent"));
            auto* quick = content ? content->property("textDocument").value<QQuickTextDocument*>() : nullptr;
            if (!quick) {
                return false;
            }
            // The first item numbered as text: the second part's first.
            for (QTextBlock block = quick->textDocument()->begin(); block.isValid(); block = block.next()) {
                // Items of the first part belong to a text list. Those that continue it are plain
                // blocks with an indent, and the indent tells them from ordinary paragraphs, which
                // have none.
                if (!block.textList() && block.blockFormat().indent() > 0) {
                    continued = block;
                    return true;
                }
            }
            return false;
        }));
        QQuickTest::qWaitForPolish(window());
        // The block's top in document coordinates, as with the table's frame above.
        const qreal meet = continued.document()->documentLayout()->blockBoundingRect(continued).top();
        ASSERT_NO_FATAL_FAILURE(
            grabBodyAt(content, meet, QStringLiteral("detail-list-parts-%1.png").arg(dark ? "dark" : "light")));
    }
}

} // namespace
} // namespace qn
