/*
 * Builds link cards from a row of data and a view mode, then checks what a user would see, hear or
 * trigger. Each test goes through load(), mostly by way of card(), and finds the parts it reads by
 * object name with child(), text() or shows(). The mode picks the layout: 0 is compact, 1 normal
 * and 2 detailed, and several suites run the same checks once per mode. The press-and-hold time
 * belongs to the whole application, so the fixture changes it before each test and puts it back
 * afterwards.
 */
#include "component_fixture.h"

#include "screens/theme/app_theme.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStyleHints>

namespace qn {
namespace {

using test::ComponentFixture;

// The source holds no data: the row and the mode travel in the property map, so titles with quotes
// or markup need no escaping as QML.
constexpr const char* kCard = "LinkCard {}";

class LinkCardTest : public ComponentFixture {
protected:
    void SetUp() override {
        ComponentFixture::SetUp();
        // A long press after 50 ms, so the tests wait for it only briefly.
        m_holdInterval = QGuiApplication::styleHints()->mousePressAndHoldInterval();
        // The old value has to be read before this call. In the other order 50 would be saved as
        // the original, and TearDown would leave it set for every later test in the process.
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(50);
    }
    void TearDown() override {
        // GoogleTest runs TearDown after a failed ASSERT in the test body too, so a failing test
        // does not pass the short interval on.
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(m_holdInterval);
        ComponentFixture::TearDown();
    }
    int m_holdInterval = 0;

    // Passes no width, so the card gets the default of load(); a test that needs a narrow card
    // calls load() itself. Callers check the result for null before they look up parts in it.
    QQuickItem* card(const QVariantMap& row, int viewMode, const QString& category = {}, const QString& initials = {}) {
        return load(QString::fromLatin1(kCard), {{QStringLiteral("link"), row},
                                                 {QStringLiteral("viewMode"), viewMode},
                                                 {QStringLiteral("categoryName"), category},
                                                 {QStringLiteral("saverInitials"), initials}});
    }
    // Expects a card that has been built and has a title item, since the item found is read at
    // once.
    QColor titleColour(QQuickItem* c) const { return child(c, QStringLiteral("linkCardTitle"))->property("color").value<QColor>(); }
};

TEST_F(LinkCardTest, CompactMetaLineJoinsDomainCategoryAndFirstTag) {
    QQuickItem* c = card(link({{"tags", tags({{"a", 1}, {"b", 2}})}}), 0, QStringLiteral("News"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c, "linkCardMeta"), QStringLiteral("example.com · News · a"));
    EXPECT_EQ(text(c, "linkCardAgeCompact"), QStringLiteral("5m"));
    EXPECT_EQ(text(c, "linkCardTitle"), QStringLiteral("A saved page"));
}

TEST_F(LinkCardTest, CompactCardWithoutAnythingShowsOnlyTheDatePushedRight) {
    // A null address, no category and no tags leave the line nothing to join. The date is counted
    // back from cardsNow(), so 40 days gives "1mo" whenever the test runs.
    QQuickItem* c = card(link({{"url", QVariant()}, {"createdAt", test::cardsNow().addDays(-40)}}), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c, "linkCardMeta"), QString());
    QQuickItem* age = child(c, QStringLiteral("linkCardAgeCompact"));
    EXPECT_EQ(age->property("text").toString(), QStringLiteral("1mo"));
    const QQuickItem* row = age->parentItem();
    // Both sides are in the parent's coordinates, so the right edge of the date must meet the
    // right edge of its row. Half a pixel is allowed for fractional text widths.
    EXPECT_NEAR(age->x() + age->width(), row->width(), 0.5);
}

// The parameter is the view mode.
class InvalidLinkTitleTest : public LinkCardTest, public ::testing::WithParamInterface<int> {};

TEST_P(InvalidLinkTitleTest, TitleIsInTheErrorColourInEveryLayout) {
    // The marking tag comes second and has capitals and outer blanks, so the match has to look
    // past the first tag, ignore case and trim. The hyphen counts: "invalid link" with a space
    // leaves the title in its normal colour.
    QQuickItem* marked = card(link({{"tags", tags({{"news", 0}, {"  Invalid-Link ", 0}})}}), GetParam());
    // Both cards are read after this second load, so the first one must stay alive when another is
    // loaded.
    QQuickItem* plain = card(link({{"tags", tags({{"invalid link", 0}})}}), GetParam());
    ASSERT_NE(marked, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(titleColour(marked), root->theme().colors().error);
    EXPECT_EQ(titleColour(plain), root->theme().colors().onSurface);
}

INSTANTIATE_TEST_SUITE_P(Layouts, InvalidLinkTitleTest, ::testing::Values(0, 1, 2));

TEST_F(LinkCardTest, NormalCardShowsTheFullAddressInTheMonospacedFace) {
    QQuickItem* c = card(link({}), 1);
    ASSERT_NE(c, nullptr);
    QQuickItem* address = child(c, QStringLiteral("linkCardAddress"));
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->property("text").toString(), QStringLiteral("https://www.example.com/articles/one"));
    EXPECT_EQ(address->property("font").value<QFont>().family(), QStringLiteral("JetBrains Mono"));
    EXPECT_EQ(address->property("color").value<QColor>(), root->theme().colors().primary);
    EXPECT_EQ(child(c, QStringLiteral("linkCardTitle"))->property("font").value<QFont>().weight(), QFont::DemiBold);
}

TEST_F(LinkCardTest, AFileCaptureShowsItsFileNameInsteadOfTheAddress) {
    // The path uses backslashes, which must count as separators on every platform the test runs
    // on, so that only "report.pdf" remains. The address is null because a captured file has none.
    QQuickItem* c = card(link({{"sourceType", "document_pdf"},
                               {"localMediaPath", "C:\\Users\\me\\Docs\\report.pdf"},
                               {"url", QVariant()}}),
                         1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c, "linkCardAddress"), QStringLiteral("report.pdf"));
}

