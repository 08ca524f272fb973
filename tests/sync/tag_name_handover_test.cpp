// Tag names that pass from one tag to another (tags are unique by workspace and name): a name made or
// renamed here that another device gave a tag first, names shifted along a run of tags, two names
// swapped, each in a differential and a full pass. After the pass the names here are the server's,
// no pairing is lost or left naming a missing tag, the local tag's entry reaches the server, and the
// next pass is clean. A tag row the pass cannot write fails the phase and holds the cursor.

#include "core/utils/app_logger.h"
#include "database/daos/tags_dao.h"
#include "sync_test_fixture.h"

#include <map>
#include <mutex>

namespace qn::test {
namespace {

enum class NamePass { Differential, Full };
enum class NameScene {
    // A tag made here, not yet sent, named "urgent", on an entry; another device renamed a tag this
    // device knows from "todo" to "urgent".
    NewLocalNameTakenThere,
    // A tag renamed here from "b" to "c", not yet sent; another device renamed another tag to "c".
    LocalRenameIntoANameTakenThere,
    // Another device shifted the names of 260 tags by one: tag i took the name tag i+1 had.
    ShiftedNames,
    // Another device swapped the names of two tags.
    SwappedNames,
    // The names of two tags swapped here, not yet sent: each takes the name the other gives up.
    LocalSwappedNames,
};

struct NameHandoverCase {
    const char* name;
    NamePass pass;
    NameScene scene;
};

void PrintTo(const NameHandoverCase& c, std::ostream* os) { *os << c.name; }

constexpr int kShifted = 260;

QString shiftedId(int i) { return QStringLiteral("shift-%1").arg(i, 3, 10, QLatin1Char('0')); }
QString shiftedName(int i) { return QStringLiteral("name %1").arg(i, 3, 10, QLatin1Char('0')); }

class TagNameHandoverTest : public SyncPassTest, public ::testing::WithParamInterface<NameHandoverCase> {
protected:
    SyncResult runPass() {
        return GetParam().pass == NamePass::Full ? drive(device->fullSync(kPersonal, true), 120000)
                                                 : drive(device->diffSync(kPersonal), 120000);
    }

    // A tag made here: unsent until a pass pushes it.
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
    // A rename made here: version + 1, updated_at now.
    void renameLocalTag(const QString& id, const QString& name) {
        auto edit = [id, name, at = clock->now()](db::DbConnection& c) {
            c.executeUpdate(QStringLiteral("UPDATE tags SET name = ?, version = version + 1, updated_at = ? WHERE id = ?"),
                            {name, at, id}, {QStringLiteral("tags")});
        };
        await(device->db->run(std::move(edit)));
    }
    // A rename another device made and sent.
    void renameOnServer(const QString& id, const QString& name) {
        Json record = *backend->tag(id);
        record["name"] = toJson(name);
        record["version"] = record.value("version", 1) + 1;
        backend->putTag(std::move(record));
    }
    void pair(const QString& linkId, const QString& tagId) {
        await(device->db->tagsDao().addTagToLink(linkId, tagId));
    }

