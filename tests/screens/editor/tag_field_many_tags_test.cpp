// An entry carrying thousands of tags in the editor: the save stores them with a few database jobs
// whatever their number (each name was looked up with a search of its own, a minute for 10,000),
// and the suggestions reach the view as a model of which only the rows in sight are built (the
// whole list of matches was handed over at each letter).

#include "screens/editor/editor_tag_suggestions_model.h"
#include "state/editor/link_editor_controller.h"
#include "database/app_database.h"
#include "database/daos/tags_dao.h"
#include "services/repositories/link_repository_impl.h"

#include "support/screen_harness.h"

#include <QAbstractItemModel>

#include <functional>

namespace qn {
namespace {

using test::isShown;
using test::kHarnessUser;
using test::waitUntil;

class TagFieldManyTagsTest : public test::ScreenHarness {
protected:
    LinkEditorController* editor() {
        QQuickItem* view = item(QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<LinkEditorController*>() : nullptr;
    }
    // An entry of the user's own workspace carrying the named tags (ids "tag-<n>"), and further
    // tags of the workspace that it does not carry.
    void saveEntryWithTags(const QString& id, const QStringList& names, const QStringList& others = {}) {
        LinkEntity link;
        link.id = id;
        link.userId = kHarnessUser;
        link.workspaceId = kHarnessUser;
        link.url = QStringLiteral("https://example.com/") + id;
        link.title = QStringLiteral("Many tags");
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("none");
        link.createdAt = clock().now().toUTC().addSecs(-60);
        link.updatedAt = link.createdAt;
        test::awaitTask(services().linkRepository()->saveLink(link));
        auto write = [id, names, others](db::DbConnection& c) {
            QStringList ids;
            const QStringList all = names + others;
            for (qsizetype i = 0; i < all.size(); ++i) {
                TagsCompanion tag;
                tag.id = QStringLiteral("tag-%1").arg(i);
                tag.userId = kHarnessUser;
                tag.workspaceId = std::optional<QString>(kHarnessUser);
                tag.name = all.at(i);
                TagsDao::insertTag(c, tag);
                if (i < names.size()) {
                    ids << tag.id.value();
                }
            }
            TagsDao::setTagsForLink(c, id, ids);
        };
        test::awaitTask(services().database()->transaction(std::move(write)));
    }
    static QStringList numberedNames(int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            names << QStringLiteral("tag-name-%1").arg(i, 5, 10, QLatin1Char('0'));
        }
        return names;
    }
    void openEditorOf(const QString& id, int tags) {
        reach(QStringLiteral("/link/") + id + QStringLiteral("/edit"));
        ASSERT_TRUE(editorSettled()) << "the editor did not settle";
        ASSERT_TRUE(waitUntil([&] { return editor() && editor()->selectedTags().size() == tags; }, 60000));
        ASSERT_TRUE(test::waitForFrames(window()));
    }
    // The entry's tag names as stored, in no set order.
    QStringList storedTagNames(const QString& id) {
        const std::optional<LinkEntity> stored =
            test::awaitTask(services().linkRepository()->getLinkById(id, kHarnessUser));
        QStringList names;
        for (const TagEntity& tag : stored ? stored->tags : QList<TagEntity>()) {
            names << tag.name;
        }
        names.sort();
        return names;
    }
    int builtRows(const QString& prefix) {
        int built = 0;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                built += child->objectName().startsWith(prefix) ? 1 : 0;
                walk(child);
            }
        };
        walk(window()->contentItem());
        return built;
    }
    // Saves a changed title and waits until it is stored; the database jobs submitted meanwhile.
    quint64 saveNewTitle(const QString& id) {
        const quint64 before = services().database()->submittedJobs();
        editor()->editTitle(QStringLiteral("A new title"));
        test::clickItem(shown(QStringLiteral("editorSave")));
        const bool closed = waitUntil([&] { return !router().current().location.endsWith(u"/edit"); }, 60000);
        EXPECT_TRUE(closed) << "the save did not end";
        // Whatever the save set off has been handed to the worker by the time this round trip is back.
        test::awaitTask(services().database()->customSelectValue(QStringLiteral("SELECT 1")));
        const quint64 jobs = services().database()->submittedJobs() - before;
        const std::optional<LinkEntity> entry =
            test::awaitTask(services().linkRepository()->getLinkById(id, kHarnessUser));
        EXPECT_TRUE(entry && entry->title == QStringLiteral("A new title"));
        return jobs;
    }
};

