// The pure rules of the sync passes: the cursor watermark, conflict resolution, the AI-processing
// authority, the duplicate-link merge, the catalogue locale and the workspace helpers.

#include "core/errors/quorvelin_api_exception.h"
#include "sync/conflict_resolver.h"
#include "sync/duplicate_link_merge.h"
#include "sync/global_category_catalogue.h"
#include "sync/sync_result.h"
#include "sync/workspace_scope.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace qn {
namespace {

// Checks the decisions of a sync pass on plain values, with no database, server or event loop.
// Times come in as ISO text through at and opt, records as Json, and tables with a name column use
// it as the test's name. The rules connect: a conflict winner is what the field merge falls back
// on when both sides changed a field, and both merges report what differs from the server's
// record, which is what is left to push. The last tests cover the locale of the catalogue and the
// helpers that stamp records with a workspace or recognise its loss.
QDateTime at(const char* iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs).toUTC(); }
// A null pointer in a table stands for a time that is absent, which at could not express.
std::optional<QDateTime> opt(const char* iso) {
    return iso == nullptr ? std::nullopt : std::optional<QDateTime>(at(iso));
}

// ---- cursor watermark -----------------------------------------------------------------------------------

struct WatermarkCase {
    const char* name;
    // The latest change time among the rows fetched; null when the pass brought none.
    const char* maxRemote;
    // The cursor the last pass left; null before the first one.
    const char* previous;
    const char* serverTime;
    // The device's own clock when the pass began. It is read with at, so a case must always give
    // it.
    const char* passStart;
    const char* expected;
};

class WatermarkTest : public ::testing::TestWithParam<WatermarkCase> {};

TEST_P(WatermarkTest, NextCursor) {
    const WatermarkCase& c = GetParam();
    const std::optional<QDateTime> next = SyncConstants::syncCursorWatermark(opt(c.maxRemote), opt(c.previous),
                                                                             opt(c.serverTime), at(c.passStart));
    // Every case yields a cursor, even the one where only the pass start is known.
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(*next, at(c.expected));
}