    // Each link's tags as names, and the pairings naming no tag.
    std::map<QString, QStringList> pairedNames() {
        std::map<QString, QStringList> out;
        for (const auto& [linkId, tagId] : pairs()) {
            const QVariant name =
                await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = ?"), {tagId}));
            out[linkId] << (name.isNull() ? QStringLiteral("<missing %1>").arg(tagId) : name.toString());
        }
        for (auto& [linkId, names] : out) {
            names.sort();
        }
        return out;
    }
    std::vector<std::pair<QString, QString>> pairs() {
        std::vector<std::pair<QString, QString>> out;
        for (const LinkTag& row : await(device->db->selectRows<LinkTag>(QStringLiteral("SELECT * FROM link_tags")))) {
            out.emplace_back(row.linkId, row.tagId);
        }
        return out;
    }
    int danglingPairings() {
        return await(device->db->customSelectValue(
                         QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE tag_id NOT IN (SELECT id FROM tags)")))
            .toInt();
    }

    // The scene before the last full pass, that pass, and what changed on both sides since. Gives the
    // pairings, by names, the pass must leave; fills the entry made here with its tag.
    std::map<QString, QStringList> setUpScene(QString* localEntry) {
        const NameScene scene = GetParam().scene;
        auto prime = [&] {
            const SyncResult first = drive(device->fullSync(kPersonal, true), 120000);
            ASSERT_TRUE(first.success);
            clock->advance(std::chrono::minutes(5));
        };
        switch (scene) {
        case NameScene::NewLocalNameTakenThere: {
            backend->putTag(serverTag(QStringLiteral("todo"), kPersonal, QStringLiteral("todo")));
            backend->putLink(serverLink(QStringLiteral("known"), kPersonal, QStringLiteral("Known")));
            prime();
            pair(QStringLiteral("known"), QStringLiteral("todo"));
            await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
            makeLocalTag(QStringLiteral("urgent-here"), QStringLiteral("urgent"));
            pair(QStringLiteral("fresh"), QStringLiteral("urgent-here"));
            *localEntry = QStringLiteral("fresh");
            renameOnServer(QStringLiteral("todo"), QStringLiteral("urgent"));
            return {{QStringLiteral("known"), {QStringLiteral("urgent")}},
                    {QStringLiteral("fresh"), {QStringLiteral("urgent")}}};
        }
        case NameScene::LocalRenameIntoANameTakenThere: {
            backend->putTag(serverTag(QStringLiteral("tag-b"), kPersonal, QStringLiteral("b")));
            backend->putTag(serverTag(QStringLiteral("tag-x"), kPersonal, QStringLiteral("x")));
            backend->putLink(serverLink(QStringLiteral("with-b"), kPersonal, QStringLiteral("B")));
            backend->putLink(serverLink(QStringLiteral("with-x"), kPersonal, QStringLiteral("X")));
            prime();
            pair(QStringLiteral("with-b"), QStringLiteral("tag-b"));
            pair(QStringLiteral("with-x"), QStringLiteral("tag-x"));
            await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
            pair(QStringLiteral("fresh"), QStringLiteral("tag-b"));
            *localEntry = QStringLiteral("fresh");
            renameLocalTag(QStringLiteral("tag-b"), QStringLiteral("c"));
            renameOnServer(QStringLiteral("tag-x"), QStringLiteral("c"));
            return {{QStringLiteral("with-b"), {QStringLiteral("c")}},
                    {QStringLiteral("with-x"), {QStringLiteral("c")}},
                    {QStringLiteral("fresh"), {QStringLiteral("c")}}};
        }
        case NameScene::ShiftedNames: {
            for (int i = 0; i < kShifted; ++i) {
                backend->putTag(serverTag(shiftedId(i), kPersonal, shiftedName(i)));
            }
            backend->putLink(serverLink(QStringLiteral("all"), kPersonal, QStringLiteral("All")));
            prime();
            std::map<QString, QStringList> expected;
            for (int i = 0; i < kShifted; ++i) {
                pair(QStringLiteral("all"), shiftedId(i));
                expected[QStringLiteral("all")] << shiftedName(i + 1);
            }
            expected[QStringLiteral("all")].sort();
            await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
            pair(QStringLiteral("fresh"), shiftedId(0));
            expected[QStringLiteral("fresh")] = {shiftedName(1)};
            *localEntry = QStringLiteral("fresh");
            for (int i = 0; i < kShifted; ++i) {
                renameOnServer(shiftedId(i), shiftedName(i + 1));
            }
            return expected;
        }
        case NameScene::SwappedNames: {
            backend->putTag(serverTag(QStringLiteral("tag-a"), kPersonal, QStringLiteral("alpha")));
            backend->putTag(serverTag(QStringLiteral("tag-b"), kPersonal, QStringLiteral("beta")));
            backend->putLink(serverLink(QStringLiteral("with-a"), kPersonal, QStringLiteral("A")));
            prime();
            pair(QStringLiteral("with-a"), QStringLiteral("tag-a"));
            await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
            pair(QStringLiteral("fresh"), QStringLiteral("tag-b"));
            *localEntry = QStringLiteral("fresh");
            renameOnServer(QStringLiteral("tag-a"), QStringLiteral("beta"));
            renameOnServer(QStringLiteral("tag-b"), QStringLiteral("alpha"));
            return {{QStringLiteral("with-a"), {QStringLiteral("beta")}},
                    {QStringLiteral("fresh"), {QStringLiteral("alpha")}}};
        }
        case NameScene::LocalSwappedNames: {
            backend->putTag(serverTag(QStringLiteral("tag-a"), kPersonal, QStringLiteral("alpha")));
            backend->putTag(serverTag(QStringLiteral("tag-b"), kPersonal, QStringLiteral("beta")));
            backend->putLink(serverLink(QStringLiteral("with-a"), kPersonal, QStringLiteral("A")));
            prime();
            pair(QStringLiteral("with-a"), QStringLiteral("tag-a"));
            await(device->db->insert(localLink(QStringLiteral("fresh"), kPersonal, QStringLiteral("Made here"))));
            pair(QStringLiteral("fresh"), QStringLiteral("tag-b"));
            *localEntry = QStringLiteral("fresh");
            // As the tag editor swaps them: one steps aside so the other can take its name.
            renameLocalTag(QStringLiteral("tag-a"), QStringLiteral("stepping aside"));
            renameLocalTag(QStringLiteral("tag-b"), QStringLiteral("alpha"));
            renameLocalTag(QStringLiteral("tag-a"), QStringLiteral("beta"));
            return {{QStringLiteral("with-a"), {QStringLiteral("beta")}},
                    {QStringLiteral("fresh"), {QStringLiteral("alpha")}}};
        }
        }
        return {};
    }
};

TEST_P(TagNameHandoverTest, TheNamesHereBecomeTheServersAndNoPairingIsLost) {
    QString localEntry;
    const std::map<QString, QStringList> expectedPairs = setUpScene(&localEntry);
    ASSERT_FALSE(HasFatalFailure());
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = runPass();

    EXPECT_TRUE(result.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(localNames(), serverNames()) << "the names here are the server's";
    EXPECT_EQ(pairedNames(), expectedPairs);
    EXPECT_EQ(danglingPairings(), 0);
    EXPECT_TRUE(backend->link(localEntry).has_value()) << "the entry made here reached the server";
    for (const auto& [linkId, tagId] : pairs()) {
        EXPECT_TRUE(backend->tag(tagId).has_value()) << "the pairing of " << linkId.toStdString() << " names "
                                                     << tagId.toStdString() << ", which the server lacks";
    }
    const std::optional<SyncMetaData> after = meta(*device, kPersonal);

    clock->advance(std::chrono::minutes(1));
    const SyncResult second = runPass();
    EXPECT_TRUE(second.success) << result.failedPhases.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(localNames(), serverNames());
    EXPECT_EQ(pairedNames(), expectedPairs);
    EXPECT_EQ(danglingPairings(), 0);
    ASSERT_TRUE(after.has_value());
    EXPECT_GT(*meta(*device, kPersonal)->lastSyncAt, *after->lastSyncAt) << "the second pass moved the cursor";
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, TagNameHandoverTest,
    ::testing::Values(
        NameHandoverCase{"diffNewLocalNameTakenThere", NamePass::Differential, NameScene::NewLocalNameTakenThere},
        NameHandoverCase{"fullNewLocalNameTakenThere", NamePass::Full, NameScene::NewLocalNameTakenThere},
        NameHandoverCase{"diffLocalRenameIntoANameTakenThere", NamePass::Differential,
                         NameScene::LocalRenameIntoANameTakenThere},
        NameHandoverCase{"fullLocalRenameIntoANameTakenThere", NamePass::Full, NameScene::LocalRenameIntoANameTakenThere},
        NameHandoverCase{"diffShiftedNames", NamePass::Differential, NameScene::ShiftedNames},
        NameHandoverCase{"fullShiftedNames", NamePass::Full, NameScene::ShiftedNames},
        NameHandoverCase{"diffSwappedNames", NamePass::Differential, NameScene::SwappedNames},
        NameHandoverCase{"fullSwappedNames", NamePass::Full, NameScene::SwappedNames},
        NameHandoverCase{"diffLocalSwappedNames", NamePass::Differential, NameScene::LocalSwappedNames},
        NameHandoverCase{"fullLocalSwappedNames", NamePass::Full, NameScene::LocalSwappedNames}),
    [](const auto& info) { return std::string(info.param.name); });

class TagNameHandoverPassTest : public SyncPassTest, public ::testing::WithParamInterface<NamePass> {
protected:
    SyncResult runPass() {
        return GetParam() == NamePass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    }
    // Runs `act` once, when the pass begins writing the tags it read from the server.
    void whenTagsAreWritten(std::function<void()> act) {
        auto once = std::make_shared<std::function<void()>>(std::move(act));
        auto fire = [once] {
            if (*once) {
                std::exchange(*once, {})();
            }
        };
        if (GetParam() == NamePass::Full) {
            device->full->setTagWriteHook([fire](int) { fire(); });
        } else {
            device->beforePhaseWrite = [fire](QString at) -> QCoro::Task<> {
                if (at == QLatin1String("tags")) {
                    fire();
                }
                co_return;
            };
        }
    }
};

void PrintTo(NamePass pass, std::ostream* os) { *os << (pass == NamePass::Full ? "full" : "differential"); }

// A rename made here into a name another device gives a tag after this pass read the server's tags:
// the server refuses the name, so the pass fails rather than count the rename sent, and leaves no
// placeholder name on the server. The next pass folds the tag here into the server's tag of that
// name, its pairings with it, and the names here are the server's.
TEST_P(TagNameHandoverPassTest, ARenameIntoANameTakenDuringThePassFailsThePushAndTheNextPassFolds) {
    backend->putTag(serverTag(QStringLiteral("tag-b"), kPersonal, QStringLiteral("b")));
    backend->putTag(serverTag(QStringLiteral("tag-z"), kPersonal, QStringLiteral("z")));
    backend->putLink(serverLink(QStringLiteral("with-b"), kPersonal, QStringLiteral("B")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    clock->advance(std::chrono::minutes(5));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("with-b"), QStringLiteral("tag-b")));
    // Another device's rename, so that the pass has a tag of the server's to write.
    Json z = *backend->tag(QStringLiteral("tag-z"));
    z["name"] = toJson(QStringLiteral("zz"));
    z["version"] = z.value("version", 1) + 1;
    backend->putTag(std::move(z));
    auto rename = [at = clock->now()](db::DbConnection& c) {
        c.executeUpdate(QStringLiteral("UPDATE tags SET name = 'c', version = version + 1, updated_at = ? WHERE id = 'tag-b'"),
                        {at}, {QStringLiteral("tags")});
    };
    await(device->db->run(std::move(rename)));
    clock->advance(std::chrono::seconds(30));
    whenTagsAreWritten([this] { backend->putTag(serverTag(QStringLiteral("tag-c"), kPersonal, QStringLiteral("c"))); });

    const SyncResult refused = runPass();
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.failedPhases.contains(QStringLiteral("tags"))) << refused.failedPhases.join(',').toStdString();
    ASSERT_TRUE(backend->tag(QStringLiteral("tag-b")).has_value());
    EXPECT_EQ(toQString(backend->tag(QStringLiteral("tag-b"))->value("name", std::string())), QStringLiteral("b"))
        << "the server keeps its own name for the tag, not a placeholder";

    clock->advance(std::chrono::minutes(1));
    const SyncResult next = runPass();
    EXPECT_TRUE(next.success) << next.failedPhases.join(',').toStdString();
    std::map<QString, QString> local;
    for (const Tag& tag : await(device->db->selectRows<Tag>(
             QStringLiteral("SELECT * FROM tags WHERE workspace_id = ? AND is_deleted = 0"), {kPersonal}))) {
        local[tag.id] = tag.name;
    }
    std::map<QString, QString> server;
    for (const Json& record : backend->tags(kPersonal)) {
        server[toQString(record.value("id", std::string()))] = toQString(record.value("name", std::string()));
    }
    EXPECT_EQ(local, server);
    const QVariant paired = await(device->db->customSelectValue(
        QStringLiteral("SELECT tags.name FROM link_tags JOIN tags ON tags.id = link_tags.tag_id WHERE link_id = 'with-b'")));
    EXPECT_EQ(paired.toString(), QStringLiteral("c"));
}

// A tag row the database refuses (here a trigger) fails the tag phase: the cursor stays where it
// was, and the next pass, once the row can be written, brings it.
class UnwritableTagRowTest : public SyncPassTest, public ::testing::WithParamInterface<NamePass> {
protected:
    SyncResult runPass() {
        return GetParam() == NamePass::Full ? drive(device->fullSync(kPersonal, true))
                                            : drive(device->diffSync(kPersonal));
    }
    void refuseTagRow(const QString& id, bool refuse) {
        auto ddl = [id, refuse](db::DbConnection& c) {
            for (const char* verb : {"INSERT", "UPDATE"}) {
                const QString trigger = QStringLiteral("refuse_tag_%1").arg(QString::fromLatin1(verb).toLower());
                c.execute(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger));
                if (refuse) {
                    // The id is the test's own constant: part of the statement text, not outside input.
                    c.execute(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON tags WHEN NEW.id = '%3' BEGIN "
                                             "SELECT RAISE(ABORT, 'refused by the test'); END")
                                  .arg(trigger, QLatin1String(verb), id));
                }
            }
        };
        await(device->db->run(std::move(ddl)));
    }
    void renameOnServer(const QString& id, const QString& name) {
        Json record = *backend->tag(id);
        record["name"] = toJson(name);
        record["version"] = record.value("version", 1) + 1;
        backend->putTag(std::move(record));
    }
};

TEST_P(UnwritableTagRowTest, FailsThePhaseAndHoldsTheCursor) {
    backend->putTag(serverTag(QStringLiteral("t-1"), kPersonal, QStringLiteral("one")));
    backend->putTag(serverTag(QStringLiteral("t-2"), kPersonal, QStringLiteral("two")));
    const SyncResult first = drive(device->fullSync(kPersonal, true));
    ASSERT_TRUE(first.success);
    clock->advance(std::chrono::minutes(5));
    const QDateTime cursor = *meta(*device, kPersonal)->lastSyncAt;
    renameOnServer(QStringLiteral("t-1"), QStringLiteral("one, renamed"));
    renameOnServer(QStringLiteral("t-2"), QStringLiteral("two, renamed"));
    backend->putTag(serverTag(QStringLiteral("t-3"), kPersonal, QStringLiteral("three")));
    refuseTagRow(QStringLiteral("t-2"), true);
    clock->advance(std::chrono::seconds(30));

    const SyncResult failed = runPass();

    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.failedPhases.contains(QStringLiteral("tags"))) << failed.failedPhases.join(',').toStdString();
    EXPECT_EQ(*meta(*device, kPersonal)->lastSyncAt, cursor) << "the cursor moved past a row never written";

