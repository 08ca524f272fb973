// A workspace with 10,000 tags on the home list of a signed-in run: the tags are written to the
// database, the list and the tag list take them in, and the run's sync pushes them all to the server,
// a full pass or a differential one, without the UI thread working more than a bounded stretch.
// The server (the fake backend) answers on the UI thread too, as it does for every screen test.

#include "database/daos/tags_dao.h"
#include "database/tables.h"
#include "shell/app_services.h"
#include "state/home/link_list_model.h"
#include "state/settings/preference_notifiers.h"
#include "state/filter/tag_list_model.h"
#include "sync/sync_engine.h"

#include "support/quick_ui.h"
#include "support/screen_harness.h"
#include "support/ui_thread_stall_probe.h"


#include <chrono>

namespace qn {
namespace {

constexpr int kCatalogueTags = 10'000;
constexpr int kTaggedEntries = 4;

// The aim is 100 ms. A sanitizer build runs every allocation several times slower; its ceiling is
// a second: a push that made every record of the catalogue at once took 1.2 s and more there, and a
// server that compared each pushed tag with every stored one held the thread for many seconds.
constexpr int kCatalogueStallFactor = test::kAddressSanitized ? 10 : 1;
constexpr std::chrono::milliseconds kCatalogueStall{100 * kCatalogueStallFactor};

int countShown(QQuickItem* root, const QString& objectName) {
    int count = 0;
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible()) {
            count += (child->objectName() == objectName ? 1 : 0) + countShown(child, objectName);
        }
    }
    return count;
}

struct CatalogueCase {
    const char* name;
    bool fullPass;
};

class TagCatalogueTest : public test::ScreenHarness, public ::testing::WithParamInterface<CatalogueCase> {
protected:
    // Entries of the user's workspace, newest first: "plain" carries none of the tags and shows at
    // the top; the older ones carry three each.
    void saveEntries() {
        const QDateTime base = clock().now().addDays(-1);
        for (int i = 0; i <= kTaggedEntries; ++i) {
            LinkEntity link;
            link.id = i == 0 ? QStringLiteral("plain") : QStringLiteral("tagged-%1").arg(i);
            link.userId = test::kHarnessUser;
            link.workspaceId = test::kHarnessUser;
            link.title = i == 0 ? QStringLiteral("Plain entry") : QStringLiteral("Tagged entry %1").arg(i);
            link.url = QStringLiteral("https://news.example/") + link.id;
            link.sourceType = QStringLiteral("manual");
            link.aiProcessingState = QStringLiteral("none");
            link.createdAt = base.addSecs(-60 * i);
            link.updatedAt = link.createdAt;
            test::awaitTask(services().linkRepository()->saveLink(link));
        }
    }

    // The catalogue as one write brings it, changed now (after the last sync's cursor).
    void writeCatalogue() {
        const QDateTime now = clock().now();
        auto write = [now](db::DbConnection& c) {
            for (int i = 0; i < kCatalogueTags; ++i) {
                TagsCompanion tag;
                tag.id = QStringLiteral("ws-tag-%1").arg(i);
                tag.userId = test::kHarnessUser;
                tag.workspaceId = std::optional<QString>(test::kHarnessUser);
                tag.name = QStringLiteral("workspace tag %1").arg(i, 5, 10, QLatin1Char('0'));
                tag.createdAt = now;
                tag.updatedAt = std::optional<QDateTime>(now);
                TagsDao::insertTag(c, tag);
            }
            for (int e = 1; e <= kTaggedEntries; ++e) {
                for (int k = 0; k < 3; ++k) {
                    TagsDao::addTagToLink(c, QStringLiteral("tagged-%1").arg(e),
                                          QStringLiteral("ws-tag-%1").arg((e * 3 + k) * 97 % kCatalogueTags));
                }
            }
        };
        test::awaitTask(services().database()->transaction(std::move(write)));
    }

    // Runs a sync pass of the run's engine to its end, once a pass still running (the one the run
    // starts with) has ended: a trigger meanwhile would only be folded into a re-run.
    bool sync(bool fullPass) {
        const std::shared_ptr<SyncEngine>& engine = services().syncEngine();
        if (!test::waitUntil([&] { return !engine->isRunning(); }, 120000)) {
            return false;
        }
        QCoro::Task<> pass = engine->triggerSync(fullPass);
        return test::waitUntil([&] { return pass.isReady() && !engine->isRunning(); }, 120000);
    }
};

// The tags arrive on the home list (the top entry carries none of them, the others show theirs) and
// the tag list holds them all; the run's sync then pushes the whole catalogue to the server, a
// request of at most 500 tags at a time. Neither holds the UI thread for a long stretch.
TEST_P(TagCatalogueTest, AWorkspaceOfTenThousandTagsIsShownAndPushedWithoutStallingTheWindow) {
    start();
    state().viewMode()->setMode(ViewMode::detailed);
    saveEntries();
    open(QStringLiteral("/"));
    ASSERT_TRUE(test::waitUntil([&] { return state().linkList()->count() == kTaggedEntries + 1; }));
    // The run's first pass, so that the one measured below starts from a synced workspace.
    ASSERT_TRUE(sync(true));
    QQuickTest::qWaitForPolish(window());

    // The fake server answers on the UI thread too; its own work is not the program's.
    test::UiThreadStallProbe probe;
    probe.exclude([this] { return backend().http().servingTime(); });
    probe.restart();
    writeCatalogue();
    ASSERT_TRUE(test::waitUntil([&] {
        return state().tagList()->count() == kCatalogueTags && !state().tagList()->isLoading() &&
               countShown(window()->contentItem(), QStringLiteral("linkCardTagFlow")) >= kTaggedEntries;
    }, 60000));
    QQuickTest::qWaitForPolish(window());
    test::waitUntil([] { return false; }, 200);
    EXPECT_LT(probe.longest().count(), kCatalogueStall.count()) << "the tags arriving";
    const LinkEntity& top = state().linkList()->linkAt(0);
    EXPECT_EQ(top.id, QStringLiteral("plain"));
    EXPECT_TRUE(top.tags.isEmpty());
    EXPECT_EQ(state().linkList()->linkAt(1).tags.size(), 3);

    const QString batchRoute = QStringLiteral("POST /tags/batch");
    backend().clearRequests();
    probe.restart();
    ASSERT_TRUE(sync(GetParam().fullPass));
    test::waitUntil([] { return false; }, 200);
    EXPECT_LT(probe.longest().count(), kCatalogueStall.count()) << "the sync pushing the tags";
    EXPECT_EQ(backend().tags(test::kHarnessUser).size(), size_t(kCatalogueTags));
    const QList<test::RecordedRequest> batches = backend().requests(batchRoute);
    EXPECT_EQ(batches.size(), kCatalogueTags / 500);
    for (const test::RecordedRequest& batch : batches) {
        const Json body = batch.json();
        EXPECT_LE(body.value("records", Json::array()).size(), 500u);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, TagCatalogueTest,
                         ::testing::Values(CatalogueCase{"full", true}, CatalogueCase{"differential", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn
