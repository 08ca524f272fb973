// The full pass folds a link saved here a second time (never sent, the content of a link the server
// holds) into the server's link. A copy deleted here holds nothing to fold: it goes up as a delete
// and the original keeps what it holds. A fold is made of both rows as the pass read them: when
// the copy changes while the pass decides, the fold waits for the next pass and takes the copy as
// it is then.

#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kOriginalId = QStringLiteral("original");
const QString kCopyId = QStringLiteral("copy");

QString foldTextOf(const Json& record, const char* key) { return toQString(record.value(key, std::string())); }

class LinkFoldTest : public SyncPassTest {
protected:
    // The server's link; with `here`, synced to the device first.
    void holdOriginal(bool here) {
        backend->putLink(serverLink(kOriginalId, kPersonal, QStringLiteral("Original")));
        if (here) {
            ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
        }
        clock->advance(std::chrono::minutes(1));
    }

    // The same page saved again here while offline, under a new id.
    void saveCopy(bool favourite) {
        LinksCompanion copy = localLink(kCopyId, kPersonal, QStringLiteral("Copy"));
        copy.url = std::optional<QString>(QStringLiteral("https://example.com/") + kOriginalId);
        copy.contentHash = std::optional<QString>(QStringLiteral("hash-") + kOriginalId);
        copy.isFavorite = favourite;
        await(device->db->insert(copy));
        clock->advance(std::chrono::seconds(30));
    }

    // A local edit as the editor writes it: version + 1, changed now.
    QCoro::Task<> editNow(QString id, LinksCompanion changes) {
        const std::optional<LinkEntry> stored = co_await device->db->linksDao().getLinkRowById(id);
        changes.version = stored->version + 1;
        changes.updatedAt = clock->now();
        co_await device->db->update(changes, QStringLiteral("id = ?"), {id});
    }

    // Runs `change` once, where the links phase of the next pass has decided and is about to write.
    void atLinksWrite(std::function<QCoro::Task<>()> change) {
        device->beforePhaseWrite = [this, change, done = std::make_shared<bool>(false)](QString at) -> QCoro::Task<> {
            if (at != QLatin1String("links") || *done) {
                co_return;
            }
            *done = true;
            clock->advance(std::chrono::seconds(2));
            co_await change();
        };
    }

    void fullPass() {
        const SyncResult result = drive(device->fullSync(kPersonal, true));
        EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
        device->beforePhaseWrite = {};
        clock->advance(std::chrono::minutes(1));
    }
};

// The user edits the original's title (when the device holds it) and deletes the copy here.
struct CopyDeletedCase {
    const char* name;
    bool originalHere;
    // The edit and the delete land while the pass decides; otherwise before it.
    bool duringPass;
};

void PrintTo(const CopyDeletedCase& c, std::ostream* os) { *os << c.name; }

class CopyDeletedHereTest : public LinkFoldTest, public ::testing::WithParamInterface<CopyDeletedCase> {};

TEST_P(CopyDeletedHereTest, TheOriginalKeepsWhatItHoldsAndTheCopyGoesAsADelete) {
    const CopyDeletedCase& c = GetParam();
    holdOriginal(c.originalHere);
    saveCopy(false);
    const bool originalHere = c.originalHere;
    auto editAndDelete = [this, originalHere]() -> QCoro::Task<> {
        if (originalHere) {
            LinksCompanion title;
            title.title = QStringLiteral("Edited here");
            co_await editNow(kOriginalId, title);
            clock->advance(std::chrono::seconds(1));
        }
        co_await device->db->linksDao().softDeleteLink(kCopyId, kUser, clock->now());
    };
    if (c.duringPass) {
        atLinksWrite(editAndDelete);
    } else {
        await(editAndDelete());
        clock->advance(std::chrono::seconds(30));
    }

    fullPass();
    fullPass();

    const QString title = c.originalHere ? QStringLiteral("Edited here") : QStringLiteral("Original");
    const std::optional<LinkEntry> original = row(*device, kOriginalId);
    ASSERT_TRUE(original.has_value());
    EXPECT_FALSE(original->isDeleted);
    EXPECT_EQ(original->title, title) << "the deleted copy was folded into the original";
    EXPECT_TRUE(original->syncedAt && !(original->updatedAt > *original->syncedAt));
    const Json server = *backend->link(kOriginalId);
    EXPECT_EQ(foldTextOf(server, "title"), title);
    EXPECT_EQ(server.value("is_deleted", true), false);
    const std::optional<Json> copyThere = backend->link(kCopyId);
    ASSERT_TRUE(copyThere.has_value()) << "the copy's delete never reached the server";
    EXPECT_EQ(copyThere->value("is_deleted", false), true);
    const std::optional<LinkEntry> copyHere = row(*device, kCopyId);
    EXPECT_TRUE(!copyHere || copyHere->isDeleted);
    EXPECT_TRUE(device->events->ofType(QStringLiteral("link_dedup_resolved")).empty());
}