    refuseTagRow(QStringLiteral("t-2"), false);
    clock->advance(std::chrono::minutes(1));
    const SyncResult next = runPass();
    EXPECT_TRUE(next.success) << next.failedPhases.join(',').toStdString();
    const auto name = [&](const char* id) {
        return await(device->db->customSelectValue(QStringLiteral("SELECT name FROM tags WHERE id = ?"),
                                                   {QString::fromLatin1(id)}))
            .toString();
    };
    EXPECT_EQ(name("t-1"), QStringLiteral("one, renamed"));
    EXPECT_EQ(name("t-2"), QStringLiteral("two, renamed"));
    EXPECT_EQ(name("t-3"), QStringLiteral("three"));
    EXPECT_GT(*meta(*device, kPersonal)->lastSyncAt, cursor);
}

INSTANTIATE_TEST_SUITE_P(Passes, TagNameHandoverPassTest, ::testing::Values(NamePass::Differential, NamePass::Full),
                         [](const auto& info) { return std::string(info.param == NamePass::Full ? "full" : "differential"); });
INSTANTIATE_TEST_SUITE_P(Passes, UnwritableTagRowTest, ::testing::Values(NamePass::Differential, NamePass::Full),
                         [](const auto& info) {
                             return std::string(info.param == NamePass::Full ? "full" : "differential");
                         });

// A thousand tags renamed on the server since the last pass: the differential pass writes them a
// slice at a time, so that what the screens watch and read is served between the writes instead of
// waiting for all of them (one commit of every changed tag held the database for seconds).
TEST_F(SyncPassTest, TheDifferentialPassWritesManyChangedTagsInSlicesTheScreensReadBetween) {
    constexpr int kTags = 1000;
    const auto id = [](int i) { return QStringLiteral("many-%1").arg(i, 4, 10, QLatin1Char('0')); };
    for (int i = 0; i < kTags; ++i) {
        backend->putTag(serverTag(id(i), kPersonal, QStringLiteral("tag %1").arg(i)));
    }
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true), 120000).success);
    clock->advance(std::chrono::minutes(5));
    for (int i = 0; i < kTags; ++i) {
        backend->putTag(serverTag(id(i), kPersonal, QStringLiteral("renamed %1").arg(i), 2));
    }
    clock->advance(std::chrono::seconds(30));
    const CountsSeen seen = countsSeenDuringDiffPass(
        *device, QStringLiteral("tags"), QStringLiteral("SELECT COUNT(*) FROM tags WHERE name LIKE 'renamed %'"), kTags);

    EXPECT_TRUE(seen.result.success) << seen.result.failedPhases.join(',').toStdString();
    EXPECT_TRUE(seen.sawPart(kTags)) << "the screens saw none of the renamed tags or all of them, never a part: the "
                                        "writes were one commit";
}

