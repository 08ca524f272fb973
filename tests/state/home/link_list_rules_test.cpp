/*
 * Pins down the rules that decide which links a list shows and how views hear about a change. The
 * tests call the filter, switch and session objects directly and read back their state, counting
 * signals with QSignalSpy where it matters whether a change is announced. The rows model is driven
 * through a small subclass that delivers two lists in turn and logs the resulting model signals as
 * text, so a whole update can be compared as one string. The last test looks at the map a single
 * link is turned into.
 */
#include "state/filter/link_filter_notifier.h"
#include "state/home/link_rows_model.h"
#include "state/common/session_scope.h"

#include "support/memory_preferences_store.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace qn {
namespace {

const QString kUser = QStringLiteral("user-a");

// ---- filter operations -------------------------------------------------------------------------

TEST(LinkFilterNotifierTest, FavouritesOnDropsTheOtherFiltersAndCategoryOrTagsTurnThemOff) {
    LinkFilterNotifier notifier;
    notifier.setCategory(QStringLiteral("cat-1"));
    notifier.setContentType(ContentType::video);
    notifier.setTagFilter({QStringLiteral("t1")});
    // Category, content type and the one tag count as one each.
    EXPECT_EQ(notifier.activeFilterCount(), 3);

    notifier.toggleFavorites();
    EXPECT_TRUE(notifier.favoritesOnly());
    EXPECT_EQ(notifier.activeFilterCount(), 1);
    EXPECT_FALSE(notifier.filter().categoryId);
    EXPECT_FALSE(notifier.filter().contentType);
    EXPECT_TRUE(notifier.tagIds().isEmpty());

    // A content type narrows the favourites.
    notifier.setContentType(ContentType::image);
    EXPECT_TRUE(notifier.favoritesOnly());
    EXPECT_EQ(notifier.contentTypeText(), QStringLiteral("image"));

    // Choosing a category ends favourites but keeps the content type, which may be combined with
    // either.
    notifier.setCategory(QStringLiteral("cat-2"));
    EXPECT_FALSE(notifier.favoritesOnly());
    EXPECT_EQ(notifier.filter().contentType, ContentType::image);

    // Switching favourites on again drops cat-2 and the image type, so the count of 2 below comes
    // from the tags alone: each tag id counts, not the tag filter as a whole.
    notifier.toggleFavorites();
    notifier.setTagFilter({QStringLiteral("t2"), QStringLiteral("t3")});
    EXPECT_FALSE(notifier.favoritesOnly());
    EXPECT_EQ(notifier.activeFilterCount(), 2);

    // Favourites off touches nothing else.
    notifier.setCategory(QStringLiteral("cat-3"));
    // The category had left favourites off, so the first call turns them on and the second off
    // again.
    notifier.toggleFavorites();
    notifier.toggleFavorites();
    EXPECT_FALSE(notifier.favoritesOnly());

    notifier.clearFilters();
    EXPECT_FALSE(notifier.hasActiveFilters());
    // Comparing the full text covers every field it prints at once: unset values read null and no
    // tags read [].
    EXPECT_EQ(notifier.filter().toString(),
              QStringLiteral("LinkFilter(categoryId: null, favoritesOnly: false, contentType: null, tagIds: [])"));
}

TEST(LinkFilterNotifierTest, AnOperationThatChangesNothingIsNotAnnounced) {
    LinkFilterNotifier notifier;
    QSignalSpy spy(&notifier, &LinkFilterNotifier::filterChanged);
    notifier.clearFilters();
    // An empty id on a filter without a category leaves it as it was, so no signal may follow.
    notifier.setCategoryId(QString());
    EXPECT_EQ(spy.count(), 0);
    notifier.setContentTypeName(QStringLiteral("text"));
    EXPECT_EQ(spy.count(), 1);
}

TEST(LinkListSwitchTest, SwitchesKeepTheirValuesAcrossRunsAndSurviveABrokenStore) {
    auto store = std::make_shared<test::MemoryPreferencesStore>();
    {
        // These objects end with the block, so the pair created after it can only learn the values
        // from the store. Both kinds share that store, and the differing results, true and false,
        // show that one does not overwrite the other.
        PrivateLinksFilterNotifier privateOnly(store);
        FileLinksFilterNotifier filesOnly(store);
        EXPECT_FALSE(privateOnly.enabled());
        privateOnly.toggle();
        // On and then off: the later value has to win when the switch is read back.
        filesOnly.setEnabled(true);
        filesOnly.setEnabled(false);
    }
    PrivateLinksFilterNotifier privateOnly(store);
    FileLinksFilterNotifier filesOnly(store);
    EXPECT_TRUE(privateOnly.enabled());
    EXPECT_FALSE(filesOnly.enabled());

    // With the store failing, a switch still changes for the current run, and a newly created one
    // starts as off.
    store->broken = true;
    privateOnly.setEnabled(false);
    EXPECT_FALSE(privateOnly.enabled());
    FileLinksFilterNotifier unreadable(store);
    EXPECT_FALSE(unreadable.enabled());
}

// ---- the session's scope -----------------------------------------------------------------------

WorkspaceEntity linkListRulesTestWorkspace(const QString& id, const char* kind) {
    WorkspaceEntity w;
    w.id = id;
    w.kind = QString::fromLatin1(kind);
    return w;
}

TEST(SessionScopeTest, AnnouncesAnotherUserAndAnotherScopeOnlyWhenTheyChange) {
    SessionScope session;
    QSignalSpy users(&session, &SessionScope::userIdChanged);
    QSignalSpy scopes(&session, &SessionScope::listScopeChanged);
    EXPECT_EQ(session.userId(), kGuestUserId);
    EXPECT_TRUE(session.isGuest());

    session.setCurrentUser(UserEntity{kUser, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(users.count(), 1);
    EXPECT_EQ(scopes.count(), 1);
    // With no workspace set yet, the user's own id serves as the scope.
    EXPECT_EQ(session.scopeWorkspaceId(), kUser);

    // A refreshed session of the same user changes neither.
    session.setCurrentUser(UserEntity{kUser, QStringLiteral("a@example.org"), std::nullopt, std::nullopt});
    EXPECT_EQ(users.count(), 1);
    EXPECT_EQ(scopes.count(), 1);

    // Setting the personal workspace and then making it active adds one scope change between them,
    // not two.
    session.setPersonalWorkspace(linkListRulesTestWorkspace("p", "personal"));
    session.setActiveWorkspace(linkListRulesTestWorkspace("p", "personal"));
    EXPECT_EQ(scopes.count(), 2);
    session.setActiveWorkspace(linkListRulesTestWorkspace("t", "team"));
    EXPECT_EQ(scopes.count(), 3);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(session.linkListWorkspaceScope(), (LinkListScope{QStringLiteral("t"), false}));
}

// ---- the rows model's changes ------------------------------------------------------------------

// Shows lists of ids and records what the views were told.
class RowsProbe : public LinkRowsModel {
public:
    // Each signal becomes a short mark with inclusive row numbers: + for inserted, x for removed,
    // ~ for changed data, so "x1-2" means rows 1 and 2 went together.
    RowsProbe() {
        connect(this, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { events << QStringLiteral("+%1-%2").arg(first).arg(last); });
        connect(this, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) { events << QStringLiteral("x%1-%2").arg(first).arg(last); });
        connect(this, &QAbstractItemModel::modelReset, this, [this] { events << QStringLiteral("reset"); });
        connect(this, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex& b) {
            events << QStringLiteral("~%1-%2").arg(a.row()).arg(b.row());
        });
    }

    // Takes ids separated by spaces; an empty string gives an empty list. For "a b" the source is
    // hidden-a, a, hidden-b, b and the rows are 1 and 3, so a model that mixed up row numbers and
    // source positions would fail.
    void show(const QString& ids) {
        QList<LinkEntity> source;
        std::vector<int> rows;
        for (const QString& id : ids.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            LinkEntity link;
            link.id = id;
            // The rows are a selection of the delivered list: every other entry is not shown.
            source.append(LinkEntity{.id = QStringLiteral("hidden-") + id});
            // Read between the two appends, the size is the index the visible link is about to
            // get.
            rows.push_back(static_cast<int>(source.size()));
            source.append(link);
        }
        showRows(std::move(source), std::move(rows));
    }

    // Grows with every delivery, so tests clear it after the first list to see the second one's
    // changes alone.
    QStringList events;
};

struct DiffCase {
    const char* name;
    const char* before;
    const char* after;
    const char* events;
};

class RowsDiffCases : public ::testing::TestWithParam<DiffCase> {};

// The ids are compared as well as the events, since a correct log could still hide wrong rows. An
// empty list also counts as a value once it has been shown.
TEST_P(RowsDiffCases, ReachTheViewsAsFewChangesOrOneReset) {
    const DiffCase& c = GetParam();
    RowsProbe probe;
    probe.show(QString::fromLatin1(c.before));
    probe.events.clear();
    probe.show(QString::fromLatin1(c.after));
    EXPECT_EQ(probe.events.join(QLatin1Char(' ')), QString::fromLatin1(c.events));
    EXPECT_EQ(probe.ids().join(QLatin1Char(' ')), QString::fromLatin1(c.after));
    EXPECT_TRUE(probe.hasValue());
}

// Removals run from the back so earlier row numbers stay valid, then insertions run forward. In
// InsertAndRemove, a b c d e loses d at 3 and b at 1, leaving a c e; x goes in at 1 and f at 4,
// giving a x c e f. A final ~ covers all rows, as kept ids may carry new content.
INSTANTIATE_TEST_SUITE_P(
    Lists, RowsDiffCases,
    ::testing::Values(DiffCase{"Unchanged", "a b c", "a b c", "~0-2"},
                      DiffCase{"NewFirst", "a b c", "n a b c", "+0-0 ~0-3"},
                      DiffCase{"RemovedMiddle", "a b c d", "a d", "x1-2 ~0-1"},
                      DiffCase{"InsertAndRemove", "a b c d e", "a x c e f", "x3-3 x1-1 +1-1 +4-4 ~0-4"},
                      DiffCase{"Reordered", "a b c", "c b a", "reset"},
                      DiffCase{"FromEmpty", "", "a b", "reset"},
                      DiffCase{"ToEmpty", "a b", "", "reset"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkRowsModelTest, ManyScatteredChangesBecomeOneReset) {
    RowsProbe probe;
    QStringList before;
    QStringList after;
    for (int i = 0; i < 400; ++i) {
        before << QStringLiteral("k%1").arg(i);
        // Dropping every third id removes 134 single rows with kept ones between them, so no two
        // removals can be merged into a run.
        if (i % 3 != 0) {
            after << QStringLiteral("k%1").arg(i);
        }
    }
    probe.show(before.join(QLatin1Char(' ')));
    probe.events.clear();
    probe.show(after.join(QLatin1Char(' ')));
    EXPECT_EQ(probe.events, QStringList{QStringLiteral("reset")});
    EXPECT_EQ(probe.count(), after.size());
}


// A row hands a card the first of an entry's tags, and the invalid-link mark wherever it stands
// among thousands, with the count of them all: the card shows a few lines of tags at most.
TEST(LinkRowsModelTest, ARowCarriesTheFirstTagsTheInvalidLinkMarkAndTheCount) {
    LinkEntity link;
    link.id = QStringLiteral("many");
    for (int i = 0; i < 10000; ++i) {
        TagEntity tag;
        tag.id = QStringLiteral("t-%1").arg(i);
        // The mark sits at position 9000, far beyond the tags a row carries, so it is found only
        // if the search goes past them.
        tag.name = i == 9000 ? QStringLiteral("invalid-link") : QStringLiteral("tag-%1").arg(i);
        link.tags.append(tag);
    }
    const QVariantMap row = linkToVariantMap(link);
    EXPECT_EQ(row.value(QStringLiteral("tagCount")).toInt(), 10000);
    const QVariantList tags = row.value(QStringLiteral("tags")).toList();
    // The upper limit includes the mark, which comes last, after the leading tags.
    ASSERT_LE(tags.size(), 201);
    EXPECT_EQ(tags.first().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("tag-0"));
    EXPECT_EQ(tags.last().toMap().value(QStringLiteral("name")).toString(), QStringLiteral("invalid-link"));

    // A short list without the mark passes through whole, with nothing added.
    link.tags.resize(3);
    const QVariantMap few = linkToVariantMap(link);
    EXPECT_EQ(few.value(QStringLiteral("tagCount")).toInt(), 3);
    EXPECT_EQ(few.value(QStringLiteral("tags")).toList().size(), 3);
}

} // namespace
} // namespace qn