// One processing state as stored in the row, and whether the normal card marks it with a dot.
struct ProcessingCase {
    const char* state;
    bool dotShown;
};

class CardProcessingBadgeTest : public LinkCardTest, public ::testing::WithParamInterface<ProcessingCase> {};

TEST_P(CardProcessingBadgeTest, OnlyPendingProcessingAndFailedShowABadge) {
    QQuickItem* c = card(link({{"aiProcessingState", GetParam().state}}), 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(shows(c, QStringLiteral("processingDot")), GetParam().dotShown);
    // The normal layout has room for the dot alone; the label with words belongs to the detailed
    // one.
    EXPECT_FALSE(shows(c, QStringLiteral("processingLabel")));
}

// The value "pending_reprocess" starts like "pending" but shows no dot, so states must be compared
// whole and not by their beginning.
INSTANTIATE_TEST_SUITE_P(States, CardProcessingBadgeTest,
                         ::testing::Values(ProcessingCase{"pending", true}, ProcessingCase{"processing", true},
                                           ProcessingCase{"failed", true}, ProcessingCase{"pending_reprocess", false},
                                           ProcessingCase{"completed", false}, ProcessingCase{"none", false}));

TEST_F(LinkCardTest, DetailedCardShowsTheProcessingBadgeAsALabel) {
    QQuickItem* c = card(link({{"aiProcessingState", "processing"}}), 2);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(shows(c, QStringLiteral("processingLabel")));
    EXPECT_EQ(text(c, "processingLabelText"), QStringLiteral("Processing…"));
}

TEST_F(LinkCardTest, PrivateWebLinkAndPrivatePictureAreAnnouncedDifferently) {
    // For a web link the key icon alone tells that it is private, and the card is announced by its
    // title. For a picture the note is also added to the card's own name, after the title and a
    // full stop.
    QQuickItem* web = card(link({{"isPrivate", true}}), 1);
    QQuickItem* image = card(link({{"isPrivate", true}, {"sourceType", "image"}, {"localMediaPath", "media/a.png"},
                                   {"title", "Holiday"}}),
                             1);
    ASSERT_NE(web, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(accessibleName(child(web, QStringLiteral("privateKeyIcon"))), QStringLiteral("Private link"));
    EXPECT_EQ(accessibleName(web), QStringLiteral("A saved page"));
    EXPECT_EQ(accessibleName(child(image, QStringLiteral("privateKeyIcon"))), QStringLiteral("Private · not sent to AI"));
    EXPECT_EQ(accessibleName(image), QStringLiteral("Holiday. Private · not sent to AI"));
}

// On a narrow card the marks keep their full width (the type badge last among them) and the
// title gives way.
TEST_F(LinkCardTest, TheStatusGroupGetsTheWidthItNeedsOnANarrowCard) {
    // Calls load() directly to set the width to 300. A failed state together with a document type
    // puts more than one mark in the group, which makes it wide.
    QQuickItem* c = load(QString::fromLatin1(kCard),
                         {{QStringLiteral("link"), link({{"aiProcessingState", "failed"},
                                                         {"sourceType", "document_markdown"}})},
                          {QStringLiteral("viewMode"), 2}},
                         300);
    ASSERT_NE(c, nullptr);
    QQuickItem* group = child(c, QStringLiteral("linkCardStatusGroup"));
    QQuickItem* title = child(c, QStringLiteral("linkCardTitle"));
    ASSERT_TRUE(group && title);
    QQuickItem* slot = group->parentItem();
    // Makes sure the case is a hard one: the group must want more than 0.6 of the shared width. If
    // title, slot and the 10 between them came to 280, it would have to be wider than 168. With a
    // small group the checks below would hold without the title giving way.
    ASSERT_GT(group->implicitWidth(), 0.6 * (title->width() + slot->width() + 10));
    // The slot around the group is what the layout sizes, so equal widths mean that no mark is
    // squeezed or cut.
    EXPECT_EQ(slot->width(), group->implicitWidth());
    EXPECT_FALSE(slot->clip());
    EXPECT_LE(title->width() + 10 + slot->width(), c->width());
}

TEST_F(LinkCardTest, SaverInitialsShowOnlyWhenGiven) {
    // The empty third argument stands for no category and is there only to reach the initials.
    QQuickItem* team = card(link({}), 1, {}, QStringLiteral("AL"));
    QQuickItem* own = card(link({}), 1);
    ASSERT_NE(team, nullptr);
    EXPECT_EQ(text(team, "avatarChipText"), QStringLiteral("AL"));
    EXPECT_FALSE(shows(own, QStringLiteral("avatarChip")));
}

struct SyncBlockedCase {
    const char* name;
    // A QVariant, because null and an empty string mean different things here: null is no block at
    // all, while an empty string is a block without a stated reason.
    QVariant reason;
    QString expected; // empty: hidden
};

class SyncBlockedLineTest : public LinkCardTest, public ::testing::WithParamInterface<SyncBlockedCase> {};

TEST_P(SyncBlockedLineTest, ReasonOrPolicyTextOrNothing) {
    QQuickItem* c = card(link({{"syncBlockedReason", GetParam().reason}}), 1);
    ASSERT_NE(c, nullptr);
    if (GetParam().expected.isEmpty()) {
        // Without a block the lookup must find no item at all, not just an empty line.
        EXPECT_EQ(child(c, QStringLiteral("linkCardSyncBlocked")), nullptr);
    } else {
        EXPECT_EQ(text(c, "linkCardSyncBlocked"), GetParam().expected);
        EXPECT_EQ(child(c, QStringLiteral("linkCardSyncBlocked"))->property("maximumLineCount").toInt(), 4);
    }
}

// The three cases give nothing, the general sentence and the given reason word for word. The last
// argument turns each name into part of the test name, so names must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Reasons, SyncBlockedLineTest,
    ::testing::Values(SyncBlockedCase{"none", QVariant(), QString()},
                      SyncBlockedCase{"empty", QVariant(QStringLiteral("")),
                                      QStringLiteral("This URL cannot be synced because the provider blocks upload and "
                                                     "synchronization for this domain or host.")},
                      SyncBlockedCase{"given", QVariant(QStringLiteral("Blocked by the team's policy")),
                                      QStringLiteral("Blocked by the team's policy")}),
    [](const auto& info) { return std::string(info.param.name); });

// Titles, addresses, tags and reasons come from the server, imports and web pages: a card shows
// each as the text it is, never as HTML (which would load the pictures it names), and an address
// as the one it opens.
QList<QQuickItem*> itemsReadingMarkup(QQuickItem* root) {
    // Walks the item tree depth first and collects the items that could interpret their text as
    // markup. The item passed in is not tested itself, only what lies below it.
    QList<QQuickItem*> found;
    for (QQuickItem* item : root->childItems()) {
        const QVariant format = item->property("textFormat");
        // Items without the property give an invalid variant and are skipped. Plain text is 0 in
        // Qt, so the automatic format, the default of a QML Text, is collected too, even when its
        // present text has no tags. Empty texts are passed over.
        if (format.isValid() && format.toInt() != 0 && !item->property("text").toString().isEmpty()) {
            found << item;
        }
        found << itemsReadingMarkup(item);
    }
    return found;
}

const QString kMarkupTitle = QStringLiteral("<img src=\"http://127.0.0.1:9/t.png\"> <b>Bold</b> title");

class CardHostileTextTest : public LinkCardTest, public ::testing::WithParamInterface<int> {};

TEST_P(CardHostileTextTest, DataShowsAsPlainTextAndTheAddressAsItOpens) {
    // The host contains a zero-width joiner, which cannot be seen on screen. The card must
    // therefore show the encoded "xn--" form, and in the query "<", the space and ">" become %3C,
    // %20 and %3E.
    const QString url = QStringLiteral(u"https://example\u200D.com/login?<img src=x>");
    QQuickItem* c = card(link({{"title", kMarkupTitle},
                               {"storedTitle", kMarkupTitle},
                               {"url", url},
                               {"syncBlockedReason", QStringLiteral("<img src=\"http://127.0.0.1:9/r.png\">")},
                               {"tags", tags({{"<img src=x>", 3}, {"<i>tag</i>", 1}})}}),
                         GetParam(), QStringLiteral("<u>Category</u>"));
    ASSERT_NE(c, nullptr);
    // ADD_FAILURE does not stop the test, so one run names every item that reads markup.
    for (QQuickItem* item : itemsReadingMarkup(c)) {
        ADD_FAILURE() << "reads markup: " << item->objectName().toStdString() << " "
                      << item->property("text").toString().toStdString();
    }
    EXPECT_EQ(text(c, "linkCardTitle"), kMarkupTitle);
    if (GetParam() != 0) {
        // A narrow card cuts the path to fit: what it shows is the address as it opens, up to the cut,
        // the host whole.
        const QString opens = QStringLiteral("https://xn--example-n06c.com/login?%3Cimg%20src=x%3E");
        const QString shown = text(c, "linkCardAddress");
        // U+2026 is the ellipsis of a shortened address. It is taken off before comparing, since
        // it is not part of the address.
        const QString kept = shown.endsWith(QChar(0x2026)) ? shown.chopped(1) : shown;
        EXPECT_TRUE(opens.startsWith(kept) && kept.startsWith(QLatin1String("https://xn--example-n06c.com/")))
            << shown.toStdString();
    } else {
        // The compact layout has the host in its joined line, followed by category and tag, so
        // only the start is compared.
        EXPECT_TRUE(text(c, "linkCardMeta").startsWith(QLatin1String("xn--example-n06c.com"))) << text(c, "linkCardMeta").toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CardHostileTextTest, ::testing::Values(0, 1, 2));

TEST_F(LinkCardTest, TagLabelsAreCutOnOneLineAndCountedWhenWrapped) {
    // The first name has 16 characters and the second exactly 10, which is the longest that stays
    // whole in the single-line row.
    const QVariantList named = tags({{"sixteen-letters!", 3}, {"exactly-10", 0}});
    QQuickItem* normal = card(link({{"tags", named}}), 1);
    QQuickItem* detailed = card(link({{"tags", named}}), 2);
    ASSERT_NE(normal, nullptr);
    ASSERT_NE(detailed, nullptr);
    QQuickItem* first = child(child(normal, QStringLiteral("linkCardTagRow")), QStringLiteral("highlightedTagBadge"));
    ASSERT_NE(first, nullptr);
    // Nine letters and the ellipsis make ten characters, and the count of 3 is left out. The
    // wrapped layout below keeps the full name and adds "(3)", but adds nothing for a count of 0.
    EXPECT_EQ(first->property("label").toString(), QStringLiteral("sixteen-l…"));
    EXPECT_EQ(accessibleName(first), QStringLiteral("Tag: sixteen-l…"));
    QQuickItem* flow = child(detailed, QStringLiteral("linkCardTagFlow"));
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(child(flow, QStringLiteral("highlightedTagBadge"))->property("label").toString(),
              QStringLiteral("sixteen-letters! (3)"));
    EXPECT_EQ(child(flow, QStringLiteral("normalTagBadge"))->property("label").toString(), QStringLiteral("exactly-10"));
}

TEST_F(LinkCardTest, SingleLineRowFitsByEstimatedWidthsAndCountsTheRest) {
    // Loads the row without a card to fix its width at 200. The equal names still count as three
    // tags: one fits beside the category, which leaves 3 - 1 = 2 for the overflow badge.
    QQuickItem* row = load(QStringLiteral("LinkCardTagRow {}"),
                           {{QStringLiteral("categoryName"), QStringLiteral("Tech!")},
                            {QStringLiteral("tags"), tags({{"tenletters", 0}, {"tenletters", 0}, {"tenletters", 0}})}},
                           200);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(shows(row, QStringLiteral("categoryBadge")));
    EXPECT_TRUE(shows(row, QStringLiteral("highlightedTagBadge")));
    EXPECT_EQ(child(row, QStringLiteral("normalTagBadge")), nullptr);
    QQuickItem* overflow = child(row, QStringLiteral("tagOverflowBadge"));
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(overflow->property("text").toString(), QStringLiteral("+2"));
    EXPECT_EQ(accessibleName(overflow), QStringLiteral("2 more tags"));
}

// At least one tag is shown however narrow the row is. Clipping then keeps the badge from painting
// outside the row.
TEST_F(LinkCardTest, ATagTooWideForTheRowStillShowsWithoutOverflow) {
    QQuickItem* row = load(QStringLiteral("LinkCardTagRow {}"),
                           {{QStringLiteral("tags"), tags({{"a-very-long-tag-name-here", 0}})}}, 50);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(shows(row, QStringLiteral("highlightedTagBadge")));
    EXPECT_EQ(child(row, QStringLiteral("tagOverflowBadge")), nullptr);
    EXPECT_TRUE(row->clip());
}

TEST_F(LinkCardTest, DetailedHeaderIsTheDocumentBannerEvenWithAPicturePath) {
    // The path names a picture, but the source type decides: a document gets its banner and no
    // thumbnail item.
    QQuickItem* c = card(link({{"sourceType", "document_pdf"}, {"localMediaPath", "media/scan.png"}}), 2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(text(c, "documentBannerLabel"), QStringLiteral("PDF"));
    EXPECT_EQ(child(c, QStringLiteral("linkCardThumbnail")), nullptr);
}

TEST_F(LinkCardTest, DetailedPictureWhoseFileIsMissingShowsThePlaceholder) {
    // Only builds a path; nothing is written there, so loading the picture has to fail.
    const QString missing = cacheDir.filePath(QStringLiteral("gone.png"));
    QQuickItem* c = card(link({{"sourceType", "image"}, {"localMediaPath", missing}, {"url", QVariant()}}), 2);
    ASSERT_NE(c, nullptr);
    // The failure is known some time after the card is built, so the test polls for the
    // placeholder instead of checking once.
    ASSERT_TRUE(test::waitUntil([&] { return shows(c, QStringLiteral("linkCardImageUnavailable")); }));
    EXPECT_EQ(accessibleName(child(c, QStringLiteral("linkCardImageUnavailable"))), QStringLiteral("Image unavailable"));
    EXPECT_DOUBLE_EQ(child(c, QStringLiteral("linkCardHeader"))->height(), 100);
}

TEST_F(LinkCardTest, DetailedPictureShowsItsThumbnailLabelledWithTheTitle) {
    const QString file = cacheDir.filePath(QStringLiteral("photo.png"));
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    // The file has to exist before the card is built, or the card would find nothing to show.
    ASSERT_TRUE(picture.save(file));
    QQuickItem* c = card(link({{"sourceType", "image"}, {"localMediaPath", file}, {"url", QVariant()}, {"title", "Beach"}}), 2);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return shows(c, QStringLiteral("linkCardThumbnailImage")); }));
    QQuickItem* image = child(c, QStringLiteral("linkCardThumbnailImage"));
    EXPECT_EQ(accessibleName(image), QStringLiteral("Thumbnail for Beach"));
    // The file is 400 wide, so 200 shows that the image is requested at a reduced size and not in
    // full.
    EXPECT_EQ(image->property("sourceSize").toSize().width(), 200);
}