// The server swaps the names of two tags here and sends, between the two records, a record that is
// no tag (it has no name), or the database refuses the write of the tag whose name the other
// took. The record that is no tag is refused by itself, said in the diagnostics, and the swap is
// written; a refused write takes back the placeholder its slice gave, so no tag is ever left under
// one. In both passes.
class TagSwapBesideAFaultTest : public SyncPassTest, public ::testing::WithParamInterface<NamePass> {
protected:
    void SetUp() override {
        SyncPassTest::SetUp();
        AppLogger::setDiagnosticSink([this](const LogRecord& record) {
            if (record.isError) {
                const std::lock_guard lock(m_mutex);
                m_errors << record.message;
            }
        });
        backend->putTag(serverTag(QStringLiteral("tag-p"), kPersonal, QStringLiteral("p")));
        backend->putTag(serverTag(QStringLiteral("tag-q"), kPersonal, QStringLiteral("q")));
        ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
        clock->advance(std::chrono::minutes(5));
    }
    void TearDown() override {
        AppLogger::setDiagnosticSink(nullptr);
        SyncPassTest::TearDown();
    }
    SyncResult runPass() {
        return GetParam() == NamePass::Full ? drive(device->fullSync(kPersonal, true)) : drive(device->diffSync(kPersonal));
    }
    void renameOnServer(const QString& id, const QString& name) {
        Json record = *backend->tag(id);
        record["name"] = toJson(name);
        record["version"] = record.value("version", 1) + 1;
        backend->putTag(std::move(record));
    }
    std::map<QString, QString> localNames() {
        std::map<QString, QString> names;
        for (const Tag& tag : await(device->db->selectRows<Tag>(QStringLiteral("SELECT * FROM tags")))) {
            names[tag.id] = tag.name;
        }
        return names;
    }
    QStringList errors() {
        const std::lock_guard lock(m_mutex);
        return m_errors;
    }

private:
    std::mutex m_mutex;
    QStringList m_errors;
};