// The jobs of the save do not grow with the tags: 400 names took over 400 searches, one a name.
TEST_F(TagFieldManyTagsTest, TheSaveStoresEveryTagWithAFewJobsWhateverTheirNumber) {
    constexpr int kTags = 400;
    start();
    const QStringList names = numberedNames(kTags);
    saveEntryWithTags(QStringLiteral("many"), names);
    openEditorOf(QStringLiteral("many"), kTags);
    const quint64 jobs = saveNewTitle(QStringLiteral("many"));
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(storedTagNames(QStringLiteral("many")), expected);
    // Besides the tags, the save reads and writes the entry, its lock, its hand-over and whatever
    // the lists on screen read again after it: a few dozen at most.
    EXPECT_LT(jobs, 60u) << "jobs for a save of " << kTags << " tags";
}

// A tag whose name has a capital beyond ASCII ("Über") is found as it is: the search matched only
// ASCII letters without regard to case, so the save made the same tag again, hit the name's unique
// key and failed.
TEST_F(TagFieldManyTagsTest, ATagNamedWithACapitalBeyondAsciiIsKeptBySave) {
    start();
    const QStringList names{QStringLiteral("Über"), QStringLiteral("Çà et là"), QStringLiteral("plain")};
    saveEntryWithTags(QStringLiteral("accents"), names);
    openEditorOf(QStringLiteral("accents"), static_cast<int>(names.size()));
    saveNewTitle(QStringLiteral("accents"));
    QStringList expected = names;
    expected.sort();
    EXPECT_EQ(storedTagNames(QStringLiteral("accents")), expected);
    const QVariant tagRows = test::awaitTask(
        services().database()->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM tags")));
    EXPECT_EQ(tagRows.toInt(), 3) << "the save made a tag again";
}

// With 600 chosen tags, two letters match them all: the view gets a model of every match (all in
// reach of the arrows) and builds the rows in sight only; the tags not chosen yet follow them.
TEST_F(TagFieldManyTagsTest, TheSuggestionsOfThousandsOfChosenTagsBuildTheRowsInSightOnly) {
    constexpr int kTags = 600;
    start();
    saveEntryWithTags(QStringLiteral("many"), numberedNames(kTags), {QStringLiteral("tag-unchosen")});
    openEditorOf(QStringLiteral("many"), kTags);
    QQuickItem* input = shown(QStringLiteral("tagInput"));
    ASSERT_NE(input, nullptr);
    test::scrollIntoView(input);
    input->forceActiveFocus();
    test::typeText(window(), QStringLiteral("ta"));
    QQuickItem* box = shown(QStringLiteral("tagSuggestions"));
    ASSERT_NE(box, nullptr) << "no suggestions for \"ta\"";
    QQuickItem* list = box->childItems().value(0);
    ASSERT_NE(list, nullptr);
    auto* rows = list->property("model").value<QAbstractItemModel*>();
    ASSERT_NE(rows, nullptr) << "the suggestions were handed over as a list of every match";
    EXPECT_EQ(rows->rowCount(), kTags + 1);
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_LT(builtRows(QStringLiteral("tagSuggestion")), 40) << "suggestion rows built of " << kTags + 1;

    // The last row, the one tag not chosen yet, is in reach of the arrows, and Enter takes it.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    for (int step = 0; step < kTags + 1; ++step) {
        QTest::keyClick(window(), Qt::Key_Down);
    }
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor()->selectedTags().size() == kTags + 1; }));
    EXPECT_EQ(editor()->selectedTags().last().toMap().value(QStringLiteral("name")).toString(),
              QStringLiteral("tag-unchosen"));
    EXPECT_LT(builtRows(QStringLiteral("tagSuggestion")), 40);
}

