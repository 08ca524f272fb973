// Two devices act on one entry: A first, sending it, then B, which has not seen A's act, on another
// field (or the same one, or by a delete) and sends it at once: by a differential pass, a full pass
// or the single-link push an editor's save makes. Then both sync twice. Every field ends as its
// latest act made it, on both devices and the server; where both changed one field, the first to
// reach the server stands (equal versions go to the server's record); a delete stands against an
// edit of the same version.

#include "sync_layer_fixture.h"

namespace qn::test {
namespace {

const QString kMergedEntry = QStringLiteral("merged-entry");
const QString kMergePicked = QStringLiteral("g-picked");

enum class Act { title, clearDescription, favourite, makePrivate, pickCategory, move, remove };
enum class Send { differential, full, push };

// The fields the acts change, as an entry holds them.
struct Fields {
    QString title = QStringLiteral("Server title");
    QString description = QStringLiteral("Server description");
    bool favourite = false;
    bool isPrivate = false;
    QString category;
    // Where the entry is filed, as the test's workspace (here) or the other one (moved).
    bool moved = false;
    bool deleted = false;
    bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{title=" << f.title.toStdString() << " description=" << f.description.toStdString()
              << " fav=" << f.favourite << " private=" << f.isPrivate  << " cat=" << f.category.toStdString()
              << " moved=" << f.moved << " deleted=" << f.deleted << "}";
}

QString titleBy(char device) {
    return QStringLiteral("Typed on ") + QLatin1Char(device);
}

void apply(Fields& f, Act act, char device) {
    switch (act) {
    case Act::title:
        f.title = titleBy(device);
        break;
    case Act::clearDescription:
        f.description.clear();
        break;
    case Act::favourite:
        f.favourite = true;
        break;
    case Act::makePrivate:
        f.isPrivate = true;
        break;
    case Act::pickCategory:
        f.category = kMergePicked;
        break;
    case Act::move:
        f.moved = true;
        break;
    case Act::remove:
        f.deleted = true;
        break;
    }
}

struct FieldMergeCase {
    std::string name;
    Act onA;
    Act onB;
    Send sendB;
    bool team;
};

void PrintTo(const FieldMergeCase& c, std::ostream* os) {
    *os << c.name;
}

class FieldMergeTest : public SyncLayerTest, public ::testing::WithParamInterface<FieldMergeCase> {
protected:
    QString workspace() const { return GetParam().team ? kTeam : kPersonal; }
    QString otherWorkspace() const { return GetParam().team ? kPersonal : kTeam; }

    // What the user does, as the editor and the card save it: a typed title, a cleared description
    // and a picked category are recorded as the user's.
    void act(LayerDevice& d, Act what, char device) {
        if (what == Act::remove) {
            ASSERT_EQ(await(d.links->deleteLink(kMergedEntry, kUser)), 1);
            return;
        }
        if (what == Act::move) {
            // The move sheet's move: done by the server, its answer written here.
            ASSERT_EQ(await(d.links->moveLink(kMergedEntry, otherWorkspace(), std::make_shared<RequestCancel>(),
                                              false)),
                      kMergedEntry);
            return;
        }
        const std::optional<LinkEntity> held = await(d.links->getLinkById(kMergedEntry, kUser));
        ASSERT_TRUE(held);
        const QDateTime now = clock->now();
        LinkEntity changed = *held;
        switch (what) {
        case Act::title:
            changed = held->copyWith({.title = titleBy(device), .updatedAt = now});
            d.titleLock->locked.insert(kMergedEntry);
            break;
        case Act::clearDescription:
            changed = held->copyWith({.description = std::optional<QString>(), .updatedAt = now});
            d.titleLock->descriptionSet.insert(kMergedEntry);
            break;
        case Act::favourite:
            changed = held->copyWith({.isFavorite = true, .updatedAt = now});
            break;
        case Act::makePrivate:
            changed = held->copyWith({.isPrivate = true, .updatedAt = now});
            break;
        case Act::pickCategory:
            changed = held->copyWith({.categoryId = std::optional<QString>(kMergePicked), .updatedAt = now});
            d.titleLock->categorySet.insert(kMergedEntry);
            break;
        case Act::move:
        case Act::remove:
            break;
        }
        ASSERT_TRUE(await(d.links->updateLink(changed)));
    }

    void send(LayerDevice& d, Send how) {
        switch (how) {
        case Send::differential:
            runSync(d);
            break;
        case Send::full:
            runSync(d, true);
            break;
        case Send::push:
            drive(d.repository().pushLinkToRemoteIfOnline(kMergedEntry));
            break;
        }
    }

    Fields fieldsOf(const std::optional<LinkEntry>& row) const {
        if (!row || row->isDeleted) {
            Fields gone;
            gone.deleted = true;
            return gone;
        }
        return Fields{row->title,
                      row->description.value_or(QString()),
                      row->isFavorite,
                      row->isPrivate,
                      row->categoryId.value_or(QString()),
                      row->workspaceId != std::optional<QString>(workspace()),
                      false};
    }