const std::map<QString, QString> kSwapped{{QStringLiteral("tag-p"), QStringLiteral("q")},
                                          {QStringLiteral("tag-q"), QStringLiteral("p")}};

TEST_P(TagSwapBesideAFaultTest, ARecordThatIsNoTagIsRefusedByItselfAndTheRestIsWritten) {
    renameOnServer(QStringLiteral("tag-q"), QStringLiteral("p"));
    Json notATag = serverTag(QStringLiteral("tag-r"), kPersonal, QStringLiteral("r"));
    notATag["name"] = nullptr;
    backend->putTag(std::move(notATag));
    renameOnServer(QStringLiteral("tag-p"), QStringLiteral("q"));

    const SyncResult result = runPass();

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    EXPECT_EQ(localNames(), kSwapped) << "the swap is written and the record that is no tag is not";
    EXPECT_TRUE(errors().filter(QStringLiteral("tag-r")).size() == 1) << errors().join('\n').toStdString();
    clock->advance(std::chrono::minutes(1));
    const SyncResult next = runPass();
    EXPECT_TRUE(next.success) << "the record stopped a later pass: " << next.failedPhases.join(',').toStdString();
    EXPECT_EQ(localNames(), kSwapped);
}

// A tag new to this device takes tag-p's name while tag-p takes another; tag-p's write is refused.
TEST_P(TagSwapBesideAFaultTest, AWriteRefusedAfterItsNameWasParkedLeavesNoPlaceholder) {
    backend->putTag(serverTag(QStringLiteral("tag-n"), kPersonal, QStringLiteral("p")));
    renameOnServer(QStringLiteral("tag-p"), QStringLiteral("p2"));
    auto refuse = [](db::DbConnection& c) {
        c.execute(QStringLiteral("CREATE TRIGGER refuse_tag_p BEFORE INSERT ON tags WHEN NEW.id = 'tag-p' BEGIN "
                                 "SELECT RAISE(ABORT, 'refused by the test'); END"));
    };
    await(device->db->run(std::move(refuse)));

    const SyncResult failed = runPass();
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.failedPhases.contains(QStringLiteral("tags"))) << failed.failedPhases.join(',').toStdString();
    const std::map<QString, QString> untouched{{QStringLiteral("tag-p"), QStringLiteral("p")},
                                               {QStringLiteral("tag-q"), QStringLiteral("q")}};
    EXPECT_EQ(localNames(), untouched) << "a placeholder outlived the write that made it";

    auto allow = [](db::DbConnection& c) { c.execute(QStringLiteral("DROP TRIGGER refuse_tag_p")); };
    await(device->db->run(std::move(allow)));
    clock->advance(std::chrono::minutes(1));
    EXPECT_TRUE(runPass().success);
    const std::map<QString, QString> written{{QStringLiteral("tag-n"), QStringLiteral("p")},
                                             {QStringLiteral("tag-p"), QStringLiteral("p2")},
                                             {QStringLiteral("tag-q"), QStringLiteral("q")}};
    EXPECT_EQ(localNames(), written);
}

