// The passes against a server that answers wrongly: records of another workspace or user, a
// listing whose cursor never ends, and versions no edit can go past. Nothing of such an answer may
// move, overwrite or outrank a local row.

#include "backend/network/mobile_api_json.h"
#include "core/utils/record_version.h"
#include "sync_test_fixture.h"

#include <limits>

namespace qn::test {
namespace {

// The ways a test brings the device up to date after its first pass. The two differential ones
// make the same call on the device and differ only in whether the fake backend offers its delta.
// The parameterised suites name the passes they cover, so a rule kept on one path but not on
// another shows up as a single failing case.
enum class Pass { DiffWithDelta, DiffPerEntity, Full };

// The result becomes part of the test's name, where gtest takes letters, digits and underscores
// and refuses an empty name. A new Pass value therefore needs its own case here; falling through
// to the empty string would stop the suite from registering.
std::string passName(const ::testing::TestParamInfo<Pass>& info) {
    switch (info.param) {
    case Pass::DiffWithDelta: return "DiffWithDelta";
    case Pass::DiffPerEntity: return "DiffPerEntity";
    case Pass::Full: return "Full";
    }
    return {};
}

class HostileServerSyncTest : public SyncPassTest {
protected:
    // Brings the device to a settled state, so that the pass under test starts from a stored
    // cursor and not from an empty database.
    void primed() {
        const SyncResult first = drive(device->fullSync(kPersonal, true));
        ASSERT_TRUE(first.success);
        clock->advance(std::chrono::minutes(5));
        // Forgets the first pass's requests, so a later count covers only the pass under test.
        backend->clearRequests();
    }

    SyncResult run(Pass pass) {
        // Set on each run and not left as the last test step had it: DiffPerEntity and Full both
        // turn the delta off.
        backend->setDeltaAvailable(pass == Pass::DiffWithDelta);
        return pass == Pass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    }