INSTANTIATE_TEST_SUITE_P(Links, CopyDeletedHereTest,
                         ::testing::Values(CopyDeletedCase{"OriginalEditedBeforeThePass", true, false},
                                           CopyDeletedCase{"OriginalEditedWhileThePassDecides", true, true},
                                           CopyDeletedCase{"OriginalOnlyOnTheServerBeforeThePass", false, false},
                                           CopyDeletedCase{"OriginalOnlyOnTheServerWhileThePassDecides", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The copy, saved as a favourite, changes while the pass decides. The pass leaves the original as
// it was; the next pass folds the copy as it is then.
enum class CopyChange { Unfavourited, Retitled, Deleted };

struct CopyChangedCase {
    const char* name;
    CopyChange change;
    bool originalHere;
    // The original once the next pass folded the copy (or sent its delete).
    const char* finalTitle;
    bool finalFavourite;
};

void PrintTo(const CopyChangedCase& c, std::ostream* os) { *os << c.name; }

class CopyChangedDuringPassTest : public LinkFoldTest, public ::testing::WithParamInterface<CopyChangedCase> {};

TEST_P(CopyChangedDuringPassTest, TheFoldWaitsForTheNextPassAndTakesTheChange) {
    const CopyChangedCase& c = GetParam();
    holdOriginal(c.originalHere);
    saveCopy(true);
    const CopyChange change = c.change;
    atLinksWrite([this, change]() -> QCoro::Task<> {
        if (change == CopyChange::Deleted) {
            co_await device->db->linksDao().softDeleteLink(kCopyId, kUser, clock->now());
            co_return;
        }
        LinksCompanion edit;
        if (change == CopyChange::Unfavourited) {
            edit.isFavorite = false;
        } else {
            edit.title = QStringLiteral("Copy retitled");
            device->titleLock->locked.insert(kCopyId); // typed
        }
        co_await editNow(kCopyId, edit);
    });

    fullPass();

    // The original as the server held it: nothing of the copy as first read.
    const std::optional<LinkEntry> original = row(*device, kOriginalId);
    ASSERT_TRUE(original.has_value());
    EXPECT_EQ(original->title, QStringLiteral("Original"));
    EXPECT_FALSE(original->isFavorite);
    EXPECT_EQ(foldTextOf(*backend->link(kOriginalId), "title"), QStringLiteral("Original"));
    EXPECT_EQ(backend->link(kOriginalId)->value("is_favorite", true), false);
    EXPECT_TRUE(row(*device, kCopyId).has_value()) << "the changed copy was folded away";
    EXPECT_TRUE(device->events->ofType(QStringLiteral("link_dedup_resolved")).empty());

    fullPass();

    const std::optional<LinkEntry> folded = row(*device, kOriginalId);
    ASSERT_TRUE(folded.has_value());
    EXPECT_EQ(folded->title, QString::fromLatin1(c.finalTitle));
    EXPECT_EQ(folded->isFavorite, c.finalFavourite);
    const Json server = *backend->link(kOriginalId);
    EXPECT_EQ(foldTextOf(server, "title"), QString::fromLatin1(c.finalTitle));
    EXPECT_EQ(server.value("is_favorite", !c.finalFavourite), c.finalFavourite);
    const std::optional<LinkEntry> copyHere = row(*device, kCopyId);
    const std::optional<Json> copyThere = backend->link(kCopyId);
    if (c.change == CopyChange::Deleted) {
        EXPECT_TRUE(!copyHere || copyHere->isDeleted);
        ASSERT_TRUE(copyThere.has_value());
        EXPECT_EQ(copyThere->value("is_deleted", false), true);
        EXPECT_TRUE(device->events->ofType(QStringLiteral("link_dedup_resolved")).empty());
    } else {
        EXPECT_FALSE(copyHere.has_value());
        EXPECT_FALSE(copyThere.has_value());
        EXPECT_EQ(device->events->ofType(QStringLiteral("link_dedup_resolved")).size(), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, CopyChangedDuringPassTest,
    ::testing::Values(CopyChangedCase{"Unfavourited", CopyChange::Unfavourited, true, "Original", false},
                      CopyChangedCase{"Retitled", CopyChange::Retitled, true, "Copy retitled", true},
                      CopyChangedCase{"Deleted", CopyChange::Deleted, true, "Original", false},
                      CopyChangedCase{"UnfavouritedOriginalOnlyOnTheServer", CopyChange::Unfavourited, false,
                                      "Original", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The copy was marked read here; the original, maybe marked unread here later. The fold hands the
// copy's toggle to the original unless the original holds a later one of its own, and the original
// shows the toggle it keeps from the fold's own write on, before any read-state exchange settles it.
struct FoldedToggleCase {
    const char* name;
    bool originalToggledLater;
    bool showsRead;
};

void PrintTo(const FoldedToggleCase& c, std::ostream* os) { *os << c.name; }

class FoldedReadToggleTest : public LinkFoldTest, public ::testing::WithParamInterface<FoldedToggleCase> {};

TEST_P(FoldedReadToggleTest, TheOriginalShowsTheLaterToggle) {
    const FoldedToggleCase& c = GetParam();
    holdOriginal(true);
    saveCopy(false);
    ASSERT_TRUE(await(device->db->linksDao().recordReadToggle(kCopyId, true, clock->now())));
    if (c.originalToggledLater) {
        clock->advance(std::chrono::seconds(30));
        ASSERT_TRUE(await(device->db->linksDao().recordReadToggle(kOriginalId, false, clock->now())));
    }
    clock->advance(std::chrono::seconds(30));

    // The pass folds the copy; its read-state exchange fails.
    backend->failAlways(QStringLiteral("GET /link-user-state"), FakeFault::withStatus(500));
    const SyncResult folding = drive(device->fullSync(kPersonal, true));
    EXPECT_EQ(folding.failedPhases, QStringList{QStringLiteral("link_user_state")});
    backend->clearFaults();
    ASSERT_FALSE(row(*device, kCopyId).has_value()) << "the copy was folded";
    EXPECT_EQ(row(*device, kOriginalId)->isRead, c.showsRead) << "after the fold";

    clock->advance(std::chrono::minutes(1));
    fullPass();
    EXPECT_EQ(row(*device, kOriginalId)->isRead, c.showsRead) << "after the exchange";
    const std::optional<Json> state = backend->userState(kUser, kOriginalId);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ((*state)["is_read"].get<bool>(), c.showsRead);
}

INSTANTIATE_TEST_SUITE_P(Links, FoldedReadToggleTest,
                         ::testing::Values(FoldedToggleCase{"OnlyTheCopyToggled", false, true},
                                           FoldedToggleCase{"TheOriginalToggledLater", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The server holds two live links of one content: R, which this device holds under its id (with a
// pairing and a file here, and an edit not yet sent), and X, new here. R is the server's own link,
// never a copy of X, whichever of the two the server lists first and whichever pass meets them.
const QString kHeldId = QStringLiteral("link-r");
const QString kOtherId = QStringLiteral("link-x");
const QString kSharedHash = QStringLiteral("hash-shared");
const QString kHeldFile = QStringLiteral("media/r.png");

struct ServerTwinCase {
    const char* name;
    bool fullPass;
    // The server lists R before X; otherwise X first.
    bool heldListedFirst;
};

void PrintTo(const ServerTwinCase& c, std::ostream* os) { *os << c.name; }

class ServerTwinLinksTest : public SyncLayerTest, public ::testing::WithParamInterface<ServerTwinCase> {
protected:
    void SetUp() override {
        SyncLayerTest::SetUp();
        d = layerDevice();
        await(d->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
        backend->putLink(twin(kHeldId, QStringLiteral("Held")));
        backend->putMedia(QStringLiteral("ws-personal/link-r/r.png"), "png-bytes");
        runSync(*d, true);
        ASSERT_TRUE(rowOf(*d, kHeldId).has_value());
        // Its file and a pairing here; neither makes the row an unsent change.
        LinksCompanion file;
        file.localMediaPath = std::optional<QString>(d->writeFile(kHeldFile, "png-bytes"));
        await(d->db->update(file, QStringLiteral("id = ?"), {kHeldId}));
        await(d->db->tagsDao().insertTag(tagRow(QStringLiteral("tag-r"), kPersonal, QStringLiteral("kept"))));
        await(d->db->tagsDao().addTagToLink(kHeldId, QStringLiteral("tag-r")));
        clock->advance(std::chrono::minutes(1));
    }

    Json twin(const QString& id, const QString& title) {
        Json record = serverLink(id, kPersonal, title);
        record["url"] = "https://example.com/shared";
        record["content_hash"] = toStdString(kSharedHash);
        if (id == kHeldId) {
            record["remote_media_path"] = "ws-personal/link-r/r.png";
        }
        return record;
    }

    QStringList pairedTags(const QString& linkId) {
        QStringList out;
        for (const LinkTag& pair : await(d->db->selectRows<LinkTag>(
                 QStringLiteral("SELECT * FROM link_tags WHERE link_id = ? ORDER BY tag_id"), {linkId}))) {
            out << pair.tagId;
        }
        return out;
    }

    int dedupEventsLogged() {
        driveUntil([this] { return d->layer->eventLog()->queuedCount() == 0 && d->tasks->runningCount() == 0; });
        int n = 0;
        for (const Json& event : backend->syncLog()) {
            n += event.value("event_type", std::string()) == "link_dedup_resolved" ? 1 : 0;
        }
        return n;
    }

    void expectHeldKept() {
        const std::optional<LinkEntry> held = rowOf(*d, kHeldId);
        ASSERT_TRUE(held.has_value()) << "the server's own link was folded away as a copy";
        EXPECT_FALSE(held->isDeleted);
        EXPECT_EQ(held->title, QStringLiteral("Edited here"));
        EXPECT_EQ(held->localMediaPath, std::optional<QString>(kHeldFile));
        EXPECT_TRUE(d->hasFile(kHeldFile));
        EXPECT_EQ(pairedTags(kHeldId), QStringList{QStringLiteral("tag-r")});
        const std::optional<LinkEntry> other = rowOf(*d, kOtherId);
        ASSERT_TRUE(other.has_value());
        EXPECT_FALSE(other->isDeleted);
        EXPECT_EQ(other->title, QStringLiteral("Other"));
        EXPECT_TRUE(pairedTags(kOtherId).isEmpty());
        EXPECT_EQ(backend->link(kHeldId)->value("is_deleted", true), false);
        EXPECT_EQ(dedupEventsLogged(), 0);
    }

    std::unique_ptr<LayerDevice> d;
};

TEST_P(ServerTwinLinksTest, TheServersOwnLinkIsNeverFoldedAsACopy) {
    const ServerTwinCase& c = GetParam();
    backend->putLink(twin(kOtherId, QStringLiteral("Other")));
    if (!c.heldListedFirst) {
        // Touched on the server after X: listed after it.
        backend->patchLink(kHeldId, Json{{"title", "Held"}});
    }
    clock->advance(std::chrono::minutes(1));
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited here");
    editLocal(*d->db, kHeldId, edit);
    clock->advance(std::chrono::minutes(1));

    runSync(*d, c.fullPass);
    {
        SCOPED_TRACE("after the pass that met both links");
        expectHeldKept();
    }
    const std::optional<LinkEntry> heldBefore = rowOf(*d, kHeldId);
    const std::optional<LinkEntry> otherBefore = rowOf(*d, kOtherId);

    clock->advance(std::chrono::minutes(1));
    runSync(*d, c.fullPass);
    SCOPED_TRACE("after the next pass");
    expectHeldKept();
    const std::optional<LinkEntry> heldAfter = rowOf(*d, kHeldId);
    const std::optional<LinkEntry> otherAfter = rowOf(*d, kOtherId);
    ASSERT_TRUE(heldBefore && heldAfter && otherBefore && otherAfter);
    EXPECT_EQ(heldAfter->version, heldBefore->version);
    EXPECT_EQ(heldAfter->updatedAt, heldBefore->updatedAt);
    EXPECT_EQ(otherAfter->version, otherBefore->version);
    EXPECT_EQ(otherAfter->updatedAt, otherBefore->updatedAt);
}

INSTANTIATE_TEST_SUITE_P(Links, ServerTwinLinksTest,
                         ::testing::Values(ServerTwinCase{"FullHeldListedFirst", true, true},
                                           ServerTwinCase{"FullOtherListedFirst", true, false},
                                           ServerTwinCase{"DifferentialHeldListedFirst", false, true},
                                           ServerTwinCase{"DifferentialOtherListedFirst", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// R is edited here while another device moves it to the team workspace; X, put with R's content,
// stays in the personal one. This device's pass meets X and not R in the personal list: R is the
// server's own link, not a copy of X. It follows the server to the team with its file, its pairing
// and its edit, and the edit goes up there.
class ServerTwinMovedAwayTest : public ServerTwinLinksTest {};

TEST_P(ServerTwinMovedAwayTest, AnEntryMovedElsewhereWhileEditedHereIsNoCopy) {
    backend->putLink(twin(kOtherId, QStringLiteral("Other")));
    clock->advance(std::chrono::minutes(1));
    backend->patchLink(kHeldId, Json{{"workspace_id", toStdString(kTeam)}});
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited here");
    editLocal(*d->db, kHeldId, edit);
    clock->advance(std::chrono::minutes(1));

    runSync(*d, GetParam().fullPass);

    const std::optional<LinkEntry> held = rowOf(*d, kHeldId);
    ASSERT_TRUE(held.has_value()) << "the server's own link was folded away as a copy";
    EXPECT_FALSE(held->isDeleted);
    EXPECT_EQ(held->title, QStringLiteral("Edited here"));
    EXPECT_EQ(held->workspaceId, std::optional<QString>(kTeam))
        << "it follows the move made on the other device";
    EXPECT_EQ(held->localMediaPath, std::optional<QString>(kHeldFile));
    EXPECT_TRUE(d->hasFile(kHeldFile));
    EXPECT_EQ(pairedTags(kHeldId), QStringList{QStringLiteral("tag-r")});
    EXPECT_EQ(dedupEventsLogged(), 0);
    ASSERT_TRUE(rowOf(*d, kOtherId).has_value());
    EXPECT_EQ(rowOf(*d, kOtherId)->title, QStringLiteral("Other"));

    clock->advance(std::chrono::minutes(1));
    runSync(*d, GetParam().fullPass);
    const std::optional<Json> there = backend->link(kHeldId);
    ASSERT_TRUE(there.has_value());
    EXPECT_EQ(there->value("is_deleted", true), false);
    EXPECT_EQ(toQString(there->value("workspace_id", std::string())), kTeam);
    EXPECT_EQ(toQString(there->value("title", std::string())), QStringLiteral("Edited here"));
    EXPECT_FALSE(sync_pass::changedSinceLastPush(*rowOf(*d, kHeldId))) << "the edit never went up";
    EXPECT_EQ(toQString(backend->link(kOtherId)->value("workspace_id", std::string())), kPersonal);
}

INSTANTIATE_TEST_SUITE_P(Links, ServerTwinMovedAwayTest,
                         ::testing::Values(ServerTwinCase{"Full", true, true},
                                           ServerTwinCase{"Differential", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both twins are held here; another device moves X to the team workspace. The next full pass meets
// X in the team's list, not the personal one, while this device still files it as personal: it is
// the server's own link, not a copy of R.
TEST_F(ServerTwinLinksTest, ATwinTheServerMovedToAnotherWorkspaceIsNoCopy) {
    backend->putLink(twin(kOtherId, QStringLiteral("Other")));
    clock->advance(std::chrono::minutes(1));
    runSync(*d, true);
    ASSERT_TRUE(rowOf(*d, kOtherId).has_value());
    clock->advance(std::chrono::minutes(1));
    backend->patchLink(kOtherId, Json{{"workspace_id", toStdString(kTeam)}});
    LinksCompanion edit;
    edit.title = QStringLiteral("Edited here");
    editLocal(*d->db, kHeldId, edit);
    clock->advance(std::chrono::minutes(1));

    runSync(*d, true);

    const std::optional<LinkEntry> held = rowOf(*d, kHeldId);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->isDeleted);
    EXPECT_EQ(held->title, QStringLiteral("Edited here"));
    EXPECT_EQ(toQString(backend->link(kHeldId)->value("title", std::string())),
              QStringLiteral("Edited here"));
    const std::optional<LinkEntry> other = rowOf(*d, kOtherId);
    ASSERT_TRUE(other.has_value()) << "the moved twin was folded away as a copy";
    EXPECT_FALSE(other->isDeleted);
    EXPECT_EQ(other->title, QStringLiteral("Other"));
    EXPECT_EQ(other->workspaceId, std::optional<QString>(kTeam));
    const std::optional<Json> otherThere = backend->link(kOtherId);
    ASSERT_TRUE(otherThere.has_value());
    EXPECT_EQ(otherThere->value("is_deleted", true), false);
    EXPECT_EQ(toQString(otherThere->value("workspace_id", std::string())), kTeam);
    EXPECT_EQ(dedupEventsLogged(), 0);
}

} // namespace
} // namespace qn::test