INSTANTIATE_TEST_SUITE_P(Passes, TagSwapBesideAFaultTest, ::testing::Values(NamePass::Differential, NamePass::Full),
                         [](const auto& info) { return info.param == NamePass::Full ? "full" : "differential"; });

// Another device deletes a tag that entries here carry (and, in one case, this device renamed it
// meanwhile; the delete wins): after either pass no pairing names a missing or deleted tag.
struct PairedTagDeleteCase {
    const char* name;
    NamePass pass;
    bool renamedHere;
};

class PairedTagDeleteTest : public SyncPassTest, public ::testing::WithParamInterface<PairedTagDeleteCase> {};

TEST_P(PairedTagDeleteTest, TheDeletedTagTakesItsPairingsWithIt) {
    backend->putTag(serverTag(QStringLiteral("tag-gone"), kPersonal, QStringLiteral("gone")));
    backend->putTag(serverTag(QStringLiteral("tag-kept"), kPersonal, QStringLiteral("kept")));
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("L1")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    await(device->db->tagsDao().addTagToLink(QStringLiteral("l1"), QStringLiteral("tag-gone")));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("l1"), QStringLiteral("tag-kept")));
    clock->advance(std::chrono::minutes(5));
    if (GetParam().renamedHere) {
        auto rename = [at = clock->now()](db::DbConnection& c) {
            c.executeUpdate(QStringLiteral("UPDATE tags SET name = 'mine', updated_at = ? WHERE id = 'tag-gone'"), {at},
                            {QStringLiteral("tags")});
        };
        await(device->db->run(std::move(rename)));
    }
    backend->softDeleteTag(QStringLiteral("tag-gone"));
    clock->advance(std::chrono::seconds(30));

    const SyncResult result = GetParam().pass == NamePass::Full ? drive(device->fullSync(kPersonal, true))
                                                                : drive(device->diffSync(kPersonal));

    EXPECT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    EXPECT_EQ(await(device->db->customSelectValue(
                        QStringLiteral("SELECT COUNT(*) FROM link_tags lt LEFT JOIN tags t ON t.id = lt.tag_id "
                                       "WHERE t.id IS NULL OR t.is_deleted = 1")))
                  .toInt(),
              0)
        << "a pairing names a missing or deleted tag";
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE link_id = 'l1'")))
                  .toInt(),
              1)
        << "the other pairing stays";
}