// The editor opens without reading the workspace's catalogue of tags, which it shows only once
// the user types: it read every tag of the workspace (a hundred thousand for some) as it opened.
// Two typed letters read it, and the suggestions come from it.
TEST_F(TagFieldManyTagsTest, TheEditorOpensWithoutReadingTheWorkspacesTags) {
    constexpr int kOthers = 2'000;
    start();
    QStringList others;
    for (int i = 0; i < kOthers; ++i) {
        others << QStringLiteral("other tag %1").arg(i);
    }
    saveEntryWithTags(QStringLiteral("few"), {QStringLiteral("one"), QStringLiteral("two")}, others);
    reach(QStringLiteral("/link/few"));
    ASSERT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("detailTags"))); }));
    auto rowsRead = [this] {
        return test::awaitTask(services().database()->run([](db::DbConnection& c) { return c.rowsRead(); }));
    };
    const quint64 before = rowsRead();
    router().push(QStringLiteral("/link/few/edit"));
    ASSERT_TRUE(editorSettled()) << "the editor did not settle";
    ASSERT_TRUE(waitUntil([&] { return editor() && editor()->selectedTags().size() == 2; }));
    ASSERT_TRUE(test::waitForFrames(window()));
    EXPECT_LT(rowsRead() - before, quint64(kOthers)) << "rows read as the editor opened";

    QQuickItem* input = shown(QStringLiteral("tagInput"));
    ASSERT_NE(input, nullptr);
    test::scrollIntoView(input);
    input->forceActiveFocus();
    test::typeText(window(), QStringLiteral("other tag 19"));
    ASSERT_NE(shown(QStringLiteral("tagSuggestions")), nullptr) << "no suggestions";
    EXPECT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("tagSuggestion0"))); }));
}

// A catalogue too large to match on the UI thread is matched in the pool, letter by letter as the
// user types: what shows at the end is what the last text matches, in the editor's order, however
// the earlier letters' matches came back.
TEST_F(TagFieldManyTagsTest, ALargeCatalogueShowsTheMatchesOfTheLastTextInOrder) {
    constexpr int kOthers = static_cast<int>(EditorTagSuggestionsModel::kMatchedInThePool) + 100;
    start();
    QStringList others;
    for (int i = 0; i < kOthers; ++i) {
        others << QStringLiteral("other tag %1").arg(i);
    }
    saveEntryWithTags(QStringLiteral("few"), {QStringLiteral("one"), QStringLiteral("other tag 19, chosen")}, others);
    openEditorOf(QStringLiteral("few"), 2);
    QQuickItem* input = shown(QStringLiteral("tagInput"));
    ASSERT_NE(input, nullptr);
    test::scrollIntoView(input);
    input->forceActiveFocus();
    test::typeText(window(), QStringLiteral("other tag 19"));
    QAbstractItemModel* rows = nullptr;
    // The chosen one, "other tag 19", "…190" to "…199" and "…1900" to "…1999".
    constexpr int kMatches = 1 + 1 + 10 + 100;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* box = shown(QStringLiteral("tagSuggestions"));
        QQuickItem* list = box ? box->childItems().value(0) : nullptr;
        rows = list ? list->property("model").value<QAbstractItemModel*>() : nullptr;
        return rows && rows->rowCount() == kMatches;
    })) << "the suggestions never matched the whole text";
    const auto nameAt = [&](int row) { return rows->index(row, 0).data(Qt::DisplayRole).toString(); };
    EXPECT_EQ(nameAt(0), QStringLiteral("other tag 19, chosen")) << "the chosen tag comes first";
    EXPECT_EQ(nameAt(1), QStringLiteral("other tag 19"));
    EXPECT_EQ(nameAt(2), QStringLiteral("other tag 190"));
    EXPECT_EQ(nameAt(kMatches - 1), QStringLiteral("other tag 1999"));
    EXPECT_TRUE(waitUntil([&] { return isShown(item(QStringLiteral("tagSuggestion0"))); }));
    screenshot(QStringLiteral("tag-suggestions-large-catalogue"));
    setLook(true, QStringLiteral("de"));
    screenshot(QStringLiteral("tag-suggestions-large-catalogue-dark-de"));
    setLook(false, QStringLiteral("en"));
}

} // namespace
} // namespace qn
