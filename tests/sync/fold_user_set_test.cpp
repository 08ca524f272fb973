// An entry saved again here while offline, with a typed description and a picked category, folds into
// the server's link of its content (a full pass, a differential pass's push, or the editor's push).
// What the user set stands whatever the two clocks say, and the survivor carries it as the user's:
// the run the server finishes over the survivor later does not replace it, here or on the server.

#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kFoldServerLink = QStringLiteral("server-link");
const QString kFoldSavedAgain = QStringLiteral("saved-again");
const QString kFoldPickedCategory = QStringLiteral("g-picked");
const QString kFoldOtherCategory = QStringLiteral("g-other");
const QString kFoldRunCategory = QStringLiteral("g-run");
const QString kFoldTyped = QStringLiteral("Typed here");

enum class FoldBy { full, differential, push };

struct FoldCase {
    const char* name;
    FoldBy by;
    // The server's clock minus the device's.
    std::chrono::seconds serverAhead;
};

void PrintTo(const FoldCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyFoldUserSetTest : public SyncLayerTest, public ::testing::WithParamInterface<FoldCase> {
protected:
    std::string serverNow() const {
        return toStdString((clock->now() + GetParam().serverAhead).toUTC().toString(Qt::ISODateWithMs));
    }

    void sync(LayerDevice& d) { runSync(d, GetParam().by == FoldBy::full); }

    QString text(const Json& record, const char* key) const {
        const auto it = record.find(key);
        return it == record.end() || it->is_null() ? QString() : toQString(it->get<std::string>());
    }
};

TEST_P(CopyFoldUserSetTest, WhatTheUserSetOnTheCopyStandsOnTheSurvivor) {
    const FoldCase& c = GetParam();
    backend->setServerClockOffset(c.serverAhead);
    for (const QString& id : {kFoldPickedCategory, kFoldOtherCategory, kFoldRunCategory}) {
        backend->putGlobalCategory(Json{{"id", toStdString(id)},
                                        {"canonical_key", toStdString(id)},
                                        {"translations", Json{{"de", toStdString(id)}}}});
    }
    std::unique_ptr<LayerDevice> d = layerDevice();
    clock->advance(std::chrono::minutes(1));
    // The server's link awaits its run; the device takes it.
    Json original =
        serverLink(kFoldServerLink, kPersonal, QStringLiteral("Server title"), 1, toQString(serverNow()));
    original["description"] = "Server description";
    original["category_id"] = toStdString(kFoldOtherCategory);
    original["ai_processing_state"] = "pending";
    backend->putLink(original);
    runSync(*d, true);
    ASSERT_TRUE(rowOf(*d, kFoldServerLink));

    // Offline, the same page is saved again, with a description typed and a category picked.
    clock->advance(std::chrono::minutes(1));
    LinksCompanion copy = localLink(kFoldSavedAgain, kPersonal, QStringLiteral("Saved again"));
    copy.url = std::optional<QString>(QStringLiteral("https://example.com/") + kFoldServerLink);
    copy.contentHash = std::optional<QString>(QStringLiteral("hash-") + kFoldServerLink);
    copy.description = std::optional<QString>(kFoldTyped);
    copy.categoryId = std::optional<QString>(kFoldPickedCategory);
    copy.createdAt = clock->now();
    copy.updatedAt = clock->now();
    await(d->db->insert(copy));
    d->titleLock->descriptionSet.insert(kFoldSavedAgain);
    d->titleLock->categorySet.insert(kFoldSavedAgain);

    clock->advance(std::chrono::minutes(1));
    if (c.by == FoldBy::push) {
        drive(d->repository().pushLinkToRemoteIfOnline(kFoldSavedAgain));
    } else {
        sync(*d);
    }
    ASSERT_FALSE(rowOf(*d, kFoldSavedAgain)) << "folded into the server's link";
    EXPECT_TRUE(d->titleLock->descriptionSet.contains(kFoldServerLink))
        << "the survivor carries the user's description";
    EXPECT_TRUE(d->titleLock->categorySet.contains(kFoldServerLink))
        << "the survivor carries the user's category";

    // The server finishes the run over the survivor; the device syncs.
    clock->advance(std::chrono::minutes(1));
    backend->patchLink(kFoldServerLink, Json{{"ai_processing_state", "completed"},
                                             {"description", "Run description"},
                                             {"category_id", toStdString(kFoldRunCategory)},
                                             {"content_summary", "Run summary"},
                                             {"updated_at", serverNow()}});
    for (int i = 0; i < 2; ++i) {
        clock->advance(std::chrono::minutes(1));
        sync(*d);
    }

    const std::optional<LinkEntry> row = rowOf(*d, kFoldServerLink);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->description, kFoldTyped);
    EXPECT_EQ(row->categoryId, kFoldPickedCategory);
    EXPECT_EQ(row->contentSummary, QStringLiteral("Run summary")) << "the run's other results come";
    const std::optional<Json> held = backend->link(kFoldServerLink);
    ASSERT_TRUE(held);
    EXPECT_EQ(text(*held, "description"), kFoldTyped);
    EXPECT_EQ(text(*held, "category_id"), kFoldPickedCategory);
}

INSTANTIATE_TEST_SUITE_P(
    Folds, CopyFoldUserSetTest,
    ::testing::Values(
        FoldCase{"FullServerTenMinutesAhead", FoldBy::full, std::chrono::minutes(10)},
        FoldCase{"FullServerTenMinutesBehind", FoldBy::full, -std::chrono::minutes(10)},
        FoldCase{"FullSameClock", FoldBy::full, std::chrono::seconds(0)},
        FoldCase{"DifferentialServerTenMinutesAhead", FoldBy::differential, std::chrono::minutes(10)},
        FoldCase{"DifferentialServerTenMinutesBehind", FoldBy::differential, -std::chrono::minutes(10)},
        FoldCase{"DifferentialSameClock", FoldBy::differential, std::chrono::seconds(0)},
        FoldCase{"PushServerTenMinutesAhead", FoldBy::push, std::chrono::minutes(10)},
        FoldCase{"PushServerTenMinutesBehind", FoldBy::push, -std::chrono::minutes(10)},
        FoldCase{"PushSameClock", FoldBy::push, std::chrono::seconds(0)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