INSTANTIATE_TEST_SUITE_P(Passes, PairedTagDeleteTest,
                         ::testing::Values(PairedTagDeleteCase{"differential", NamePass::Differential, false},
                                           PairedTagDeleteCase{"full", NamePass::Full, false},
                                           PairedTagDeleteCase{"differentialOverARename", NamePass::Differential, true},
                                           PairedTagDeleteCase{"fullOverARename", NamePass::Full, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another device deleted a tag named "both"; this device, which never had it or removed it already,
// made a tag of that name on an entry and has not sent it. A deleted tag holds no name: the full
// pass sends the tag made here, and the next full pass (meeting the deleted tag's row the first one
// wrote) keeps it and its pairing.
TEST_F(SyncPassTest, ATagMadeUnderTheNameOfATagDeletedThereReachesTheServerInTheFullPass) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("L1")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    backend->putTag(serverTag(QStringLiteral("tag-gone"), kPersonal, QStringLiteral("both")));
    backend->softDeleteTag(QStringLiteral("tag-gone"));
    clock->advance(std::chrono::minutes(1));
    TagsCompanion mine;
    mine.id = QStringLiteral("tag-mine");
    mine.userId = kUser;
    mine.workspaceId = std::optional<QString>(kPersonal);
    mine.name = QStringLiteral("both");
    mine.createdAt = clock->now();
    mine.updatedAt = std::optional<QDateTime>(clock->now());
    await(device->db->tagsDao().insertTag(mine));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("l1"), QStringLiteral("tag-mine")));

    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        clock->advance(std::chrono::minutes(1));
        const SyncResult result = drive(device->fullSync(kPersonal, true));
        ASSERT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
        const std::optional<Json> sent = backend->tag(QStringLiteral("tag-mine"));
        ASSERT_TRUE(sent) << "the tag made here never reached the server";
        EXPECT_FALSE(sent->value("is_deleted", false));
        EXPECT_EQ(sent->value("name", std::string()), "both");
        EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral(
                            "SELECT COUNT(*) FROM link_tags lt JOIN tags t ON t.id = lt.tag_id "
                            "WHERE lt.link_id = 'l1' AND t.id = 'tag-mine' AND t.is_deleted = 0 AND t.name = 'both'")))
                      .toInt(),
                  1)
            << "the tag made here or its pairing is gone";
    }
}