    Fields serverFields() {
        const std::optional<Json> record = backend->link(kMergedEntry);
        if (!record || record->value("is_deleted", false)) {
            Fields gone;
            gone.deleted = true;
            return gone;
        }
        const auto text = [&record](const char* key) {
            const auto it = record->find(key);
            return it == record->end() || it->is_null() ? QString() : toQString(it->get<std::string>());
        };
        return Fields{text("title"),
                      text("description"),
                      record->value("is_favorite", false),
                      record->value("is_private", false),
                      text("category_id"),
                      text("workspace_id") != workspace(),
                      false};
    }
};

TEST_P(FieldMergeTest, EveryFieldEndsAsItsLatestAct) {
    const FieldMergeCase& c = GetParam();
    backend->putGlobalCategory(Json{{"id", toStdString(kMergePicked)},
                                    {"canonical_key", "picked"},
                                    {"translations", Json{{"de", "Gewählt"}}}});
    Json entry = serverLink(kMergedEntry, workspace(), QStringLiteral("Server title"));
    entry["description"] = "Server description";
    backend->putLink(entry);
    std::unique_ptr<LayerDevice> a = layerDevice(QStringLiteral("device-a"));
    std::unique_ptr<LayerDevice> b = layerDevice(QStringLiteral("device-b"));
    clock->advance(std::chrono::minutes(1));
    runSync(*a, true);
    runSync(*b, true);
    ASSERT_TRUE(rowOf(*a, kMergedEntry) && rowOf(*b, kMergedEntry));

    // A acts and its next sync sends it; B, which has not synced since, acts and sends at once.
    clock->advance(std::chrono::minutes(1));
    act(*a, c.onA, 'A');
    clock->advance(std::chrono::seconds(10));
    runSync(*a);
    clock->advance(std::chrono::minutes(1));
    act(*b, c.onB, 'B');
    clock->advance(std::chrono::seconds(10));
    send(*b, c.sendB);
    for (int round = 0; round < 2; ++round) {
        clock->advance(std::chrono::minutes(1));
        runSync(*a);
        clock->advance(std::chrono::minutes(1));
        runSync(*b);
    }

    Fields expected;
    apply(expected, c.onA, 'A');
    // The same field changed on both: A's reached the server first and stands.
    if (c.onB != c.onA) {
        apply(expected, c.onB, 'B');
    }
    if (expected.deleted) {
        // A delete stands against an edit of the same version, and the entry is gone whole.
        expected = Fields{};
        expected.deleted = true;
    }
    EXPECT_EQ(serverFields(), expected) << "server";
    EXPECT_EQ(fieldsOf(rowOf(*a, kMergedEntry)), expected) << "device A";
    EXPECT_EQ(fieldsOf(rowOf(*b, kMergedEntry)), expected) << "device B";
    for (LayerDevice* d : {a.get(), b.get()}) {
        EXPECT_EQ(await(d->db->customSelectValue(
                            QStringLiteral("SELECT COUNT(*) FROM links WHERE (synced_at IS NULL OR "
                                           "updated_at > synced_at) AND is_deleted = 0")))
                      .toInt(),
                  0)
            << "nothing waits to be sent";
    }
}

std::vector<FieldMergeCase> fieldMergeCases() {
    struct Pair {
        const char* name;
        Act onA;
        Act onB;
        bool inTeam;
    };
    static const Pair pairs[] = {
        {"ClearedDescriptionThenFavourite", Act::clearDescription, Act::favourite, true},
        {"PickedCategoryThenTitle", Act::pickCategory, Act::title, false},
        {"ClearedDescriptionThenTitle", Act::clearDescription, Act::title, false},
        {"TitleThenPrivate", Act::title, Act::makePrivate, false},
        {"FavouriteThenCategory", Act::favourite, Act::pickCategory, false},
        {"TitleThenTitle", Act::title, Act::title, true},
        {"MoveThenFavourite", Act::move, Act::favourite, true},
        {"MoveThenTitle", Act::move, Act::title, true},
        {"FavouriteThenMove", Act::favourite, Act::move, true},
        {"DeleteThenFavourite", Act::remove, Act::favourite, true},
        {"FavouriteThenDelete", Act::favourite, Act::remove, false},
    };
    static const std::pair<const char*, Send> sends[] = {
        {"Differential", Send::differential}, {"Full", Send::full}, {"Push", Send::push}};
    std::vector<FieldMergeCase> cases;
    for (const Pair& p : pairs) {
        for (const auto& [sendName, how] : sends) {
            for (const bool team : {false, true}) {
                if (team && !p.inTeam) {
                    continue;
                }
                cases.push_back(
                    FieldMergeCase{std::string(team ? "Team" : "Personal") + p.name + "By" + sendName, p.onA,
                                   p.onB, how, team});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Acts, FieldMergeTest, ::testing::ValuesIn(fieldMergeCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace qn::test
