// The server holds two tags whose names fold alike (it keeps both, each under the name it holds), and
// one of them is renamed here into a third spelling of that name (or the two swap their names here). The server refuses the new name,
// since the other tag's name folds like it, and there is no name to hand over: old and new fold alike.
// The pass settles it by taking the server's name back for the tag, whose name still folds like the
// one given; every entry keeps its tags, no tag goes, the names here are the server's, and later
// passes of either kind send no tag.

#include "core/domain/entities/tag_entity.h"
#include "database/daos/tags_dao.h"
#include "sync_test_fixture.h"

#include <map>

namespace qn::test {
namespace {

enum class RefusedPass { Differential, Full };

struct RefusedRenameCase {
    const char* name;
    RefusedPass pass;
    const char* keptName;    // the other server tag's name, untouched
    const char* renamedFrom; // the server's name of the tag renamed here
    const char* renamedTo;   // the name given here
    // The other tag takes the renamed tag's former name here too (a swap, by way of a third name).
    bool swapped = false;
};

void PrintTo(const RefusedRenameCase& c, std::ostream* os) { *os << c.name; }

class RefusedTagRenameTest : public SyncPassTest, public ::testing::WithParamInterface<RefusedRenameCase> {
protected:
    SyncResult runPass(RefusedPass pass) {
        return pass == RefusedPass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    }
    // Each entry's tags, as ids.
    std::map<QString, QStringList> pairings() {
        std::map<QString, QStringList> out;
        for (const LinkTag& row : await(device->db->selectRows<LinkTag>(QStringLiteral("SELECT * FROM link_tags")))) {
            out[row.linkId] << row.tagId;
        }
        for (auto& [linkId, ids] : out) {
            ids.sort();
        }
        return out;
    }
    QString localName(const QString& tagId) {
        return await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = ?"), {tagId}))
            .toString();
    }
};

TEST_P(RefusedTagRenameTest, ThePassTakesTheServersNameBackAndTheNextPassesSendNoTag) {
    const RefusedRenameCase& c = GetParam();
    const QString kept = QStringLiteral("tag-kept");
    const QString renamed = QStringLiteral("tag-renamed");
    backend->putTag(serverTag(kept, kPersonal, QString::fromUtf8(c.keptName)));
    backend->putTag(serverTag(renamed, kPersonal, QString::fromUtf8(c.renamedFrom)));
    for (const char* id : {"with-kept", "with-renamed", "with-both"}) {
        backend->putLink(serverLink(QString::fromLatin1(id), kPersonal, QString::fromLatin1(id)));
    }
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    ASSERT_EQ(localNames().size(), 2u) << "both server tags are kept here";
    await(device->db->tagsDao().addTagToLink(QStringLiteral("with-kept"), kept));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("with-renamed"), renamed));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("with-both"), kept));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("with-both"), renamed));
    const std::map<QString, QStringList> pairedBefore = pairings();
    clock->advance(std::chrono::minutes(5));
    const QString given = QString::fromUtf8(c.renamedTo);
    auto rename = [renamed, given, at = clock->now()](db::DbConnection& conn) {
        conn.executeUpdate(QStringLiteral("UPDATE tags SET name = ?, version = version + 1, updated_at = ? WHERE id = ?"),
                           {given, at, renamed}, {QStringLiteral("tags")});
    };
    if (!c.swapped) {
        await(device->db->run(std::move(rename)));
    } else {
        auto swap = [kept, renamed, from = QString::fromUtf8(c.renamedFrom), given, at = clock->now()](db::DbConnection& conn) {
            const auto name = [&](const QString& id, const QString& to) {
                conn.executeUpdate(
                    QStringLiteral("UPDATE tags SET name = ?, version = version + 1, updated_at = ? WHERE id = ?"),
                    {to, at, id}, {QStringLiteral("tags")});
            };
            name(renamed, QStringLiteral("stepping aside"));
            name(kept, from);
            name(renamed, given);
        };
        await(device->db->run(std::move(swap)));
    }
    clock->advance(std::chrono::seconds(30));

    const SyncResult settled = runPass(c.pass);

    EXPECT_TRUE(settled.success) << settled.failedPhases.join(',').toStdString();
    EXPECT_EQ(localNames(), serverNames()) << "the names here are the server's";
    EXPECT_EQ(serverNames().size(), 2u) << "no tag went on the server";
    EXPECT_EQ(pairings(), pairedBefore) << "an entry lost or changed a tag";
    EXPECT_EQ(tagNameKey(localName(renamed)), tagNameKey(given)) << "the entries' tag does not fold like the given name";

    for (const RefusedPass next : {RefusedPass::Differential, RefusedPass::Full}) {
        SCOPED_TRACE(next == RefusedPass::Full ? "next full pass" : "next differential pass");
        clock->advance(std::chrono::minutes(1));
        const int sentBefore = backend->count(QStringLiteral("POST /tags/batch"));
        const SyncResult again = runPass(next);
        EXPECT_TRUE(again.success) << again.failedPhases.join(',').toStdString();
        EXPECT_EQ(backend->count(QStringLiteral("POST /tags/batch")), sentBefore) << "a tag was sent again";
        EXPECT_EQ(localNames(), serverNames());
        EXPECT_EQ(pairings(), pairedBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, RefusedTagRenameTest,
    ::testing::Values(
        RefusedRenameCase{"diffGreek", RefusedPass::Differential, "σίσυφος", "ΣΊΣΥΦΟΣ", "Σίσυφος"},
        RefusedRenameCase{"fullGreek", RefusedPass::Full, "σίσυφος", "ΣΊΣΥΦΟΣ", "Σίσυφος"},
        RefusedRenameCase{"diffLatin", RefusedPass::Differential, "Über", "ÜBER", "über"},
        RefusedRenameCase{"fullLatin", RefusedPass::Full, "Über", "ÜBER", "über"},
        RefusedRenameCase{"diffGreekSwapped", RefusedPass::Differential, "σίσυφος", "ΣΊΣΥΦΟΣ", "σίσυφος", true},
        RefusedRenameCase{"fullGreekSwapped", RefusedPass::Full, "σίσυφος", "ΣΊΣΥΦΟΣ", "σίσυφος", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace qn::test