// The cases fit one rule. Take the latest of the remote time, the previous cursor and the server's
// time less two minutes, with the pass start standing in for a missing server time. Then hold it
// at one second below the earlier of server time and pass start. DevicesAnHourBehindTheServer: the
// latest is 11:58:00, but the pass began at 11:00:30, so the cursor is 11:00:29. NoRemoteChanges:
// 12:00:00 less two minutes is 11:58:00, below the limit of 11:59:59, and stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WatermarkTest,
    ::testing::Values(
        WatermarkCase{"NoRemoteChanges", nullptr, "2026-01-01T09:00:00Z", "2026-01-01T12:00:00Z",
                      "2026-01-01T12:05:00Z", "2026-01-01T11:58:00Z"},
        // Written by a device whose clock runs ahead of the server's: the cursor stays below the
        // server's second, or the server's next changes would fall before it.
        WatermarkCase{"RemoteRowAfterServerTime", "2026-01-01T12:00:05Z", "2026-01-01T09:00:00Z",
                      "2026-01-01T12:00:00Z", "2026-01-01T12:05:00Z", "2026-01-01T11:59:59Z"},
        WatermarkCase{"DevicesAnHourAheadOfTheServer", "2026-01-01T13:00:00Z", "2026-01-01T09:00:00Z",
                      "2026-01-01T12:00:00Z", "2026-01-01T13:00:30Z", "2026-01-01T11:59:59Z"},
        WatermarkCase{"DevicesAnHourBehindTheServer", "2026-01-01T11:00:00Z", "2026-01-01T09:00:00Z",
                      "2026-01-01T12:00:00Z", "2026-01-01T11:00:30Z", "2026-01-01T11:00:29Z"},
        WatermarkCase{"NoServerTimeUsesPassStart", nullptr, nullptr, nullptr, "2026-01-01T12:05:00Z",
                      "2026-01-01T12:03:00Z"},
        WatermarkCase{"PreviousCursorNeverMovesBack", "2026-01-01T08:00:00Z", "2026-01-01T11:59:30Z",
                      "2026-01-01T12:00:00Z", "2026-01-01T12:05:00Z", "2026-01-01T11:59:30Z"},
        // A cursor an earlier pass left past the server's time comes back below it.
        WatermarkCase{"PreviousCursorPastTheServersTimeComesBack", "2026-01-01T08:00:00Z", "2026-01-01T13:00:00Z",
                      "2026-01-01T12:00:00Z", "2026-01-01T13:05:00Z", "2026-01-01T11:59:59Z"},
        // A row of this very second (an edit pushed just now) or one stamped by a clock ahead:
        // the cursor stays below the pass's second, so an edit made in it still counts as new.
        WatermarkCase{"RemoteRowInThePassesSecond", "2026-01-01T12:05:00.300Z", "2026-01-01T09:00:00Z",
                      "2026-01-01T12:05:00Z", "2026-01-01T12:05:00.500Z", "2026-01-01T12:04:59Z"},
        WatermarkCase{"RemoteRowFromAClockAhead", "2026-01-01T12:30:00Z", "2026-01-01T09:00:00Z",
                      "2026-01-01T12:05:00Z", "2026-01-01T12:05:00Z", "2026-01-01T12:04:59Z"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MaxDateTime, AbsentSideYieldsTheOtherAndATieGivesTheSecond) {
    const QDateTime a = at("2026-01-01T10:00:00Z");
    EXPECT_EQ(SyncConstants::maxDateTime(std::nullopt, a), a);
    EXPECT_EQ(SyncConstants::maxDateTime(a, std::nullopt), a);
    EXPECT_FALSE(SyncConstants::maxDateTime(std::nullopt, std::nullopt).has_value());
    const QDateTime sameInstantOtherZone = a.toOffsetFromUtc(3600);
    // QDateTime compares instants, so an equality check would pass for either argument. The offset
    // of 3600 seconds shows that the second one came back.
    EXPECT_EQ(SyncConstants::maxDateTime(a, sameInstantOtherZone)->offsetFromUtc(), 3600);
}

TEST(FullSyncCounter, ScopeRestoresTheCountAlsoWhenThePassThrows) {
    FullSyncCounter counter;
    try {
        // Scopes nest, each adding one, so the count reaches 2. The throw unwinds both, and their
        // destructors take it back to 0; a count left over from a failed pass would look like a
        // full sync still running.
        FullSyncCounter::Scope outer(counter);
        FullSyncCounter::Scope inner(counter);
        EXPECT_EQ(counter.activeFullSyncCount(), 2);
        throw std::runtime_error("pass failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(counter.activeFullSyncCount(), 0);
}

// ---- conflict resolution -----------------------------------------------------------------------------

struct ConflictCase {
    const char* name;
    // How the fields are read: a missing or text version counts as 1 and a real one is cut, 3.9 to
    // 3. A number in "updated_at" is epoch milliseconds, and text that is no date counts as the
    // epoch, which is before any cursor in use. 1767265200000 is 11:00 UTC on 1 January 2026, an
    // hour after kCursor.
    Json local;
    Json remote;
    // The local record counts as edited only if its time is later than this; the same instant is
    // not enough.
    const char* cursor;
    ConflictWinner winner;
};

class ConflictResolverTest : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(ConflictResolverTest, Winner) {
    // A reference, because the result points into these records and the last check compares the
    // addresses.
    const ConflictCase& c = GetParam();
    const ConflictResolution r = ConflictResolver().resolveConflict(c.local, c.remote, at(c.cursor));
    EXPECT_EQ(r.winner, c.winner);
    // A local winner has to be pushed. Anything else is settled by taking the remote record, which
    // is the auto_ type.
    EXPECT_EQ(r.type, c.winner == ConflictWinner::local ? ConflictResolutionType::push : ConflictResolutionType::auto_);
    // The resolution holds a pointer to the record passed in, not a copy, so both records must
    // outlive it.
    EXPECT_EQ(r.record, c.winner == ConflictWinner::local ? &c.local : &c.remote);
}

const char* kCursor = "2026-01-01T10:00:00Z";

// Where only one side is deleted, the deletion wins with an equal or higher version: 3 against 3
// holds, while 2 against 3 loses and the row comes back. Otherwise, also with both deleted, the
// local record wins only if it was edited after the cursor and its version is higher. So version 2
// against 2 goes to the remote side even with an edit an hour after the cursor, and version 5
// against 1 does too when the edit falls exactly on it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConflictResolverTest,
    ::testing::Values(
        ConflictCase{"NoVersionsRemoteWins", Json{{"updated_at", "2026-01-01T11:00:00Z"}}, Json::object(), kCursor,
                     ConflictWinner::remote},
        ConflictCase{"LocalTombstoneWithEqualVersionWins", Json{{"is_deleted", true}, {"version", 3}},
                     Json{{"version", 3}}, kCursor, ConflictWinner::local},
        ConflictCase{"LowerTombstoneLosesAndTheRowComesBack",
                     Json{{"is_deleted", true}, {"version", 2}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"version", 3}}, kCursor, ConflictWinner::remote},
        ConflictCase{"RemoteTombstoneWithEqualVersionWins", Json{{"version", 4}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"is_deleted", true}, {"version", 4}}, kCursor, ConflictWinner::remote},
        ConflictCase{"BothDeletedDecidedByTimeAndVersion",
                     Json{{"is_deleted", true}, {"version", 5}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"is_deleted", true}, {"version", 4}}, kCursor, ConflictWinner::local},
        ConflictCase{"LocalEditAfterCursorWithHigherVersionWins",
                     Json{{"version", 2}, {"updated_at", "2026-01-01T11:00:00Z"}}, Json{{"version", 1}}, kCursor,
                     ConflictWinner::local},
        ConflictCase{"EqualVersionsGoToRemote", Json{{"version", 2}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"version", 2}}, kCursor, ConflictWinner::remote},
        ConflictCase{"EditTimeEqualToCursorIsNotLater", Json{{"version", 5}, {"updated_at", "2026-01-01T10:00:00Z"}},
                     Json{{"version", 1}}, kCursor, ConflictWinner::remote},
        ConflictCase{"UnparsableLocalTimeIsEpoch", Json{{"version", 5}, {"updated_at", "not a date"}},
                     Json{{"version", 1}}, kCursor, ConflictWinner::remote},
        ConflictCase{"EpochMillisecondsLocalTime", Json{{"version", 2}, {"updated_at", 1767265200000LL}},
                     Json{{"version", 1}}, kCursor, ConflictWinner::local},
        ConflictCase{"RealVersionTruncated", Json{{"version", 3.9}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"version", 3}}, kCursor, ConflictWinner::remote},
        ConflictCase{"TextVersionReadsAsOne", Json{{"version", "3"}, {"updated_at", "2026-01-01T11:00:00Z"}},
                     Json{{"version", 1}}, kCursor, ConflictWinner::remote},
        ConflictCase{"DeletedFlagAsUpperCaseText", Json{{"is_deleted", "TRUE"}, {"version", 1}}, Json{{"version", 1}},
                     kCursor, ConflictWinner::local}),
    [](const auto& info) { return std::string(info.param.name); });