TEST_F(LinkCardTest, TapRunsTheActionAndALongPressReportsWhereItWentDown) {
    QQuickItem* c = card(link({}), 1);
    ASSERT_NE(c, nullptr);
    // Has to be set before the press, because a card reports no long press without it, as the next
    // test shows.
    c->setProperty("longPressEnabled", true);
    // The card's type is declared in QML and has no C++ class here, so its signals are named by
    // signature strings that must match the declaration.
    QSignalSpy taps(c, SIGNAL(tapped()));
    QSignalSpy longPresses(c, SIGNAL(longPressed(QPointF)));
    test::clickItem(c);
    EXPECT_EQ(taps.count(), 1);

    // Mouse events take window positions, so the point inside the card is converted first.
    const QPoint at = c->mapToScene(QPointF(60, 20)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at);
    // Returns at the first signal, normally soon after the 50 ms hold time. The button is released
    // only afterwards, so the report must come while it is still down.
    ASSERT_TRUE(longPresses.wait(3000));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at);
    // The card reports a screen position, so the pressed point is converted from window to screen
    // before the two are compared.
    EXPECT_EQ(longPresses.first().first().toPointF().toPoint(), window()->mapToGlobal(at));
}

TEST_F(LinkCardTest, WithoutALongPressActionALongPressDoesNothing) {
    QQuickItem* c = card(link({}), 0);
    ASSERT_NE(c, nullptr);
    QSignalSpy longPresses(c, SIGNAL(longPressed(QPointF)));
    const QPoint at = c->mapToScene(QPointF(60, 20)).toPoint();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, at);
    // There is no signal to wait for, so the time is fixed: 200 ms is four times the hold time set
    // in SetUp.
    QTest::qWait(200);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(longPresses.count(), 0);
}

} // namespace
} // namespace qn
