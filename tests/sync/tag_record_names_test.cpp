// Tag names as both passes meet them: a server record whose name is no text or holds a control
// character is refused by itself, said in the diagnostics, and the rest is written; two server tags
// whose names only compare equal (letter case, the Kelvin sign, composed or combining accents) stay
// two, each with its pairings; tags made here that share a name become one before the push; a name
// typed here with a combining accent is the server's tag written with the accented letter.

#include "core/utils/app_logger.h"
#include "database/daos/tags_dao.h"
#include "sync_test_fixture.h"

#include <map>
#include <mutex>

namespace qn::test {
namespace {

enum class NamesPass { Differential, Full };

std::string passLabel(NamesPass pass) { return pass == NamesPass::Full ? "full" : "differential"; }
void PrintTo(NamesPass pass, std::ostream* os) { *os << passLabel(pass); }

// "café" with the accented letter, and with "e" and the combining acute accent.
const QString kCafeComposed = QStringLiteral("caf\u00e9");
const QString kCafeCombining = QStringLiteral("cafe\u0301");

class TagRecordNamesTest : public SyncPassTest {
protected:
    void SetUp() override {
        SyncPassTest::SetUp();
        AppLogger::setDiagnosticSink([this](const LogRecord& record) {
            if (record.isError) {
                const std::lock_guard lock(m_mutex);
                m_errors << record.message;
            }
        });
    }
    void TearDown() override {
        AppLogger::setDiagnosticSink(nullptr);
        SyncPassTest::TearDown();
    }
    SyncResult runPass(NamesPass pass) {
        return pass == NamesPass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    }
    void prime() {
        ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
        clock->advance(std::chrono::minutes(5));
    }
    // A tag made here, not yet sent.
    void makeLocalTag(const QString& id, const QString& name) {
        TagsCompanion tag;
        tag.id = id;
        tag.userId = kUser;
        tag.workspaceId = std::optional<QString>(kPersonal);
        tag.name = name;
        tag.createdAt = clock->now();
        tag.updatedAt = std::optional<QDateTime>(clock->now());
        await(device->db->tagsDao().insertTag(tag));
    }
    void pair(const QString& linkId, const QString& tagId) { await(device->db->tagsDao().addTagToLink(linkId, tagId)); }

