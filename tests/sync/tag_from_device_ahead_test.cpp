// A tag another device wrote while its clock ran ahead of this device's reaches this device with that
// device's time. It is the server's tag, not a change made here: no pass sends it back, however many
// run before this device's clock passes its time.

#include "sync_test_fixture.h"

namespace qn::test {
namespace {

struct TagsAheadCase {
    const char* name;
    int tags;
};

void PrintTo(const TagsAheadCase& c, std::ostream* os) {
    *os << c.name;
}

class TagFromDeviceAheadTest : public SyncPassTest, public ::testing::WithParamInterface<TagsAheadCase> {
protected:
    int tagRecordsSent() const {
        int n = 0;
        for (const RecordedRequest& r : backend->requests(QStringLiteral("POST /tags/batch"))) {
            const Json body = Json::parse(r.body.toStdString(), nullptr, false);
            if (body.is_object() && body.contains("records") && body["records"].is_array()) {
                n += static_cast<int>(body["records"].size());
            }
        }
        return n;
    }
};

TEST_P(TagFromDeviceAheadTest, IsNeverSentBackByTheDifferentialPasses) {
    const int tags = GetParam().tags;
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    // As the other device, 30 minutes ahead, sent them.
    const std::string ahead = clock->now().addSecs(30 * 60).toString(Qt::ISODateWithMs).toStdString();
    for (int i = 0; i < tags; ++i) {
        Json record =
            serverTag(QStringLiteral("ahead-%1").arg(i), kPersonal, QStringLiteral("ahead %1").arg(i));
        record["updated_at"] = ahead;
        record["created_at"] = ahead;
        backend->putTag(std::move(record));
    }

    std::vector<int> sent;
    for (int pass = 0; pass < 4; ++pass) {
        clock->advance(std::chrono::minutes(1));
        backend->clearRequests();
        ASSERT_TRUE(drive(device->diffSync(kPersonal), 120000).success) << "pass " << pass;
        sent.push_back(tagRecordsSent());
    }
    EXPECT_EQ(sent, std::vector<int>(4, 0)) << "tag records sent by each pass";
    EXPECT_EQ(localNames().size(), static_cast<size_t>(tags));
}

INSTANTIATE_TEST_SUITE_P(Tags, TagFromDeviceAheadTest,
                         ::testing::Values(TagsAheadCase{"One", 1}, TagsAheadCase{"TenThousand", 10000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