    // A local edit the way the editor saves one.
    void editAsUser(const QString& id, const QString& title) {
        // The version is left unset on purpose: raising it is the job of updateLinkAsLocalEdit,
        // and the version tests below check what it makes of it.
        LinksCompanion edit;
        edit.id = id;
        edit.title = title;
        edit.updatedAt = clock->now();
        ASSERT_TRUE(await(device->db->linksDao().updateLinkAsLocalEdit(edit)));
    }
};

// ---- records the listing was not asked for ----

class ForeignRecordTest : public HostileServerSyncTest, public ::testing::WithParamInterface<Pass> {};

// One listing carries two records that must be refused and one that must be written. Refusing is
// done record by record: the pass still succeeds and "fine" arrives.
TEST_P(ForeignRecordTest, AreNotApplied) {
    primed();
    // Made here after the last pass: never pushed.
    await(device->db->insert(localLink(QStringLiteral("mine"), kPersonal, QStringLiteral("Mine"))));
    // It has the id of the local row, so matching by id alone would retitle that row "Taken" and
    // move it out of kPersonal.
    Json elsewhere = serverLink(QStringLiteral("mine"), QStringLiteral("ws-not-mine"), QStringLiteral("Taken"), 9);
    backend->putLinkListedIn(elsewhere, kPersonal);
    Json otherUser = serverLink(QStringLiteral("theirs"), kPersonal, QStringLiteral("Someone else's"));
    // The workspace is the right one here; only the user differs, so a check of the workspace
    // alone would let this record in.
    otherUser["user_id"] = "user-2";
    backend->putLinkListedIn(otherUser, kPersonal);
    backend->putLink(serverLink(QStringLiteral("fine"), kPersonal, QStringLiteral("Fine")));
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;

    const SyncResult result = run(GetParam());

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    const std::optional<LinkEntry> mine = row(*device, QStringLiteral("mine"));
    ASSERT_TRUE(mine.has_value());
    EXPECT_EQ(mine->workspaceId, kPersonal) << "the row stays where this user sees and syncs it";
    EXPECT_EQ(mine->title, QStringLiteral("Mine"));
    EXPECT_FALSE(row(*device, QStringLiteral("theirs")).has_value());
    EXPECT_TRUE(row(*device, QStringLiteral("fine")).has_value());
    // The expected line names both the record and the workspace whose list was asked for, so
    // rewording the message means changing it here too.
    EXPECT_TRUE(lines.contains(QStringLiteral("Skipping remote record mine of another workspace listed for workspace ") +
                               kPersonal));
    EXPECT_TRUE(lines.contains(QStringLiteral("Skipping remote record theirs of another user")));
}

INSTANTIATE_TEST_SUITE_P(Passes, ForeignRecordTest,
                         ::testing::Values(Pass::DiffWithDelta, Pass::DiffPerEntity, Pass::Full),
                         passName);

// ---- listings that never end ----

struct EndlessPagingCase {
    // Used as the test's name suffix, so it must be unique and keep to letters, digits and
    // underscores.
    const char* name;
    FakeBackend::Paging paging;
    Pass pass;
};

class EndlessPagingTest : public HostileServerSyncTest, public ::testing::WithParamInterface<EndlessPagingCase> {};

// The listing does hold a good record, "new", but never comes to an end. The phase has to give up
// by itself, report "links" as failed and leave both the rows and the cursor as they were.
TEST_P(EndlessPagingTest, FailsThePhaseAndWritesNothingOfTheListing) {
    primed();
    backend->putLink(serverLink(QStringLiteral("new"), kPersonal, QStringLiteral("New")));
    clock->advance(std::chrono::seconds(30));
    // Relies on the first pass having stored a meta row: the optional is dereferenced without a
    // check.
    const std::optional<QDateTime> cursorBefore = meta(*device, kPersonal)->lastSyncAt;
    // Switched on only after priming, since the first full pass must reach the end of its listing
    // to succeed.
    backend->setPaging(GetParam().paging);

    const SyncResult result = run(GetParam().pass);

    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.failedPhases.contains(QStringLiteral("links"))) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(row(*device, QStringLiteral("new")).has_value()) << "a listing cut short writes nothing";
    // Had the cursor moved on although "new" was not written, a later differential pass would ask
    // only for changes after it and miss the record.
    EXPECT_EQ(meta(*device, kPersonal)->lastSyncAt, cursorBefore);
    // One bound serves both kinds of paging: 1 page with the record + 3 empty ones = 4 requests.
    // It is an upper limit, so giving up sooner also passes.
    EXPECT_LE(backend->count(QStringLiteral("GET /links")), 4) << "one page, then at most three empty ones";
}

// Two kinds of paging times two passes give four cases; the delta pass is not among them.
INSTANTIATE_TEST_SUITE_P(
    Cursors, EndlessPagingTest,
    ::testing::Values(EndlessPagingCase{"SameCursorDiff", FakeBackend::Paging::SameCursor, Pass::DiffPerEntity},
                      EndlessPagingCase{"SameCursorFull", FakeBackend::Paging::SameCursor, Pass::Full},
                      EndlessPagingCase{"FreshEmptyPagesDiff", FakeBackend::Paging::FreshCursorOnEmptyPages,
                                        Pass::DiffPerEntity},
                      EndlessPagingCase{"FreshEmptyPagesFull", FakeBackend::Paging::FreshCursorOnEmptyPages,
                                        Pass::Full}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- versions out of range ----

class HugeVersionTest : public HostileServerSyncTest, public ::testing::WithParamInterface<Pass> {};

TEST_P(HugeVersionTest, IsRefusedAndALaterLocalEditStillGoesOut) {
    // Put before priming, unlike the records of the tests above, so the huge version meets a row
    // the device already holds and not an unknown id.
    backend->putLink(serverLink(QStringLiteral("v"), kPersonal, QStringLiteral("Before")));
    primed();
    // The largest qint64 wins every comparison of versions and leaves no number above it for a
    // later edit.
    backend->patchLink(QStringLiteral("v"),
                       Json{{"title", "Outranks everything"}, {"version", std::numeric_limits<qint64>::max()}});
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;

    run(GetParam());

    std::optional<LinkEntry> v = row(*device, QStringLiteral("v"));
    ASSERT_TRUE(v.has_value());
    // Version and title are checked together: keeping the old version but taking the new title
    // would still be an overwrite.
    EXPECT_EQ(v->version, 1);
    EXPECT_EQ(v->title, QStringLiteral("Before"));
    EXPECT_TRUE(lines.contains(QStringLiteral("Skipping remote record v: version out of range")));

    clock->advance(std::chrono::seconds(30));
    editAsUser(QStringLiteral("v"), QStringLiteral("Edited here"));
    v = row(*device, QStringLiteral("v"));
    // The edit counts on from the version that was kept, 1 + 1 = 2.
    EXPECT_EQ(v->version, 2);
    EXPECT_EQ(v->title, QStringLiteral("Edited here"));
}

INSTANTIATE_TEST_SUITE_P(Passes, HugeVersionTest, ::testing::Values(Pass::DiffWithDelta, Pass::DiffPerEntity, Pass::Full),
                         passName);

// The rows are inserted straight into the database, past the checks of a pass, to see what the
// local writes do at the edge. "top" cannot rise and must stay where it is without wrapping round;
// "near" starts at kMaxRecordVersion and still gains one, so that constant is no ceiling for local
// edits.
TEST_F(HostileServerSyncTest, ALocalEditSaturatesAtTheLargestVersion) {
    LinksCompanion top = localLink(QStringLiteral("top"), kPersonal, QStringLiteral("Top"));
    top.version = std::numeric_limits<qint64>::max();
    await(device->db->insert(top));
    LinksCompanion near = localLink(QStringLiteral("near"), kPersonal, QStringLiteral("Near"));
    near.version = kMaxRecordVersion;
    await(device->db->insert(near));

    editAsUser(QStringLiteral("top"), QStringLiteral("Edited"));
    editAsUser(QStringLiteral("near"), QStringLiteral("Edited"));
    EXPECT_EQ(row(*device, QStringLiteral("top"))->version, std::numeric_limits<qint64>::max());
    EXPECT_EQ(row(*device, QStringLiteral("near"))->version, kMaxRecordVersion + 1);

    // A delete raises the version too, so it needs the same saturation; it must still take effect
    // when the number cannot rise.
    EXPECT_EQ(await(device->db->linksDao().softDeleteLink(QStringLiteral("top"), kUser, clock->now())), 1);
    EXPECT_EQ(row(*device, QStringLiteral("top"))->version, std::numeric_limits<qint64>::max());
    // SQLite turns an integer sum that overflows into a floating-point value, which could look
    // right when read back as a number. Asking for the stored type shows that the column still
    // holds an integer.
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT typeof(version) FROM links WHERE id = 'top'")))
                  .toString(),
              QStringLiteral("integer"));
}

// ---- times no clock could have written ----

struct HostileTimeCase {
    const char* name;
    // The JSON field the case replaces or removes. The expected log line is built from it as well.
    const char* key;
    // The value the server gives; absent: the key is left out.
    std::optional<Json> value;
    // The record has no usable updated_at, so it is refused; otherwise only the field goes.
    bool refused;
};

// Joins both parameters, as in "FarFuture_Full". passName takes a whole TestParamInfo, so one is
// made around the Pass alone.
std::string hostileTimeName(const ::testing::TestParamInfo<std::tuple<HostileTimeCase, Pass>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" +
           passName(::testing::TestParamInfo<Pass>(std::get<1>(info.param), info.index));
}

class HostileTimeTest : public HostileServerSyncTest,
                        public ::testing::WithParamInterface<std::tuple<HostileTimeCase, Pass>> {};

// Puts one record with a bad time next to a good one. A bad optional time costs only that field, a
// bad updated_at costs the record, and in both cases the pass succeeds and the good record is
// written.
TEST_P(HostileTimeTest, IsTakenAsNoValueOrRefusesItsRecordAloneAndIsLogged) {
    const HostileTimeCase& c = std::get<0>(GetParam());
    primed();
    Json hostile = serverLink(QStringLiteral("hostile"), kPersonal, QStringLiteral("Hostile"));
    // Gives the record a usable updated_at first, so that the ai_processed_at cases have one bad
    // field only. It must come before the case's own change, which for the updated_at cases
    // replaces or removes it.
    hostile["updated_at"] = toJson(mobile_json::timeText(backend->serverTime()));
    if (c.value) {
        hostile[c.key] = *c.value;
    } else {
        // An absent value means that the key itself is missing, which is not the same as a key
        // holding JSON null.
        hostile.erase(c.key);
    }
    backend->putLink(hostile);
    backend->putLink(serverLink(QStringLiteral("fine"), kPersonal, QStringLiteral("Fine")));
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;

    const SyncResult result = run(std::get<1>(GetParam()));

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(row(*device, QStringLiteral("fine")).has_value()) << "the rest of the page is written";
    const std::optional<LinkEntry> stored = row(*device, QStringLiteral("hostile"));
    if (c.refused) {
        EXPECT_FALSE(stored.has_value());
        EXPECT_TRUE(lines.contains(QStringLiteral("Skipping remote record hostile: no usable updated_at")));
    } else {
        ASSERT_TRUE(stored.has_value());
        // Every case that is not refused uses ai_processed_at; one for another field would need
        // its own check here.
        EXPECT_EQ(stored->aiProcessedAt, std::nullopt) << "taken as no value";
        // Said whether the pass's check or the list answers' decoder (which reads a text that is
        // no date as none) met it.
        EXPECT_TRUE(lines.contains(
            QStringLiteral("Remote record hostile: %1 is not a usable time").arg(QString::fromLatin1(c.key))));
    }
    const std::optional<QDateTime> cursor = meta(*device, kPersonal)->lastSyncAt;
    ASSERT_TRUE(cursor.has_value());
    // A hostile time must not become the cursor either. If 2026-01-03T12:00 were stored, later
    // differential passes would skip whatever changes before that moment.
    EXPECT_LT(*cursor, backend->serverTime());
}

// Six times and three passes make 18 tests. The dates are fixed texts, so "more than a day ahead"
// holds only relative to where the fixture's clock starts; moving that start means moving this
// date.
INSTANTIATE_TEST_SUITE_P(
    Times, HostileTimeTest,
    ::testing::Combine(
        ::testing::Values(HostileTimeCase{"FarFuture", "ai_processed_at", Json("9999-12-31"), false},
                          HostileTimeCase{"Integer", "ai_processed_at", Json(1700000000), false},
                          HostileTimeCase{"NotADate", "ai_processed_at", Json("soon"), false},
                          HostileTimeCase{"MissingUpdatedAt", "updated_at", std::nullopt, true},
                          HostileTimeCase{"UpdatedAtBefore2000", "updated_at", Json("1999-12-31T23:59:59.000Z"), true},
                          HostileTimeCase{"UpdatedAtMoreThanADayAhead", "updated_at",
                                          Json("2026-01-03T12:00:00.000Z"), true}),
        ::testing::Values(Pass::DiffWithDelta, Pass::DiffPerEntity, Pass::Full)),
    hostileTimeName);

// A category row of the delta page only feeds the page's newest change time: a hostile time there
// is said with its id and left out, and the pass goes on.
TEST_F(HostileServerSyncTest, ADeltaCategoryRowsHostileTimeIsSaid) {
    primed();
    backend->putWorkspaceCategory(Json{{"id", "c-far"},
                                       {"workspace_id", toStdString(kPersonal)},
                                       {"name", "Far"},
                                       {"updated_at", "9999-12-31T00:00:00.000Z"}});
    clock->advance(std::chrono::seconds(30));
    SyncLogLines lines;

    // Only this pass reads the delta page, so the test is not parameterised.
    const SyncResult result = run(Pass::DiffWithDelta);

    EXPECT_TRUE(result.success);
    EXPECT_TRUE(lines.contains(QStringLiteral("Remote record c-far: updated_at is not a usable time")));
    // Taking the category's year 9999 as the newest change would push the cursor far beyond the
    // server's time.
    EXPECT_LT(*meta(*device, kPersonal)->lastSyncAt, backend->serverTime());
}

} // namespace
} // namespace qn::test
