// A local edit that lands after a sync phase read the local rows and decided over them, just before
// it writes: the write finds the row edited and settles it by the conflict rule, as it would an edit
// made before the pass, instead of writing the server's row over it.

#include "database/daos/tags_dao.h"
#include "sync_test_fixture.h"

namespace qn::test {
namespace {

enum class RacedPass { Differential, Full };
enum class RacedEntity { Tag, Link };
enum class LateEdit { RenameTwice, Delete };

struct LateEditCase {
    const char* name;
    RacedPass pass;
    RacedEntity entity;
    // Local edits made between the last sync and the pass.
    int editsBefore;
    // The server's version of the row after another device changed it.
    int serverVersion;
    // What this device does to the row while the phase decides.
    LateEdit late;
};

void PrintTo(const LateEditCase& c, std::ostream* os) { *os << c.name; }

const QString kRacedRowId = QStringLiteral("row-1");
const QString kLateRename = QStringLiteral("Renamed here during the pass");

// At the first write of `phase`, two seconds on, the raced link is renamed here to kLateRename
// (version + 1, updated_at now; when `unsynced`, no longer synced either): an edit that lands after
// the pass read the row. `reached` counts the writes of that phase the pass began.
void renameRacedLinkAt(SyncDevice& device, std::shared_ptr<FakeClock> clock, QString phase, bool unsynced, int& reached) {
    device.beforePhaseWrite = [&device, clock, phase, unsynced, &reached](QString at) -> QCoro::Task<> {
        if (at != phase || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        const std::optional<LinkEntry> stored = co_await device.db->linksDao().getLinkRowById(kRacedRowId);
        LinksCompanion edit;
        edit.title = kLateRename;
        edit.version = stored->version + 1;
        edit.updatedAt = clock->now();
        if (unsynced) {
            edit.syncedAt = std::optional<QDateTime>();
        }
        co_await device.db->update(edit, QStringLiteral("id = ?"), {kRacedRowId});
        device.titleLock->locked.insert(kRacedRowId); // the title was typed
    };
}

class LocalEditDuringPassTest : public SyncPassTest, public ::testing::WithParamInterface<LateEditCase> {
protected:
    bool isTag() const { return GetParam().entity == RacedEntity::Tag; }

    // A rename made here: version + 1, updated_at now and, for a link, no longer synced.
    QCoro::Task<> renameHere(QString name) {
        AppDatabase& db = *device->db;
        if (isTag()) {
            const std::optional<Tag> stored =
                co_await db.selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {kRacedRowId});
            TagsCompanion edit;
            edit.name = name;
            edit.version = stored->version + 1;
            edit.updatedAt = std::optional<QDateTime>(clock->now());
            co_await db.update(edit, QStringLiteral("id = ?"), {kRacedRowId});
            co_return;
        }
        const std::optional<LinkEntry> stored = co_await db.linksDao().getLinkRowById(kRacedRowId);
        LinksCompanion edit;
        edit.title = name;
        edit.version = stored->version + 1;
        edit.updatedAt = clock->now();
        edit.syncedAt = std::optional<QDateTime>();
        co_await db.update(edit, QStringLiteral("id = ?"), {kRacedRowId});
    }

    QCoro::Task<> deleteHere() {
        AppDatabase& db = *device->db;
        if (!isTag()) {
            co_await db.linksDao().softDeleteLink(kRacedRowId, kUser, clock->now());
            co_return;
        }
        const std::optional<Tag> stored =
            co_await db.selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {kRacedRowId});
        TagsCompanion edit;
        edit.isDeleted = true;
        edit.deletedAt = std::optional<QDateTime>(clock->now());
        edit.version = stored->version + 1;
        edit.updatedAt = std::optional<QDateTime>(clock->now());
        co_await db.update(edit, QStringLiteral("id = ?"), {kRacedRowId});
    }

    void putOnServer(const QString& name, int version) {
        if (isTag()) {
            backend->putTag(serverTag(kRacedRowId, kPersonal, name, version));
        } else {
            backend->putLink(serverLink(kRacedRowId, kPersonal, name, version));
        }
    }