// A tag made here (not sent) and a tag the server holds swap their names here; the full pass sends
// both names: the tag made here takes the name the other gives up rather than fold into it.
TEST_F(SyncPassTest, ANameSwappedHereFromAServerTagToATagMadeHereReachesTheServerInTheFullPass) {
    backend->putLink(serverLink(QStringLiteral("l1"), kPersonal, QStringLiteral("L1")));
    backend->putTag(serverTag(QStringLiteral("tag-known"), kPersonal, QStringLiteral("both")));
    ASSERT_TRUE(drive(device->fullSync(kPersonal, true)).success);
    clock->advance(std::chrono::minutes(1));
    TagsCompanion made;
    made.id = QStringLiteral("tag-made");
    made.userId = kUser;
    made.workspaceId = std::optional<QString>(kPersonal);
    made.name = QStringLiteral("other");
    made.createdAt = clock->now();
    made.updatedAt = std::optional<QDateTime>(clock->now());
    await(device->db->tagsDao().insertTag(made));
    await(device->db->tagsDao().addTagToLink(QStringLiteral("l1"), QStringLiteral("tag-made")));
    auto swap = [at = clock->now()](db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            const auto rename = [&](const char* id, const char* name) {
                tx.executeUpdate(QStringLiteral("UPDATE tags SET name = ?, version = version + 1, updated_at = ? WHERE id = ?"),
                                 {QString::fromLatin1(name), at, QString::fromLatin1(id)}, {QStringLiteral("tags")});
            };
            rename("tag-made", "swapping");
            rename("tag-known", "other");
            rename("tag-made", "both");
        });
    };
    await(device->db->run(std::move(swap)));
    clock->advance(std::chrono::minutes(1));

    const SyncResult result = drive(device->fullSync(kPersonal, true));

    ASSERT_TRUE(result.success) << result.failedPhases.join(',').toStdString();
    const std::optional<Json> sent = backend->tag(QStringLiteral("tag-made"));
    ASSERT_TRUE(sent) << "the tag made here was folded into the tag that gave its name up";
    EXPECT_EQ(sent->value("name", std::string()), "both");
    EXPECT_EQ(backend->tag(QStringLiteral("tag-known"))->value("name", std::string()), "other");
    EXPECT_EQ(await(device->db->customSelectValue(QStringLiteral(
                        "SELECT COUNT(*) FROM link_tags lt JOIN tags t ON t.id = lt.tag_id "
                        "WHERE lt.link_id = 'l1' AND t.id = 'tag-made' AND t.name = 'both'")))
                  .toInt(),
              1);
}

} // namespace
} // namespace qn::test