    // Each link's tag ids.
    std::map<QString, QStringList> pairings() {
        std::map<QString, QStringList> out;
        for (const LinkTag& row : await(device->db->selectRows<LinkTag>(QStringLiteral("SELECT * FROM link_tags")))) {
            out[row.linkId] << row.tagId;
        }
        for (auto& [link, tags] : out) {
            tags.sort();
        }
        return out;
    }
    QStringList errors() {
        const std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    QStringList m_errors;
};

// ---- a record that is no tag ----------------------------------------------------------------------

struct BadNameCase {
    const char* name;
    NamesPass pass;
    Json value;
};

void PrintTo(const BadNameCase& c, std::ostream* os) { *os << c.name; }

class BadTagNameTest : public TagRecordNamesTest, public ::testing::WithParamInterface<BadNameCase> {};

TEST_P(BadTagNameTest, TheRecordIsRefusedAloneAndSaidAndTheRestIsWritten) {
    const BadNameCase& c = GetParam();
    prime();
    ASSERT_FALSE(HasFatalFailure());
    Json bad = serverTag(QStringLiteral("tag-bad"), kPersonal, QStringLiteral("placeholder"));
    bad["name"] = c.value;
    backend->putTag(std::move(bad));
    backend->putTag(serverTag(QStringLiteral("tag-good"), kPersonal, QStringLiteral("good")));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = runPass(c.pass);

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    const std::map<QString, QString> written{{QStringLiteral("tag-good"), QStringLiteral("good")}};
    EXPECT_EQ(localNames(), written) << "the record that is no tag was written";
    EXPECT_EQ(errors().filter(QStringLiteral("tag-bad")).size(), 1) << errors().join('\n').toStdString();
    clock->advance(std::chrono::minutes(1));
    EXPECT_TRUE(runPass(c.pass).success) << "the record stopped a later pass";
    EXPECT_EQ(localNames(), written);
}

INSTANTIATE_TEST_SUITE_P(
    Names, BadTagNameTest,
    ::testing::Values(BadNameCase{"fullNumber", NamesPass::Full, Json(12345)},
                      BadNameCase{"differentialNumber", NamesPass::Differential, Json(12345)},
                      BadNameCase{"fullTrue", NamesPass::Full, Json(true)},
                      BadNameCase{"fullNul", NamesPass::Full, Json(std::string("a\0b", 3))},
                      BadNameCase{"differentialNul", NamesPass::Differential, Json(std::string("a\0b", 3))},
                      BadNameCase{"fullLineFeed", NamesPass::Full, Json("two\nlines")},
                      BadNameCase{"differentialTab", NamesPass::Differential, Json("tab\there")},
                      BadNameCase{"fullDelete", NamesPass::Full, Json("del\x7f")},
                      BadNameCase{"differentialNextLine", NamesPass::Differential, Json("next\xc2\x85line")}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- two server tags whose names compare equal ---------------------------------------------------------

struct TwinNamesCase {
    const char* name;
    NamesPass pass;
    QString first;
    QString second;
    // Both records reach the device in one pass (else the first was synced, and paired, before).
    bool together;
};

void PrintTo(const TwinNamesCase& c, std::ostream* os) { *os << c.name; }

class ServerTwinTagsTest : public TagRecordNamesTest, public ::testing::WithParamInterface<TwinNamesCase> {};

TEST_P(ServerTwinTagsTest, EachKeepsItsRowAndItsPairings) {
    const TwinNamesCase& c = GetParam();
    backend->putLink(serverLink(QStringLiteral("e1"), kPersonal, QStringLiteral("One")));
    backend->putLink(serverLink(QStringLiteral("e2"), kPersonal, QStringLiteral("Two")));
    if (!c.together) {
        backend->putTag(serverTag(QStringLiteral("tag-1"), kPersonal, c.first));
    }
    prime();
    ASSERT_FALSE(HasFatalFailure());
    if (!c.together) {
        pair(QStringLiteral("e1"), QStringLiteral("tag-1"));
    } else {
        backend->putTag(serverTag(QStringLiteral("tag-1"), kPersonal, c.first));
    }
    // Another device's tag (or one the server held from before its names compared alike).
    backend->putTag(serverTag(QStringLiteral("tag-2"), kPersonal, c.second));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = runPass(c.pass);

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    const std::map<QString, QString> both{{QStringLiteral("tag-1"), c.first}, {QStringLiteral("tag-2"), c.second}};
    EXPECT_EQ(localNames(), both) << "one server tag was folded into the other";
    EXPECT_EQ(serverNames(), both);
    if (c.together) {
        pair(QStringLiteral("e1"), QStringLiteral("tag-1"));
    }
    pair(QStringLiteral("e2"), QStringLiteral("tag-2"));
    const std::map<QString, QStringList> paired{{QStringLiteral("e1"), {QStringLiteral("tag-1")}},
                                                {QStringLiteral("e2"), {QStringLiteral("tag-2")}}};
    EXPECT_EQ(pairings(), paired);

    // And so it stays, whichever pass comes next.
    for (const NamesPass next : {NamesPass::Differential, NamesPass::Full}) {
        clock->advance(std::chrono::minutes(1));
        const SyncResult again = runPass(next);
        EXPECT_TRUE(again.success) << passLabel(next) << ": " << again.failedPhases.join(',').toStdString();
        EXPECT_EQ(localNames(), both) << passLabel(next);
        EXPECT_EQ(serverNames(), both) << passLabel(next);
        EXPECT_EQ(pairings(), paired) << passLabel(next);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, ServerTwinTagsTest,
    ::testing::Values(
        TwinNamesCase{"fullGreek", NamesPass::Full, QStringLiteral("σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ"), false},
        TwinNamesCase{"differentialGreek", NamesPass::Differential, QStringLiteral("σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ"),
                      false},
        TwinNamesCase{"fullKelvin", NamesPass::Full, QStringLiteral("\u212a"), QStringLiteral("k"), false},
        TwinNamesCase{"differentialKelvin", NamesPass::Differential, QStringLiteral("\u212a"), QStringLiteral("k"), false},
        TwinNamesCase{"fullAccents", NamesPass::Full, kCafeComposed, kCafeCombining, false},
        TwinNamesCase{"differentialAccents", NamesPass::Differential, kCafeComposed, kCafeCombining, false},
        TwinNamesCase{"fullGreekTogether", NamesPass::Full, QStringLiteral("σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ"), true},
        TwinNamesCase{"differentialKelvinTogether", NamesPass::Differential, QStringLiteral("\u212a"),
                      QStringLiteral("k"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tags made here ----------------------------------------------------------------------------------

class LocalTagNamesTest : public TagRecordNamesTest, public ::testing::WithParamInterface<NamesPass> {};

// A database written before names compared beyond ASCII holds "über" and "Über", each on an entry,
// neither sent: the pass sends one tag that both entries carry, and does not fail.
TEST_P(LocalTagNamesTest, TagsMadeHereThatShareANameBecomeOneBeforeThePush) {
    prime();
    ASSERT_FALSE(HasFatalFailure());
    await(device->db->insert(localLink(QStringLiteral("fresh-1"), kPersonal, QStringLiteral("One"))));
    await(device->db->insert(localLink(QStringLiteral("fresh-2"), kPersonal, QStringLiteral("Two"))));
    makeLocalTag(QStringLiteral("tag-lower"), QStringLiteral("über"));
    clock->advance(std::chrono::seconds(1));
    makeLocalTag(QStringLiteral("tag-upper"), QStringLiteral("Über"));
    pair(QStringLiteral("fresh-1"), QStringLiteral("tag-lower"));
    pair(QStringLiteral("fresh-2"), QStringLiteral("tag-upper"));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = runPass(GetParam());

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    const std::map<QString, QString> one{{QStringLiteral("tag-lower"), QStringLiteral("über")}};
    EXPECT_EQ(localNames(), one) << "the older tag made here is the one kept";
    EXPECT_EQ(serverNames(), one);
    const std::map<QString, QStringList> paired{{QStringLiteral("fresh-1"), {QStringLiteral("tag-lower")}},
                                                {QStringLiteral("fresh-2"), {QStringLiteral("tag-lower")}}};
    EXPECT_EQ(pairings(), paired);
    clock->advance(std::chrono::minutes(1));
    EXPECT_TRUE(runPass(GetParam()).success);
    EXPECT_EQ(localNames(), one);
}

// The server holds "café" written with the accented letter; "café" is made here with the combining
// accent (typed so, or from an older database): it is the server's tag, not a second one that reads
// the same on every device.
TEST_P(LocalTagNamesTest, ANameMadeHereWithACombiningAccentIsTheServersComposedName) {
    backend->putTag(serverTag(QStringLiteral("tag-server"), kPersonal, kCafeComposed));
    backend->putLink(serverLink(QStringLiteral("e1"), kPersonal, QStringLiteral("One")));
    prime();
    ASSERT_FALSE(HasFatalFailure());
    pair(QStringLiteral("e1"), QStringLiteral("tag-server"));
    await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
    makeLocalTag(QStringLiteral("tag-here"), kCafeCombining);
    pair(QStringLiteral("fresh"), QStringLiteral("tag-here"));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = runPass(GetParam());

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    const std::map<QString, QString> one{{QStringLiteral("tag-server"), kCafeComposed}};
    EXPECT_EQ(localNames(), one);
    EXPECT_EQ(serverNames(), one) << "a second tag of the same name reached the server";
    const std::map<QString, QStringList> paired{{QStringLiteral("e1"), {QStringLiteral("tag-server")}},
                                                {QStringLiteral("fresh"), {QStringLiteral("tag-server")}}};
    EXPECT_EQ(pairings(), paired);
}

INSTANTIATE_TEST_SUITE_P(Passes, LocalTagNamesTest, ::testing::Values(NamesPass::Differential, NamesPass::Full),
                         [](const auto& info) { return passLabel(info.param); });

} // namespace
} // namespace qn::test