    SyncResult runPass() {
        return GetParam().pass == RacedPass::Full ? drive(device->fullSync(kPersonal, true))
                                             : drive(device->diffSync(kPersonal));
    }

    struct Seen {
        QString name;
        bool deleted = false;
    };
    Seen local() {
        const QString table = isTag() ? QStringLiteral("tags") : QStringLiteral("links");
        const QString column = isTag() ? QStringLiteral("name") : QStringLiteral("title");
        return Seen{await(device->db->customSelectValue(
                              QStringLiteral("SELECT %1 FROM %2 WHERE id = ?").arg(column, table), {kRacedRowId}))
                        .toString(),
                    await(device->db->customSelectValue(
                              QStringLiteral("SELECT is_deleted FROM %1 WHERE id = ?").arg(table), {kRacedRowId}))
                            .toLongLong() != 0};
    }
    Seen server() {
        const std::optional<Json> record = isTag() ? backend->tag(kRacedRowId) : backend->link(kRacedRowId);
        const char* key = isTag() ? "name" : "title";
        return Seen{toQString(record->value(key, std::string())), record->value("is_deleted", false)};
    }
};

TEST_P(LocalEditDuringPassTest, TheEditIsSettledByTheConflictRuleNotOverwritten) {
    const LateEditCase& c = GetParam();
    // Both sides hold the row as the last sync left it.
    putOnServer(QStringLiteral("Original"), 1);
    const SyncResult first = drive(device->fullSync(kPersonal, true));
    ASSERT_TRUE(first.success);
    clock->advance(std::chrono::minutes(5));
    for (int i = 0; i < c.editsBefore; ++i) {
        await(renameHere(QStringLiteral("Renamed here before the pass")));
    }
    putOnServer(QStringLiteral("Renamed on the server"), c.serverVersion);
    clock->advance(std::chrono::seconds(30));

    const QString phase = isTag() ? QStringLiteral("tags") : QStringLiteral("links");
    int reached = 0;
    device->beforePhaseWrite = [&](QString at) -> QCoro::Task<> {
        if (at != phase || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        if (c.late == LateEdit::Delete) {
            co_await deleteHere();
        } else {
            co_await renameHere(kLateRename);
            co_await renameHere(kLateRename);
        }
    };

    const SyncResult result = runPass();

    ASSERT_EQ(reached, 1) << "the phase reached its write once";
    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    const Seen here = local();
    const Seen there = server();
    if (c.late == LateEdit::Delete) {
        EXPECT_TRUE(here.deleted) << "the delete made here stays";
        EXPECT_TRUE(there.deleted) << "and reaches the server";
    } else {
        EXPECT_EQ(here.name, kLateRename) << "the rename made here stays";
        EXPECT_EQ(there.name, kLateRename) << "and reaches the server";
        EXPECT_FALSE(here.deleted);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Phases, LocalEditDuringPassTest,
    ::testing::Values(
        // A row unchanged when read, edited past the server's version while the phase decides.
        LateEditCase{"DiffTagRenamed", RacedPass::Differential, RacedEntity::Tag, 0, 2, LateEdit::RenameTwice},
        LateEditCase{"DiffTagDeleted", RacedPass::Differential, RacedEntity::Tag, 0, 2, LateEdit::Delete},
        LateEditCase{"DiffLinkRenamed", RacedPass::Differential, RacedEntity::Link, 0, 2, LateEdit::RenameTwice},
        LateEditCase{"DiffLinkDeleted", RacedPass::Differential, RacedEntity::Link, 0, 2, LateEdit::Delete},
        LateEditCase{"FullLinkRenamed", RacedPass::Full, RacedEntity::Link, 0, 2, LateEdit::RenameTwice},
        LateEditCase{"FullLinkDeleted", RacedPass::Full, RacedEntity::Link, 0, 2, LateEdit::Delete},
        // A row whose earlier change lost to the server's, changed again past it meanwhile.
        LateEditCase{"DiffTagLostThenRenamed", RacedPass::Differential, RacedEntity::Tag, 1, 3, LateEdit::RenameTwice},
        LateEditCase{"DiffLinkLostThenRenamed", RacedPass::Differential, RacedEntity::Link, 1, 3, LateEdit::RenameTwice},
        LateEditCase{"FullLinkLostThenRenamed", RacedPass::Full, RacedEntity::Link, 1, 3, LateEdit::RenameTwice}),
    [](const auto& info) { return std::string(info.param.name); });

// A read toggle made here while a pass runs, after the pass noted which links hold unsent changes:
// the server's older read state must not be written over it, and the toggle reaches the server.
struct LateToggleCase {
    const char* name;
    RacedPass pass;
    // The phase at whose write the toggle lands.
    const char* phase;
    // Another device renamed the link meanwhile (a newer version): the pass writes the server's row.
    bool renamedThere = false;
};

void PrintTo(const LateToggleCase& c, std::ostream* os) { *os << c.name; }

class ReadToggleDuringPassTest : public SyncPassTest, public ::testing::WithParamInterface<LateToggleCase> {};

TEST_P(ReadToggleDuringPassTest, TheToggleIsKeptAndSent) {
    const LateToggleCase& c = GetParam();
    backend->putLink(serverLink(kRacedRowId, kPersonal, QStringLiteral("Read me")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    clock->advance(std::chrono::minutes(5));
    // Another device's older state of the link: unread.
    backend->setUserState(kUser, kRacedRowId, false);
    if (c.renamedThere) {
        backend->patchLink(kRacedRowId, Json{{"title", "Renamed there"}, {"version", 2}});
    }
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    device->beforePhaseWrite = [&](QString at) -> QCoro::Task<> {
        if (at != QLatin1String(c.phase) || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        // Marked read here, as the detail screen does.
        co_await device->db->linksDao().recordReadToggle(kRacedRowId, true, clock->now());
    };

    const SyncResult result = c.pass == RacedPass::Full ? drive(device->fullSync(kPersonal, true))
                                                        : drive(device->diffSync(kPersonal));

    ASSERT_EQ(reached, 1) << "the pass reached the phase's write once";
    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(row(*device, kRacedRowId)->isRead) << "the toggle made here stays";
    if (c.renamedThere) {
        EXPECT_EQ(row(*device, kRacedRowId)->title, QStringLiteral("Renamed there")) << "the server's newer row won";
    }
    const std::optional<Json> state = backend->userState(kUser, kRacedRowId);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["is_read"], true) << "and reaches the server";
}

INSTANTIATE_TEST_SUITE_P(Phases, ReadToggleDuringPassTest,
                         ::testing::Values(LateToggleCase{"DiffAtLinks", RacedPass::Differential, "links", false},
                                           LateToggleCase{"DiffAtReadState", RacedPass::Differential, "link_user_state", false},
                                           LateToggleCase{"FullAtLinks", RacedPass::Full, "links", false},
                                           LateToggleCase{"FullAtReadState", RacedPass::Full, "link_user_state", false},
                                           LateToggleCase{"DiffAtLinksRenamedThere", RacedPass::Differential, "links", true},
                                           LateToggleCase{"FullAtLinksRenamedThere", RacedPass::Full, "links", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A server row that moves a link here from another workspace takes the local row over only while
// that row holds nothing unsent: an edit made there while the pass decides keeps the row where it is.
void PrintTo(RacedPass pass, std::ostream* os) { *os << (pass == RacedPass::Full ? "Full" : "Differential"); }

class MovedRowEditedDuringPassTest : public SyncPassTest, public ::testing::WithParamInterface<RacedPass> {};

TEST_P(MovedRowEditedDuringPassTest, TheEditedRowStaysWhereItWas) {
    await(device->db->insert(localLink(kRacedRowId, kPersonal, QStringLiteral("Moving"))));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    ASSERT_TRUE(drive(device->fullSync(kTeam, false)).success);
    clock->advance(std::chrono::minutes(5));
    // Another device moved it into the team.
    Json moved = *backend->link(kRacedRowId);
    moved["workspace_id"] = toStdString(kTeam);
    moved["title"] = "Moved there";
    moved["version"] = 2;
    backend->putLink(moved);
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    renameRacedLinkAt(*device, clock, QStringLiteral("links"), true, reached);

    const SyncResult result =
        GetParam() == RacedPass::Full ? drive(device->fullSync(kTeam, false)) : drive(device->diffSync(kTeam));

    ASSERT_EQ(reached, 1);
    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    const std::optional<LinkEntry> r = row(*device, kRacedRowId);
    EXPECT_EQ(r->workspaceId, std::optional<QString>(kPersonal)) << "the edited row is not taken over";
    EXPECT_EQ(r->title, kLateRename);
}

INSTANTIATE_TEST_SUITE_P(Passes, MovedRowEditedDuringPassTest,
                         ::testing::Values(RacedPass::Differential, RacedPass::Full),
                         [](const auto& info) {
                             return std::string(info.param == RacedPass::Full ? "Full" : "Differential");
                         });

// A title typed (and locked as the user's, as the editor does) on a link awaiting its run, landing
// while the pass decides over the server's finished run of it: the typed title stands against the
// run's, here and on the server.
class TypedDuringPassTest : public SyncPassTest, public ::testing::WithParamInterface<RacedPass> {};

TEST_P(TypedDuringPassTest, TheTypedTitleStandsAgainstTheFinishedRun) {
    const QString typed = QStringLiteral("Typed while the pass decides");
    Json awaiting = serverLink(kRacedRowId, kPersonal, QStringLiteral("Saved"));
    awaiting["ai_processing_state"] = "pending";
    backend->putLink(awaiting);
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    ASSERT_EQ(row(*device, kRacedRowId)->aiProcessingState, QStringLiteral("pending"));
    clock->advance(std::chrono::minutes(5));
    backend->patchLink(kRacedRowId, Json{{"ai_processing_state", "completed"},
                                         {"description", "The run's description"},
                                         {"version", 2}});
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    device->beforePhaseWrite = [&](QString at) -> QCoro::Task<> {
        if (at != QLatin1String("links") || reached++ > 0) {
            co_return;
        }
        clock->advance(std::chrono::seconds(2));
        device->titleLock->locked.insert(kRacedRowId);
        co_await retitleHere(*device->db, kRacedRowId, typed);
    };
    const SyncResult result =
        GetParam() == RacedPass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    device->beforePhaseWrite = {};

    ASSERT_EQ(reached, 1);
    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(row(*device, kRacedRowId)->title, typed);
    clock->advance(std::chrono::seconds(30));
    ASSERT_TRUE(drive(device->diffSync(kPersonal)).success);
    EXPECT_EQ(row(*device, kRacedRowId)->title, typed);
    EXPECT_EQ(row(*device, kRacedRowId)->description, std::optional<QString>(QStringLiteral("The run's description")));
    EXPECT_EQ((*backend->link(kRacedRowId))["title"], toStdString(typed));
}

INSTANTIATE_TEST_SUITE_P(Passes, TypedDuringPassTest, ::testing::Values(RacedPass::Differential, RacedPass::Full),
                         [](const auto& info) {
                             return std::string(info.param == RacedPass::Full ? "Full" : "Differential");
                         });

// A local link the full pass folds into the server's link of the same content goes only if it did
// not change meanwhile: an edit made while the pass decided keeps the row for the next pass's merge.
TEST_F(SyncPassTest, ADuplicateEditedWhileTheFullPassFoldsItIsKept) {
    LinksCompanion local = localLink(kRacedRowId, kPersonal, QStringLiteral("Saved here"));
    local.contentHash = std::optional<QString>(QStringLiteral("same-content"));
    await(device->db->insert(local));
    Json server = serverLink(QStringLiteral("server-copy"), kPersonal, QStringLiteral("Saved there"));
    server["content_hash"] = "same-content";
    backend->putLink(server);

    int reached = 0;
    renameRacedLinkAt(*device, clock, QStringLiteral("links"), false, reached);

    drive(device->fullSync(kPersonal, true));

    ASSERT_EQ(reached, 1);
    const std::optional<LinkEntry> kept = row(*device, kRacedRowId);
    ASSERT_TRUE(kept.has_value()) << "the edited duplicate is not removed";
    EXPECT_EQ(kept->title, kLateRename);
    EXPECT_FALSE(kept->isDeleted);
    EXPECT_TRUE(row(*device, QStringLiteral("server-copy")).has_value());
}

// A link the server dropped as a duplicate of another is merged into that link from the two rows as
// read; an edit of it made before the merge is written waits for the next pass's merge instead.
TEST_F(SyncPassTest, ADuplicateEditedWhileTheDifferentialPassMergesItGoesIntoTheNextMerge) {
    backend->putLink(serverLink(QStringLiteral("existing"), kPersonal, QStringLiteral("Existing")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    clock->advance(std::chrono::minutes(5));
    LinksCompanion dup = localLink(kRacedRowId, kPersonal, QStringLiteral("My notes on it"));
    dup.contentHash = std::optional<QString>(QStringLiteral("hash-existing"));
    await(device->db->insert(dup));
    clock->advance(std::chrono::seconds(30));

    int reached = 0;
    renameRacedLinkAt(*device, clock, QStringLiteral("links_merge"), false, reached);
    drive(device->diffSync(kPersonal));
    ASSERT_EQ(reached, 1);
    clock->advance(std::chrono::seconds(30));

    drive(device->diffSync(kPersonal));

    EXPECT_FALSE(row(*device, kRacedRowId).has_value()) << "merged by the next pass";
    EXPECT_EQ(row(*device, QStringLiteral("existing"))->title, kLateRename) << "with the edit";
    EXPECT_EQ((*backend->link(QStringLiteral("existing")))["title"], kLateRename.toStdString());
}

// Asked whether a title is locked, this stand-in first lets something happen: the question comes
// between the reconciler's reading of a row and its merge into it.
class ActingTitleLock : public TitleEditLockQuery {
public:
    QCoro::Task<bool> isSet(QString) override {
        if (std::function<QCoro::Task<>()> act = std::exchange(onFirstAsk, {})) {
            co_await act();
        }
        co_return false;
    }
    std::function<QCoro::Task<>()> onFirstAsk;
};

// A local run of the processing that finishes while the reconciler is about to merge the server's
// result: the merge, made of the row as it stood, is not written over the finished row.
TEST_F(SyncPassTest, ALocalRunFinishingWhileTheReconcilerMergesKeepsItsResult) {
    LinksCompanion waiting = localLink(kRacedRowId, kPersonal, QStringLiteral("Stored title"));
    waiting.aiProcessingState = QStringLiteral("processing");
    await(device->db->insert(waiting));
    Json server = serverLink(kRacedRowId, kPersonal, QStringLiteral("Server title"));
    server["ai_processing_state"] = "completed";
    server["content_summary"] = "Server summary";
    backend->putLink(server);

    auto lock = std::make_shared<ActingTitleLock>();
    lock->onFirstAsk = [this]() -> QCoro::Task<> {
        LinksCompanion finished;
        finished.aiProcessingState = QStringLiteral("completed");
        finished.contentSummary = std::optional<QString>(QStringLiteral("Local summary"));
        co_await device->db->update(finished, QStringLiteral("id = ?"), {kRacedRowId});
    };
    ProcessingStateReconciler reconciler(device->client, *device->db, device->events, lock, device->mergeGuard, clock);
    drive(reconciler.reconcile(device->deviceId, kUser));

    ASSERT_FALSE(lock->onFirstAsk) << "the merge asked about the title";
    const std::optional<LinkEntry> r = row(*device, kRacedRowId);
    EXPECT_EQ(r->contentSummary, std::optional<QString>(QStringLiteral("Local summary")));
    EXPECT_EQ(r->title, QStringLiteral("Stored title"));
}

} // namespace
} // namespace qn::test