struct FlagCase {
    const char* name;
    Json value;
    bool expected;
};

class DeletedFlagTest : public ::testing::TestWithParam<FlagCase> {};

// flag takes a pointer to the value, which here stays in the test's parameter.
TEST_P(DeletedFlagTest, Reads) { EXPECT_EQ(sync_record::flag(&GetParam().value), GetParam().expected); }

// Text is true only as "1" or as "true" in any letter case, and it is not trimmed, so " true" is
// false. A number is true unless it is zero; null and a list are false, even a list holding 1.
INSTANTIATE_TEST_SUITE_P(Cases, DeletedFlagTest,
                         ::testing::Values(FlagCase{"TextOne", Json("1"), true},
                                           FlagCase{"UpperTrue", Json("TRUE"), true},
                                           FlagCase{"LeadingSpace", Json(" true"), false},
                                           FlagCase{"Yes", Json("yes"), false}, FlagCase{"TextZero", Json("0"), false},
                                           FlagCase{"TextFalse", Json("false"), false},
                                           FlagCase{"Real", Json(2.5), true}, FlagCase{"RealZero", Json(0.0), false},
                                           FlagCase{"Null", Json(nullptr), false},
                                           FlagCase{"List", Json::array({1}), false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- AI-processing authority -----------------------------------------------------------------------

TEST(AiProcessingStates, TrimmedAndCaseInsensitive) {
    // Unlike the deleted flag, a processing state is trimmed before it is compared.
    EXPECT_TRUE(isNonTerminalAiProcessingState(QStringLiteral(" Pending_Reprocess ")));
    EXPECT_FALSE(isNonTerminalAiProcessingState(QStringLiteral("completed")));
    // A missing state is not a finished one, so a record without it cannot end the local
    // processing.
    EXPECT_FALSE(isTerminalAiProcessingState(std::nullopt));
    // "none" counts as finished: there is no result to wait for.
    EXPECT_TRUE(isTerminalAiProcessingState(QStringLiteral("NONE")));
    // A local failure gives way to a finished remote state such as "partial". Where the remote
    // side failed too there is nothing better to take.
    EXPECT_TRUE(shouldHealFailedLocalFromRemote(QStringLiteral(" Failed "), QStringLiteral("PARTIAL")));
    EXPECT_FALSE(shouldHealFailedLocalFromRemote(QStringLiteral("failed"), QStringLiteral("failed")));
}

Json aiRemote(const char* state) {
    // Has the keys the overlay copies, with a null among them, and "url", which it must leave
    // alone.
    return Json{{"ai_processing_state", state},     {"ai_processed_at", "2026-01-01T11:00:00.000Z"},
                {"ai_model_used", "model-x"},       {"title", "Server title"},
                {"description", nullptr},           {"content_summary", "Summary"},
                {"category_id", "cat-1"},           {"content_language", "de"},
                {"ai_tags", "a,b"},                 {"url", "https://server.example"}};
}

TEST(OverlayTerminalRemoteAi, PendingLocalTakesEveryAiKeyPresentRemotely) {
    const Json winning{{"title", "Mine"}, {"url", "https://mine.example"}, {"ai_processing_state", "pending"}};
    // The local state is an argument of its own. The overlay goes by it and not by the record,
    // which in the next test has no state at all.
    const Json out = overlayTerminalRemoteAiFields(winning, winning, {}, QStringLiteral("pending"), aiRemote("completed"));
    EXPECT_EQ(out["title"], "Server title");
    EXPECT_EQ(out["ai_processing_state"], "completed");
    // A null that is present remotely is copied like any other value.
    EXPECT_TRUE(out["description"].is_null());
    EXPECT_EQ(out["ai_tags"], "a,b");
    EXPECT_EQ(out["url"], "https://mine.example") << "only the AI keys are laid over";
}

TEST(OverlayTerminalRemoteAi, LockedTitleStays) {
    const Json winning{{"title", "Mine"}};
    // The mark protects the title alone; the state still moves on from "processing" to "none".
    const Json out = overlayTerminalRemoteAiFields(winning, winning, {.title = true}, QStringLiteral("processing"), aiRemote("none"));
    EXPECT_EQ(out["title"], "Mine");
    EXPECT_EQ(out["ai_processing_state"], "none");
}

TEST(OverlayTerminalRemoteAi, NoOverlayUnlessLocalUnfinishedAndRemoteFinished) {
    const Json winning{{"title", "Mine"}};
    // "failed" does not count as unfinished here, so even a completed remote record is not laid
    // over it. The next two checks fail on the other side: a remote state still running, and none
    // at all.
    EXPECT_EQ(overlayTerminalRemoteAiFields(winning, winning, {}, QStringLiteral("failed"), aiRemote("completed")), winning);
    EXPECT_EQ(overlayTerminalRemoteAiFields(winning, winning, {}, QStringLiteral("processing"), aiRemote("processing")),
              winning);
    EXPECT_EQ(overlayTerminalRemoteAiFields(winning, winning, {}, QStringLiteral("pending"), Json::object()), winning);
}

TEST(OverlayTerminalRemoteAi, NonTextRemoteStateMakesTheRowUnusable) {
    // A state of the wrong type is refused with an exception. Reading it as absent would quietly
    // keep the local record.
    EXPECT_THROW(overlayTerminalRemoteAiFields(Json::object(), Json::object(), {}, QStringLiteral("pending"),
                                               Json{{"ai_processing_state", 3}}),
                 std::invalid_argument);
}

// ---- merge by field -----------------------------------------------------------------------------------

struct FieldMergeRuleCase {
    const char* name;
    // The value of "title" in the local record; remote and merged below are for the same key.
    Json local;
    Json remote;
    // The field's base; none: changed here from a base not known.
    std::optional<Json> base;
    // Whether the field is among those changed here at all.
    bool changedHere;
    // The side that gets the field when both changed it or when the base is not known. In the
    // other cases it must make no difference, so several rows set it to the side that does not
    // win.
    ConflictWinner bothChanged;
    Json merged;
};

// GoogleTest finds this overload by the type's namespace and prints the case's name instead of its
// bytes.
void PrintTo(const FieldMergeRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldMergeRuleTest : public ::testing::TestWithParam<FieldMergeRuleCase> {};

TEST_P(FieldMergeRuleTest, EachSidesOwnChangeStands) {
    const FieldMergeRuleCase& c = GetParam();
    const Json local{{"id", "l"}, {"title", c.local}, {"is_favorite", true}, {"version", 3}};
    const Json remote{{"id", "l"}, {"title", c.remote}, {"is_favorite", false}, {"version", 3}};
    // Maps a field changed here to the value it had before. A field that is not in the map was not
    // changed, whatever the local record says.
    LinksDao::FieldChanges changes;
    if (c.changedHere) {
        changes.insert(QStringLiteral("title"), c.base);
    }
    const Json merged = mergeLinkRecordsByField(local, remote, changes, c.bothChanged);
    EXPECT_EQ(merged["title"], c.merged);
    // The local record says true, but the field is not in changes, so a difference alone does not
    // make a local edit.
    EXPECT_EQ(merged["is_favorite"], false) << "a field not changed here is the server's";
    // What the merge leaves different from the server's record is the change still to push, so a
    // title equal to the server's must not be listed again.
    EXPECT_EQ(fieldChangesAgainst(merged, remote).contains(QStringLiteral("title")),
              merged["title"] != c.remote);
}

// The base tells who changed the field. Remote "Base" with base "Base" means only this side did,
// so "Mine" stands although the rule says remote; local "Base" gives "Theirs" in the same way.
// Clearing is a change too: null here against an untouched "Base" stays null. In
// ClearedHereNullThere the empty text and the null both differ from "Base", so the rule decides
// and the server's null is taken.
INSTANTIATE_TEST_SUITE_P(
    Cases, FieldMergeRuleTest,
    ::testing::Values(FieldMergeRuleCase{"ChangedHereOnly", Json("Mine"), Json("Base"), Json("Base"), true,
                                         ConflictWinner::remote, Json("Mine")},
                      FieldMergeRuleCase{"ChangedThereOnly", Json("Base"), Json("Theirs"), Json("Base"), true,
                                         ConflictWinner::local, Json("Theirs")},
                      FieldMergeRuleCase{"NotChangedHere", Json("Mine"), Json("Theirs"), std::nullopt, false,
                                         ConflictWinner::local, Json("Theirs")},
                      FieldMergeRuleCase{"BothChangedServerWins", Json("Mine"), Json("Theirs"), Json("Base"),
                                         true, ConflictWinner::remote, Json("Theirs")},
                      FieldMergeRuleCase{"BothChangedLocalWins", Json("Mine"), Json("Theirs"), Json("Base"),
                                         true, ConflictWinner::local, Json("Mine")},
                      FieldMergeRuleCase{"UnknownBaseGoesByTheRule", Json("Mine"), Json("Theirs"),
                                         std::nullopt, true, ConflictWinner::local, Json("Mine")},
                      FieldMergeRuleCase{"ClearedHereNullThere", Json(""), Json(nullptr), Json("Base"), true,
                                         ConflictWinner::remote, Json(nullptr)},
                      FieldMergeRuleCase{"ClearedHereOnly", Json(nullptr), Json("Base"), Json("Base"), true,
                                         ConflictWinner::remote, Json(nullptr)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldMergeRule, EveryFieldChangedWithNoBaseIsTheWholeRecordRule) {
    const Json local{{"title", "Mine"}, {"is_favorite", true}, {"description", "Text"}};
    const Json remote{{"title", "Theirs"}, {"is_favorite", false}, {"description", nullptr}};
    // The key kEveryField stands for all fields at once. With no base every one of them counts as
    // changed on both sides, so the given winner takes the whole record.
    const LinksDao::FieldChanges every{{LinksDao::kEveryField, std::nullopt}};
    EXPECT_EQ(mergeLinkRecordsByField(local, remote, every, ConflictWinner::local),
              (Json{{"title", "Mine"}, {"is_favorite", true}, {"description", "Text"}}));
    EXPECT_EQ(mergeLinkRecordsByField(local, remote, every, ConflictWinner::remote), remote);
}

// ---- duplicate-link merge ------------------------------------------------------------------------------

Json dupRecord(const char* title, const char* updatedAt, qint64 version) {
    // Both sides of a pair start with the same hash and the same empty fields, so a difference in
    // the result comes from the title, time, version or key that the test set.
    return Json{{"id", "x"},          {"content_hash", "h"},     {"title", title},       {"description", nullptr},
                {"is_favorite", false}, {"is_private", false},   {"category_id", nullptr}, {"updated_at", updatedAt},
                {"version", version}};
}

// No field is decided by the two records' times: they were written by two clocks.
class DuplicateTimesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DuplicateTimesTest, BothTextsHeldKeepTheServers) {
    Json local = dupRecord("Kept", GetParam(), 3);
    local["id"] = "a";
    // Both sides have a title and a category and no marks are given, so the server's value stands
    // for each.
    local["category_id"] = "c-local";
    Json server = dupRecord("Other", "2026-01-01T10:00:00.000Z", 2);
    server["id"] = "b";
    server["category_id"] = "c-server";
    const LinkDuplicateMergeResult r = mergeDuplicateLinkRecords(local, server);
    // The merged record lives on under the server's id; the local id "a" is the one given up.
    EXPECT_EQ(r.merged["id"], "b");
    EXPECT_EQ(r.merged["title"], "Other");
    EXPECT_EQ(r.merged["category_id"], "c-server");
    EXPECT_TRUE(r.mergedFields.isEmpty()) << r.mergedFields.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(r.changed);
    // Nothing was taken from the local side, so the version stays at 2, although the local one is
    // 3, and there is nothing to send.
    EXPECT_EQ(r.merged["version"], 2);
    EXPECT_EQ(r.merged["updated_at"], "2026-01-01T10:00:00.000Z");
}

// Ten minutes later than the server's time, ten minutes earlier, the same instant, and text that
// is no time: the outcome is the same for all four.
INSTANTIATE_TEST_SUITE_P(LocalTimes, DuplicateTimesTest,
                         ::testing::Values("2026-01-01T10:10:00.000Z", "2026-01-01T09:50:00.000Z",
                                           "2026-01-01T10:00:00Z", "soon"));

// What the user set on either row stands; the version moves past both and the record is a change
// made here, at the time given.
TEST(MergeDuplicateLinkRecords, WhatTheUserSetStandsAndTheMergeIsAChangeMadeHere) {
    Json local = dupRecord("Typed", "2026-01-01T09:00:00.000Z", 3);
    // An empty text with the user's mark is a decision and beats "Server text". Without the mark
    // it would count as empty and lose.
    local["description"] = "";
    local["category_id"] = "c-picked";
    Json server = dupRecord("Server", "2026-01-01T10:10:00.000Z", 2);
    server["description"] = "Server text";
    server["category_id"] = "c-server";
    DuplicateMarks marks;
    marks.local = UserSetOutputs{.title = true, .description = true, .category = true};
    // Earlier than the server row's 10:10, to show which of the two times the merged record takes.
    const QDateTime now = QDateTime(QDate(2026, 1, 1), QTime(10, 1), Qt::UTC);
    const LinkDuplicateMergeResult r = mergeDuplicateLinkRecords(local, server, marks, now);
    EXPECT_EQ(r.merged["title"], "Typed");
    EXPECT_EQ(r.merged["description"], "") << "a cleared description stays cleared";
    EXPECT_EQ(r.merged["category_id"], "c-picked");
    // The list names what differs from the server's record, including the time and version the
    // merge itself sets.
    EXPECT_EQ(r.mergedFields, (QStringList{"title", "description", "category_id", "updated_at", "version"}));
    // One above the higher of the two: 3 and 2 give 4.
    EXPECT_EQ(r.merged["version"], 4);
    // The given time is used as it is, even though the server's row has a later one.
    EXPECT_EQ(r.merged["updated_at"], "2026-01-01T10:01:00.000Z");

    // Set on the server's row (held here) too: that row's value stands.
    marks.server = UserSetOutputs{.title = true, .description = false, .category = true};
    const LinkDuplicateMergeResult both = mergeDuplicateLinkRecords(local, server, marks, now);
    EXPECT_EQ(both.merged["title"], "Server");
    // Only the local row is marked for the description, so its empty text still stands.
    EXPECT_EQ(both.merged["description"], "");
    EXPECT_EQ(both.merged["category_id"], "c-server");
}

struct MergeFieldCase {
    const char* name;
    const char* key;
    Json local;
    Json server;
    Json merged;
    // Whether the key is listed in mergedFields, that is, whether the result counts as a change to
    // the server's record.
    bool recorded;
};

class MergeFieldTest : public ::testing::TestWithParam<MergeFieldCase> {};

TEST_P(MergeFieldTest, PicksAndRecords) {
    const MergeFieldCase& c = GetParam();
    // A text picked from the local side shows the "non-empty first" rule.
    Json local = dupRecord("T", "2026-01-01T09:00:00Z", 1);
    Json server = dupRecord("T", "2026-01-01T10:00:00Z", 1);
    // Replaces one key on both sides; the titles are equal, so they add nothing to the result.
    local[c.key] = c.local;
    server[c.key] = c.server;
    // No marks are given, so no value counts as set by the user.
    const LinkDuplicateMergeResult r = mergeDuplicateLinkRecords(local, server);
    EXPECT_EQ(r.merged[c.key], c.merged);
    EXPECT_EQ(r.mergedFields.contains(QString::fromLatin1(c.key)), c.recorded);
}

// A text of blanks counts as empty and loses to "Notes"; with both sides empty the server's form
// stays. A number is written as text, 42 to "42", and that counts as a change. Favourite and
// private are true if either side is, and are recorded only when the server's flag, once read, was
// false: "TRUE" already reads as true, so it is not listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeFieldTest,
    ::testing::Values(
        MergeFieldCase{"BlankServerTextLosesToLocal", "description", Json("Notes"), Json("   "),
                       Json("Notes"), true},
        MergeFieldCase{"NullLocalEmptyServer", "description", Json(nullptr), Json(""), Json(""), false},
        MergeFieldCase{"NumberIsNeverEmpty", "raw_information", Json(nullptr), Json(42), Json("42"), true},
        MergeFieldCase{"CategoryOnlyLocal", "category_id", Json("c1"), Json(nullptr), Json("c1"), true},
        MergeFieldCase{"CategoriesDifferServerWins", "category_id", Json("c1"), Json("c2"), Json("c2"),
                       false},
        MergeFieldCase{"TextsDifferServerWins", "title", Json("Local"), Json("Server"), Json("Server"),
                       false},
        MergeFieldCase{"FavouriteOred", "is_favorite", Json(true), Json(false), Json(true), true},
        MergeFieldCase{"ServerFavouriteKept", "is_favorite", Json(false), Json(true), Json(true), false},
        MergeFieldCase{"PrivateAsUpperText", "is_private", Json(false), Json("TRUE"), Json(true), false},
        MergeFieldCase{"PrivateWithLeadingBlankIsFalse", "is_private", Json(false), Json(" true"),
                       Json(false), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeDuplicateLinkRecords, TextServerVersionReadsAsOne) {
    Json local = dupRecord("Local", "2026-01-01T10:00:01Z", 3);
    // A field the server's record lacks. Without it the merge would change nothing and the version
    // would not be raised.
    local["is_favorite"] = true;
    Json server = dupRecord("Other", "2026-01-01T10:00:00Z", 0);
    // Set afterwards because dupRecord takes only a number. The text reads as 1, so the higher
    // version is the local 3 and the result 4; read as a number it would give 8.
    server["version"] = "7";
    EXPECT_EQ(mergeDuplicateLinkRecords(local, server).merged["version"], 4);
}

TEST(MergeDuplicateLinkRecords, VersionStopsAtTheLargestInsteadOfOverflowing) {
    // One more than this does not fit, and overflow of a signed integer is undefined, so the
    // version has to stay where it is.
    const qint64 top = std::numeric_limits<qint64>::max();
    Json local = dupRecord("Local", "2026-01-01T10:00:01.000Z", top);
    local["is_favorite"] = true;
    const LinkDuplicateMergeResult r =
        mergeDuplicateLinkRecords(local, dupRecord("Other", "2026-01-01T10:00:00.000Z", top));
    // The merge still counts as a change although its version equals the server's, so changed has
    // to be asked and not the version.
    EXPECT_TRUE(r.changed);
    EXPECT_EQ(r.merged["version"], top);
}

// ---- catalogue locale ---------------------------------------------------------------------------------

class CatalogueLocaleTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(CatalogueLocaleTest, Normalises) {
    // The input is read as UTF-8; the expected codes are plain Latin letters.
    EXPECT_EQ(normalizeGlobalCategoryLocale(QString::fromUtf8(GetParam().first)),
              QString::fromLatin1(GetParam().second));
}

// The tag is split at "-" and "_", empty parts are skipped and letter case does not matter: "_fr_"
// gives "fr" and "TH" gives "th". The language alone is kept, except that Chinese with the region
// HK becomes "zh_HK", also when a script stands between, as in "zh-Hant-HK". A language without a
// catalogue, such as "ja", and a tag with nothing in it both give "en".
INSTANTIATE_TEST_SUITE_P(Cases, CatalogueLocaleTest,
                         ::testing::Values(std::pair{"", "en"}, std::pair{"   ", "en"}, std::pair{"de-AT", "de"},
                                           std::pair{"pt_BR", "pt"}, std::pair{"ZH-hk", "zh_HK"},
                                           std::pair{"zh-Hant-HK", "zh_HK"}, std::pair{"zh_TW", "zh"},
                                           std::pair{"es-419", "es"}, std::pair{"ja_JP", "en"},
                                           std::pair{"_fr_", "fr"}, std::pair{"__", "en"}, std::pair{"TH", "th"}));

// ---- workspace helpers -------------------------------------------------------------------------------

TEST(WorkspaceScope, RevocationIsOnly403WithItsCode) {
    // Takes the exception by its own type. make_exception_ptr copies by static type, so a
    // parameter of a base class would cut off the status and code.
    auto thrown = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_TRUE(isWorkspaceAccessRevoked(thrown(WorkspaceAccessRevokedException(QStringLiteral("w")))));
    EXPECT_TRUE(isWorkspaceAccessRevoked(
        thrown(QuorvelinApiException(QStringLiteral("no"), 403, QStringLiteral("workspace_access_revoked")))));
    // The right status with another code is an ordinary refusal, and the next check has the right
    // code with another status; both must match.
    EXPECT_FALSE(isWorkspaceAccessRevoked(thrown(QuorvelinApiException(QStringLiteral("no"), 403, QStringLiteral("forbidden")))));
    EXPECT_FALSE(isWorkspaceAccessRevoked(
        thrown(QuorvelinApiException(QStringLiteral("no"), 404, QStringLiteral("workspace_access_revoked")))));
    EXPECT_FALSE(isWorkspaceAccessRevoked(thrown(std::runtime_error("x"))));
}

TEST(WorkspaceScope, RethrowCarriesTheGivenWorkspace) {
    try {
        // The exception passed in names "old". The one thrown must name the workspace given here,
        // because that is the one the caller goes on to deal with.
        rethrowIfWorkspaceRevoked(std::make_exception_ptr(WorkspaceAccessRevokedException(QStringLiteral("old"))),
                                  QStringLiteral("ws-9"));
        FAIL();
    } catch (const WorkspaceAccessRevokedException& e) {
        EXPECT_EQ(e.workspaceId(), QStringLiteral("ws-9"));
        EXPECT_EQ(e.toString(), QStringLiteral("WorkspaceAccessRevokedException(workspaceId: ws-9)"));
    }
    // An error of another kind is thrown on with its own type and is not swallowed.
    EXPECT_THROW(rethrowIfWorkspaceRevoked(std::make_exception_ptr(std::logic_error("x")), QStringLiteral("w")),
                 std::logic_error);
}

TEST(WorkspaceScope, StampsWorkspaceOnlyWhereMissingButUserAlways) {
    // The three forms a record can come in: no workspace key, a null one, and one already filled
    // in.
    const std::vector<Json> in{Json{{"id", "a"}}, Json{{"id", "b"}, {"workspace_id", nullptr}},
                               Json{{"id", "c"}, {"workspace_id", "other"}, {"user_id", "u0"}}};
    const std::vector<Json> links = withWorkspaceIdBatch(in, QStringLiteral("ws"));
    EXPECT_EQ(links[0]["workspace_id"], "ws");
    EXPECT_EQ(links[1]["workspace_id"], "ws");
    // withWorkspaceIdBatch fills gaps only, so a workspace already named is kept.
    EXPECT_EQ(links[2]["workspace_id"], "other");
    EXPECT_FALSE(in[0].contains("workspace_id")) << "the input records stay as they were";
    // withWorkspaceAndUserBatch replaces both values: the third record's "other" becomes "ws" and
    // its "u0" becomes "u1". The two helpers are therefore not interchangeable for records that
    // already name a workspace.
    const std::vector<Json> tags = withWorkspaceAndUserBatch(in, QStringLiteral("ws"), QStringLiteral("u1"));
    EXPECT_EQ(tags[2]["workspace_id"], "ws");
    EXPECT_EQ(tags[2]["user_id"], "u1");
}

} // namespace
} // namespace qn
