// Local rows that share their content with links of the server's list under ids of their own: before
// folding one into that link, the full pass asks the server where it files the row's own id. It asks
// only about rows the server may hold, a bounded number a pass, each once; a row it could not ask
// about waits as it is.

#include "sync_test_fixture.h"

namespace qn::test {
namespace {

constexpr int kCopies = 1000;
const QString kPlaceRoute = QStringLiteral("GET /links/{id}");

class LinkPlaceLookupTest : public SyncPassTest {
protected:
    // kCopies server links, and here a row of each one's content under an id of its own. A row
    // `acknowledged` went up once (the server may hold it) and was edited here since; the others
    // never left this device.
    void seedCopies(bool acknowledged) {
        std::vector<LinksCompanion> rows;
        for (int i = 0; i < kCopies; ++i) {
            const QString n = QString::number(i);
            Json record = serverLink(QStringLiteral("server-") + n, kPersonal, QStringLiteral("Server ") + n);
            record["content_hash"] = toJson(QStringLiteral("hash-") + n);
            backend->putLink(std::move(record));
            LinksCompanion row =
                localLink(QStringLiteral("local-") + n, kPersonal, QStringLiteral("Local ") + n);
            row.contentHash = std::optional<QString>(QStringLiteral("hash-") + n);
            if (acknowledged) {
                row.version = 2;
                row.syncedAt = std::optional<QDateTime>(clock->now().addSecs(-60));
            }
            rows.push_back(std::move(row));
        }
        auto write = [rows = std::move(rows)](db::DbConnection& c) {
            c.transaction([&rows](db::DbConnection& tx) {
                for (const LinksCompanion& row : rows) {
                    tx.insert(row);
                }
            });
        };
        await(device->db->run(std::move(write)));
        clock->advance(std::chrono::minutes(1));
    }

    int copiesHere() {
        return static_cast<int>(await(device->db->selectRows<LinkEntry>(
                                          QStringLiteral("SELECT * FROM links WHERE id LIKE 'local-%'")))
                                    .size());
    }
    int copiesOnServer() const {
        int n = 0;
        for (const Json& record : backend->links(kPersonal, true)) {
            n += toQString(record.value("id", std::string())).startsWith(QStringLiteral("local-")) ? 1 : 0;
        }
        return n;
    }
    // The waits the client took before sending a failed request again (1, 2 and 4 s).
    int retryWaits() const {
        return static_cast<int>(std::count_if(clock->delays().begin(), clock->delays().end(), [](auto wait) {
            return wait == std::chrono::seconds(1) || wait == std::chrono::seconds(2) ||
                   wait == std::chrono::seconds(4);
        }));
    }
    SyncResult fullPass() {
        clock->advance(std::chrono::minutes(1));
        backend->clearRequests();
        clock->clearDelays();
        return drive(device->fullSync(kPersonal, true), 120000);
    }
};

// Rows never sent (an import, a guest's rows) cannot be the server's own links: they fold into the
// links of their content without a question.
TEST_F(LinkPlaceLookupTest, RowsNeverSentFoldWithoutALookUp) {
    seedCopies(false);
    ASSERT_TRUE(fullPass().success);
    EXPECT_EQ(backend->count(kPlaceRoute), 0);
    EXPECT_EQ(copiesHere(), 0) << "a copy was not folded into the server's link of its content";
    EXPECT_EQ(copiesOnServer(), 0);
}

// Rows the server acknowledged once are asked about, at most the bound a pass; the rest wait as they
// are, and the next pass asks about others.
TEST_F(LinkPlaceLookupTest, AcknowledgedRowsAreAskedAboutABoundedNumberAPass) {
    seedCopies(true);
    const int bound = static_cast<int>(FullSyncService::kMaxLinkPlaceLookupsPerPass);
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_TRUE(fullPass().success);
        EXPECT_EQ(backend->count(kPlaceRoute), bound);
        // The server holds none of them: the rows asked about fold, the others stay.
        EXPECT_EQ(copiesHere(), kCopies - pass * bound);
    }
    EXPECT_EQ(copiesOnServer(), 0) << "a row waiting for its look-up went up";
}

// A failing look-up is sent once, without a wait, and ends the asking for the pass; every row waits
// as it is, and the pass says how many.
TEST_F(LinkPlaceLookupTest, AFailingLookUpCostsOneRequestAndNoWait) {
    seedCopies(true);
    backend->failAlways(kPlaceRoute, FakeFault::withStatus(500));
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        SyncLogLines log;
        fullPass();
        EXPECT_EQ(backend->count(kPlaceRoute), 1);
        EXPECT_EQ(retryWaits(), 0);
        EXPECT_EQ(copiesHere(), kCopies);
        EXPECT_TRUE(log.contains(QStringLiteral("Links: %1 row(s) wait").arg(kCopies)));
    }
    EXPECT_EQ(copiesOnServer(), 0) << "a row waiting for its look-up went up";

    backend->clearFaults();
    ASSERT_TRUE(fullPass().success);
    EXPECT_EQ(copiesHere(), kCopies - static_cast<int>(FullSyncService::kMaxLinkPlaceLookupsPerPass));
}

} // namespace
} // namespace qn::test
