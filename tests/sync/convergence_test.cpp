// Two devices of one account edit at random through the repositories (create, edit, favourite,
// read, tag, move, delete, attach a file) and sync against one FakeBackend that fails a share of
// the calls with 5xx answers, time-outs and dropped connections. When the faults stop and both have
// synced until quiet, both databases and the backend must hold the same links, tags and states,
// and no edit may be lost: the test keeps what each device meant every link to be after its last
// edit there, and the final state of a link must be one of those (a conflicting edit of the other
// device may override, never an older state or a mix of records).
//
// The form in CI is small and has a fixed seed; scripts/sync-convergence.sh runs the long form
// (DISABLED_LongForm) with a seed and a number of edits per device. The long form also passes tag
// names between tags (a rename into a name another tag may hold on the other device, a swap of two
// names, the same new name made on both devices), deletes on the server tags that entries carry,
// moves an entry to the other workspace while a pass of this device runs, at one of its phase writes,
// and lets the server finish processing an entry edited here while a pass of this device is out.
// With serverTwinTags it also puts on the server two live tags whose names compare equal only under
// case folding or normalisation (another device's, or the server's from before its names compared
// so): they stay two everywhere, each with the pairings given to it.
// It also saves entries again while offline and, while a full pass runs, deletes such a copy as the
// original is edited, or changes a copy (un-favourited and retitled) while the pass decides over it.
// Besides, it moves the devices' clocks an hour or a minute off the server's (both ways), clears a
// description or picks a category while an entry awaits its run (the run finishing before or after),
// asks a re-run here, fails a device's read-state exchange after the other device's later toggle,
// renames one of two server twins into a third name that folds like both (the server refuses it),
// puts both twins on one entry and saves it as the editor does, and puts on the server a second live
// link of a content hash a device holds under its own id. What the user did there must stand: a
// cleared description stays cleared, a picked category picked, an asked re-run asked until a newer
// run finishes, the read toggle last in time wins, both twins stay on the entry, the renamed tag's
// entries keep a tag of the name given (as folded), and no server link is folded as a copy.

#include "core/domain/entities/tag_entity.h"
#include "core/utils/content_hash_generator.h"
#include "services/repositories/tag_repository_impl.h"
#include "sync/personal_workspace_reconciler.h"
#include "sync_layer_fixture.h"

#include <algorithm>
#include <random>

namespace qn::test {
namespace {

struct ConvergenceOptions {
    quint32 seed = 1;
    int editsPerDevice = 40;
    double faultRate = 0.15;
    // Tag renames, swaps and names made on both devices, and moves landing while a pass writes.
    bool tagNamesAndRacedMoves = false;
    // A favourite or category set on a team entry still awaiting its AI result that the server
    // finished, and an entry saved twice offline (a duplicate a pass folds).
    bool awaitingAndSavedTwice = false;
    // An entry awaiting its AI result, edited here, whose run the server finishes while a pass that
    // sends the edit is out.
    bool finishedWhilePassOut = false;
    // Server tags whose names compare equal only under case folding or normalisation.
    bool serverTwinTags = false;
    // A copy deleted here while its original is edited, and a copy changed while a full pass
    // decides over it, both while a full pass runs.
    bool copiesRacingAFullPass = false;
    // The server's clock an hour or a minute ahead of the devices' or behind it, changing now and then.
    bool skewedClocks = false;
    // A description cleared or a category picked while the entry awaits its run, which the server
    // finishes before or after.
    bool outputsWhileAwaiting = false;
    // A re-run asked here of an entry whose run finished.
    bool rerunsAsked = false;
    // A read toggle here, a later one on the other device, then a pass here whose read-state
    // exchange fails.
    bool readAfterOtherToggle = false;
    // A server twin renamed here into a name that folds like the other twin's.
    bool twinRenames = false;
    // Both server twins on one entry, saved again through the editor's tag path.
    bool twinsOnOneEntry = false;
    // A second live server link of the content hash of a link a device holds by its id.
    bool sharedContentHash = false;
};

// The catalogue category the long form chooses for entries.
const QString kChosenCategory = QStringLiteral("g-chosen");
// The catalogue category the server's runs give entries.
const QString kRunCategory = QStringLiteral("g-run");

// What a device meant a link to be after its last edit there.
struct Intended {
    QString title;
    bool favorite = false;
    QString workspaceId;
    bool deleted = false;
    QString category;
    // The read state travels beside the record with its own rule (the later change wins), so it
    // is checked on its own: it must be what one of the devices held at its last edit.
    bool read = false;

    bool operator==(const Intended&) const = default;
    bool sameRecord(const Intended& o) const {
        return title == o.title && favorite == o.favorite && workspaceId == o.workspaceId && deleted == o.deleted &&
               category == o.category;
    }
};

QString describe(const Intended& s) {
    return QStringLiteral("{title=%1 fav=%2 ws=%3 deleted=%4 read=%5 cat=%6}")
        .arg(s.title)
        .arg(s.favorite)
        .arg(s.workspaceId)
        .arg(s.deleted)
        .arg(s.read)
        .arg(s.category);
}

// The last value each field of a link held at a device's edits, field by field: a record carries
// every field, but an edit changes one, and the two devices' edits of different fields both stand.
// An edit is what changed from the row as the device held it just before (observe); where that was
// not observed, from the device's last edit of the link (a value taken from the other device
// meanwhile then counts too: it is some device's act). A device's first edit of a link that was not
// observed (its creation) gives every field.
struct FieldActs {
    std::optional<QString> title;
    std::optional<bool> favorite;
    std::optional<QString> workspaceId;
    std::optional<QString> category;
};

class LastIntended {
public:
    // Assigning a link's intended state records the edit.
    class Slot {
    public:
        Slot(LastIntended& owner, QString id) : m_owner(owner), m_id(std::move(id)) {}
        Slot& operator=(const Intended& state) {
            m_owner.set(m_id, state);
            return *this;
        }
        operator const Intended&() const { return m_owner.m_records[m_id]; }

    private:
        LastIntended& m_owner;
        QString m_id;
    };
    Slot operator[](const QString& id) { return Slot(*this, id); }
    // The link as the device holds it right before an edit of it. An observation not followed by an
    // edit is dropped with the next step: a later edit weighed against it would miss what the device
    // pulled meanwhile.
    void observe(const QString& id, const Intended& held) { m_observed.insert(id, held); }
    void forgetObservations() { m_observed.clear(); }
    QHash<QString, Intended>::const_iterator constFind(const QString& id) const {
        return m_records.constFind(id);
    }
    QHash<QString, Intended>::const_iterator constEnd() const { return m_records.constEnd(); }
    const FieldActs* actsOf(const QString& id) const {
        const auto it = m_acts.constFind(id);
        return it == m_acts.constEnd() ? nullptr : &*it;
    }

private:
    void set(const QString& id, const Intended& state) {
        const std::optional<Intended> observed =
            m_observed.contains(id) ? std::optional<Intended>(m_observed.take(id)) : std::nullopt;
        const auto last = m_records.constFind(id);
        const Intended* before = observed ? &*observed : last != m_records.constEnd() ? &*last : nullptr;
        const bool first = before == nullptr;
        FieldActs& acts = m_acts[id];
        if (first || before->title != state.title) {
            acts.title = state.title;
        }
        if (first || before->favorite != state.favorite) {
            acts.favorite = state.favorite;
        }
        if (first || before->workspaceId != state.workspaceId) {
            acts.workspaceId = state.workspaceId;
        }
        if (first || before->category != state.category) {
            acts.category = state.category;
        }
        m_records.insert(id, state);
    }

    QHash<QString, Intended> m_records;
    QHash<QString, FieldActs> m_acts;
    QHash<QString, Intended> m_observed;
};

// The state of a live link as one side holds it.
struct Held {
    Intended record;
    std::optional<QString> remoteMediaPath;

    bool operator==(const Held&) const = default;
};

class ConvergenceTest : public SyncLayerTest {
protected:
    void runScenario(const ConvergenceOptions& options);

private:
    enum class Op { create, title, favorite, read, tag, move, remove, attach, sync, tagRename, tagSwap, tagBothDevices,
                    moveDuringPass, serverTagDelete, awaitingEdit, savedTwice, finishedWhilePassOut,
                    serverTwinTags, copyDeletedWhileEdited, copyChangedDuringFullPass, clockSkew,
                    outputsWhileAwaiting, rerunAsked, readAfterOtherToggle, twinRename, twinsOnOneEntry,
                    sharedContentHash };

    // A name a device gave a tag (made or renamed), and when.
    struct TagName {
        QString workspaceId;
        QString name;
        qint64 at = 0;
        // The tag's version this naming wrote.
        qint64 version = 1;
    };

    struct Model {
        LastIntended last[2];
        QHash<QString, QSet<QByteArray>> attached;
        QHash<QString, QSet<QString>> tagNames;
        // The last name each device gave each tag id.
        QHash<QString, TagName> tagLast[2];
        // When a name (workspace, folded name) was last given up by a rename on either device.
        QHash<QPair<QString, QString>, qint64> givenUp;
        int sameNames = 0;
        QStringList created;
        // Entries saved a second time offline, each with the first: a fold makes one of the two,
        // with what both hold.
        QHash<QString, QString> savedAgain;
        // Links put on the server with the content hash of a link a device holds, each with that
        // link: an entry saved again with that content may fold into either.
        QHash<QString, QString> hashTwins;
        // Entries whose AI run the server finished while a pass was out, with the run's results.
        QHash<QString, Json> finishedRuns;
        // Copies (each with its original, also in savedAgain) that were saved as favourites and
        // un-favourited while a full pass decided over them, and the links some device meant to be
        // favourites at an edit: a fold never makes a favourite that no one of its entries meant.
        QHash<QString, QString> changedCopies;
        QSet<QString> meantFavourite;
        // Per link, what happened to it (for the failure messages).
        QHash<QString, QStringList> history;
        int edits[2] = {0, 0};
        int failedOps = 0;
        // Tags put on the server in pairs whose names only compare equal, and the pairings a device
        // gave each: (device, link, tag, the link's history so far).
        QSet<QString> twinTags;
        std::vector<std::tuple<int, QString, QString, qsizetype>> twinPairings;
        // The twin pairs as put on the server, and the third name each pair's names fold like.
        struct TwinPair {
            QString workspaceId;
            QString ids[2];
            QString names[2];
            QString third;
        };
        std::vector<TwinPair> twinPairs;
        // A twin renamed here into its pair's third name: the entries carrying it then on either
        // device (pairings are each device's own), each with the length of its history at the
        // rename.
        struct TwinRename {
            int device = 0;
            QString workspaceId;
            QString tagId;
            QString name;
            qint64 at = 0;
            std::vector<std::tuple<int, QString, qsizetype>> links;
        };
        std::vector<TwinRename> twinRenames;
        // What a user action left wrong the moment it happened (an asked re-run undone, a tag a save
        // dropped, a server link folded as a copy): each is a lost action, reported at the end.
        QStringList lost;
        // The server's clock minus the devices', in seconds.
        qint64 serverOffset = 0;
        // The last read toggle of each link on either device: the state and when (ms).
        QHash<QString, QPair<bool, qint64>> lastToggle;
        // Entries whose description was cleared (description empty) or whose category was picked
        // while they awaited their run: what must stand (an empty description: cleared).
        struct Outputs {
            bool cleared = false;
            QString category;
        };
        QHash<QString, Outputs> outputs;
        // Re-runs asked, with the device that asked and the summary of the run they replace. Until
        // the server has answered the request's processing call, the asking device never shows
        // "completed" with that run; once the newer run finished, no one does.
        struct Rerun {
            int device = 0;
            QString replacedSummary;
            bool newerRunFinished = false;
            // The request ended unanswered (its call refused for good, or given up): the run it
            // meant to replace may stand again.
            bool endedUnanswered = false;
            // The description the user typed before asking (empty: none): every ask keeps it.
            QString typed;
        };
        QHash<QString, Rerun> reruns;
        // Copies saved offline with a typed description and a picked category, each with the
        // description: whichever of the pair survives a fold holds both.
        QHash<QString, QString> setCopies;
    };

    template <typename T>
    std::optional<T> tryDrive(QCoro::Task<T> task) {
        try {
            return drive(std::move(task));
        } catch (const std::exception& e) {
            ++m_model.failedOps;
            return std::nullopt;
        }
    }

    static Intended intendedOf(const LinkEntry& row) {
        return Intended{row.title, row.isFavorite, row.workspaceId.value_or(QString()), row.isDeleted,
                        row.categoryId.value_or(QString()), row.isRead};
    }
    std::optional<QString> pickLiveLink(LayerDevice& d) {
        const std::vector<SqlRow> rows = await(d.db->customSelect(
            QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 ORDER BY id")));
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows[m_rng() % rows.size()].at(0).toString();
    }
    QString otherWorkspace(const QString& ws) const { return ws == kPersonal ? kTeam : kPersonal; }

    void step(int deviceIndex, Op op);
    void tagStep(int deviceIndex, Op op);
    void moveDuringPass(int deviceIndex);
    void awaitingEdit(int deviceIndex);
    void saveTwiceOffline(int deviceIndex);
    void finishWhilePassOut(int deviceIndex);
    void checkFinishedRunsKept();
    void serverTwinTags(int deviceIndex);
    void checkTwinTagsKept();
    // The copy-and-full-pass races (Op::copyDeletedWhileEdited, Op::copyChangedDuringFullPass).
    void copyRacingAFullPass(int deviceIndex, Op op);
    // A live link of the personal workspace (its pass comes first in a sync run) that reached the
    // server, at random; with notFavourite, only one that is no favourite.
    std::optional<LinkEntry> pickSyncedPersonalLink(LayerDevice& d, bool notFavourite);
    // The page of `first` saved again here while offline, under a new id with the title given.
    LinkEntity saveCopyOf(int deviceIndex, const LinkEntry& first, const QString& title, bool favourite);
    // What the user does to the copy (and the original) while the pass runs; answers the states meant.
    QCoro::Task<std::vector<std::pair<QString, Intended>>> raceCopy(LayerDevice* d, Op op, QString originalId,
                                                                    QString copyId, QString title);
    void checkFavouritesOfChangedCopies(const std::map<QString, Held>& server);
    void skewClocks();
    void outputsWhileAwaiting(int deviceIndex);
    void checkUserOutputsKept();
    void rerunAsked(int deviceIndex);
    void checkRerunsKept();
    void checkSetCopiesKept();
    void readAfterOtherToggle(int deviceIndex);
    void renameTwinAlike(int deviceIndex);
    void checkTwinRenamesKept();
    void saveBothTwinsOnOneEntry(int deviceIndex);
    void shareContentHash(int deviceIndex);
    // A twin pair the device and the server hold live under the names put, at random.
    std::optional<Model::TwinPair> pickHeldTwinPair(LayerDevice& d);
    // The server finishes the entry's run now with results named after `run`, written at its own
    // time; answers the results.
    Json finishRunOnServer(const QString& id, const QString& run, bool withCategory);
    // The links of one content: an entry, the entries saved again from it or it from, and the
    // server links put with its content hash, at any depth (a copy of any may fold into any).
    QSet<QString> contentGroup(const QString& id) const;
    // Whether the link's content group holds an entry saved again: a fold may have mixed them.
    bool inSavedPair(const QString& id) const;
    // A new entry made through the repository as the editor saves it (not yet pushed).
    LinkEntity newEntry(int deviceIndex, const QString& workspaceId);
    // A live tag of the device, at random (in the given workspace when one is given).
    std::optional<Tag> pickLiveTag(LayerDevice& d, const QString& workspaceId = {});
    void checkTagNamesKept(const std::vector<std::tuple<QString, QString, QString>>& serverTags);
    // A name given here to a tag the server has deleted meanwhile, by an edit whose version is not
    // higher than the delete's: the delete wins and the name goes with it.
    void giveUpIfDeletedThere(const Tag& tag, qint64 version, const QString& name, qint64 at);
    // After a sync of the device: each link's row there and on the server, for the failure messages.
    void traceSync(int deviceIndex, const QString& what);
    void checkRerunHeld(int deviceIndex, const LinkEntry& row, const QString& what);
    // What happened to a link, and to the entry it was saved again as or from.
    QString historyOf(const QString& id) const;
    void checkConverged();
    std::map<QString, Held> heldBy(LayerDevice& d);
    std::map<QString, Held> heldByServer();

    ConvergenceOptions m_options;
    std::mt19937 m_rng;
    std::unique_ptr<LayerDevice> m_devices[2];
    Model m_model;
    int m_fileCounter = 0;
};

void ConvergenceTest::runScenario(const ConvergenceOptions& options) {
    m_options = options;
    m_rng.seed(options.seed);
    for (int i = 0; i < 2; ++i) {
        m_devices[i] = layerDevice(i == 0 ? QStringLiteral("device-a") : QStringLiteral("device-b"));
        await(m_devices[i]->storage->write(PersonalWorkspaceReconciler::storageKey(kUser), kPersonal));
    }
    backend->putGlobalCategory(Json{{"id", toStdString(kChosenCategory)}, {"canonical_key", "chosen"},
                                    {"translations", Json{{"de", "Gewählt"}}}});
    backend->putGlobalCategory(Json{{"id", toStdString(kRunCategory)}, {"canonical_key", "run"},
                                    {"translations", Json{{"de", "Verarbeitet"}}}});
    backend->setRandomFaults(options.seed, options.faultRate,
                             {FakeFault::withStatus(500), FakeFault::withStatus(503), FakeFault::timeout(),
                              FakeFault::drop()});

    // Each device starts with a sync, then edits (and now and then syncs) at random.
    for (int i = 0; i < 2; ++i) {
        tryDrive(syncTask(*m_devices[i], false));
    }
    std::vector<std::pair<Op, int>> weights{{Op::create, 16}, {Op::title, 14}, {Op::favorite, 10},
                                            {Op::read, 10},   {Op::tag, 8},    {Op::move, 8},
                                            {Op::remove, 7},  {Op::attach, 8}, {Op::sync, 19}};
    if (options.tagNamesAndRacedMoves) {
        weights.insert(weights.end(), {{Op::tagRename, 6},
                                       {Op::tagSwap, 3},
                                       {Op::tagBothDevices, 3},
                                       {Op::moveDuringPass, 5},
                                       {Op::serverTagDelete, 3}});
    }
    if (options.awaitingAndSavedTwice) {
        weights.insert(weights.end(), {{Op::awaitingEdit, 4}, {Op::savedTwice, 4}});
    }
    if (options.finishedWhilePassOut) {
        weights.push_back({Op::finishedWhilePassOut, 4});
    }
    if (options.serverTwinTags) {
        weights.emplace_back(Op::serverTwinTags, 3);
    }
    if (options.copiesRacingAFullPass) {
        weights.insert(weights.end(), {{Op::copyDeletedWhileEdited, 4}, {Op::copyChangedDuringFullPass, 4}});
    }
    const std::pair<bool, std::pair<Op, int>> added[] = {
        {options.skewedClocks, {Op::clockSkew, 2}},
        {options.outputsWhileAwaiting, {Op::outputsWhileAwaiting, 4}},
        {options.rerunsAsked, {Op::rerunAsked, 3}},
        {options.readAfterOtherToggle, {Op::readAfterOtherToggle, 4}},
        {options.twinRenames, {Op::twinRename, 3}},
        {options.twinsOnOneEntry, {Op::twinsOnOneEntry, 3}},
        {options.sharedContentHash, {Op::sharedContentHash, 3}}};
    for (const auto& [on, weight] : added) {
        if (on) {
            weights.push_back(weight);
        }
    }
    int total = 0;
    for (const auto& [op, weight] : weights) {
        total += weight;
    }
    while (m_model.edits[0] < options.editsPerDevice || m_model.edits[1] < options.editsPerDevice) {
        int device = static_cast<int>(m_rng() % 2);
        if (m_model.edits[device] >= options.editsPerDevice) {
            device = 1 - device;
        }
        int roll = static_cast<int>(m_rng() % total);
        Op op = Op::sync;
        for (const auto& [candidate, weight] : weights) {
            if (roll < weight) {
                op = candidate;
                break;
            }
            roll -= weight;
        }
        step(device, op);
        clock->advance(std::chrono::seconds(1 + m_rng() % 3));
    }

    // Quiet: no faults, both sync until nothing is left to send or fetch.
    const int injected = backend->faultsInjected();
    backend->clearFaults();
    // The first round is a full pass.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2; ++i) {
            drive(syncTask(*m_devices[i], round == 0));
            traceSync(i, QStringLiteral("quiet sync"));
            clock->advance(std::chrono::seconds(5));
        }
    }
    std::cout << "convergence: seed=" << options.seed << " edits=" << m_model.edits[0] << "+" << m_model.edits[1]
              << " links=" << m_model.created.size() << " faults injected=" << injected
              << " failed operations=" << m_model.failedOps << std::endl;
    EXPECT_GT(injected, 0);
    // Without faults every pass ends whole: nothing (a name the server refuses) fails a phase.
    for (int i = 0; i < 2; ++i) {
        const SyncStatusEntity status = m_devices[i]->engine().currentStatus();
        EXPECT_FALSE(status.errorMessage) << "device " << i << ": " << status.errorMessage.value_or(QString()).toStdString();
        EXPECT_TRUE(status.syncFailedPhases.value_or(QStringList()).isEmpty())
            << "device " << i << ": " << status.syncFailedPhases.value_or(QStringList()).join(u',').toStdString();
    }
    checkConverged();
    checkFinishedRunsKept();
    checkUserOutputsKept();
    checkRerunsKept();
    checkSetCopiesKept();
    checkTwinRenamesKept();
    EXPECT_TRUE(m_model.lost.isEmpty()) << m_model.lost.join(u'\n').toStdString();
}

void ConvergenceTest::step(int deviceIndex, Op op) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const QDateTime now = clock->now();
    m.last[deviceIndex].forgetObservations();
    if (op == Op::sync) {
        const bool full = m_rng() % 8 == 0;
        tryDrive(syncTask(d, full));
        traceSync(deviceIndex, full ? QStringLiteral("full sync") : QStringLiteral("sync"));
        return;
    }
    if (op == Op::tagRename || op == Op::tagSwap || op == Op::tagBothDevices || op == Op::serverTagDelete) {
        tagStep(deviceIndex, op);
        return;
    }
    if (op == Op::moveDuringPass) {
        moveDuringPass(deviceIndex);
        return;
    }
    if (op == Op::awaitingEdit) {
        awaitingEdit(deviceIndex);
        return;
    }
    if (op == Op::savedTwice) {
        saveTwiceOffline(deviceIndex);
        return;
    }
    if (op == Op::finishedWhilePassOut) {
        finishWhilePassOut(deviceIndex);
        return;
    }
    if (op == Op::serverTwinTags) {
        serverTwinTags(deviceIndex);
        return;
    }
    if (op == Op::copyDeletedWhileEdited || op == Op::copyChangedDuringFullPass) {
        copyRacingAFullPass(deviceIndex, op);
        return;
    }
    switch (op) {
    case Op::clockSkew:
        skewClocks();
        ++m.edits[deviceIndex];
        return;
    case Op::outputsWhileAwaiting:
        outputsWhileAwaiting(deviceIndex);
        return;
    case Op::rerunAsked:
        rerunAsked(deviceIndex);
        return;
    case Op::readAfterOtherToggle:
        readAfterOtherToggle(deviceIndex);
        return;
    case Op::twinRename:
        renameTwinAlike(deviceIndex);
        return;
    case Op::twinsOnOneEntry:
        saveBothTwinsOnOneEntry(deviceIndex);
        return;
    case Op::sharedContentHash:
        shareContentHash(deviceIndex);
        return;
    default:
        break;
    }
    if (op == Op::create) {
        const LinkEntity link = newEntry(deviceIndex, m_rng() % 3 == 0 ? kTeam : kPersonal);
        // The editor pushes a saved entry at once.
        tryDrive(d.repository().pushLinkToRemoteIfOnline(link.id));
        return;
    }
    const std::optional<QString> id = pickLiveLink(d);
    if (!id) {
        return;
    }
    const std::optional<LinkEntity> before = await(d.links->getLinkById(*id, kUser));
    const std::optional<LinkEntry> row = await(d.db->linksDao().getLinkRowById(*id));
    if (!before || !row) {
        return;
    }
    Intended intended = intendedOf(*row);
    m.last[deviceIndex].observe(*id, intended);
    switch (op) {
    case Op::title: {
        intended.title = QStringLiteral("Title %1 by %2").arg(m.edits[deviceIndex]).arg(deviceIndex);
        // Typed in the editor, which locks the title against the run's own.
        d.titleLock->locked.insert(*id);
        await(d.links->updateLink(before->copyWith({.title = intended.title, .updatedAt = now})));
        tryDrive(d.repository().pushLinkToRemoteIfOnline(*id));
        break;
    }
    case Op::favorite:
        intended.favorite = !intended.favorite;
        await(d.links->updateLink(before->copyWith({.isFavorite = intended.favorite, .updatedAt = now})));
        break;
    case Op::read: {
        const bool read = !row->isRead;
        // As the entry's read toggle records it: the user's own, with its time.
        await(d.links->setReadState(*id, read, now));
        intended.read = read;
        m.lastToggle[*id] = {read, now.toMSecsSinceEpoch()};
        break;
    }
    case Op::tag: {
        static const QStringList names{"alpha", "beta", "gamma", "delta", "epsilon"};
        const QString name = names[static_cast<qsizetype>(m_rng() % names.size())];
        const QString ws = intended.workspaceId;
        std::optional<Tag> tag = await(d.db->tagsDao().findTagByNameInWorkspace(name, ws));
        if (tag && tag->isDeleted) {
            return; // a tag another device deleted still holds the name here
        }
        if (!tag) {
            TagsCompanion c = tagRow(QStringLiteral("tag-%1-%2").arg(deviceIndex).arg(m.edits[deviceIndex]), ws, name);
            c.createdAt = now;
            c.updatedAt = std::optional<QDateTime>(now);
            await(d.db->tagsDao().insertTag(c));
            tag = await(d.db->tagsDao().findTagByNameInWorkspace(name, ws));
            m.tagLast[deviceIndex][tag->id] = TagName{ws, name, now.toSecsSinceEpoch()};
        }
        await(d.db->tagsDao().addTagToLink(*id, tag->id));
        m.tagNames[ws].insert(name);
        ++m.edits[deviceIndex];
        return;
    }
    case Op::move: {
        const QString target = otherWorkspace(intended.workspaceId);
        if (!tryDrive(d.links->moveLink(*id, target, nullptr, false))) {
            return;
        }
        // The server moves its copy of the entry (with this device's edits pushed first): what
        // the device holds afterwards is what the move meant.
        const std::optional<LinkEntry> moved = await(d.db->linksDao().getLinkRowById(*id));
        if (!moved) {
            return;
        }
        intended = intendedOf(*moved);
        break;
    }
    case Op::remove:
        await(d.links->deleteLink(*id, kUser));
        intended.deleted = true;
        break;
    case Op::attach: {
        if (row->localMediaPath || row->remoteMediaPath) {
            return;
        }
        const QByteArray bytes = QStringLiteral("file %1 of %2").arg(++m_fileCounter).arg(*id).toUtf8();
        const QString path = d.writeFile(QStringLiteral("media/file-%1.png").arg(m_fileCounter), bytes);
        await(d.links->updateLink(before->copyWith({.localMediaPath = std::optional<QString>(path), .updatedAt = now})));
        m.attached[*id].insert(bytes);
        break;
    }
    default:
        return;
    }
    m.last[deviceIndex][*id] = intended;
    if (intended.favorite) {
        m.meantFavourite.insert(*id);
    }
    m.history[*id] << QStringLiteral("%1 op%2 %3 read=%4 @%5")
                          .arg(deviceIndex)
                          .arg(static_cast<int>(op))
                          .arg(describe(intended))
                          .arg(intended.read)
                          .arg(now.toSecsSinceEpoch() % 100000);
    ++m.edits[deviceIndex];
}

LinkEntity ConvergenceTest::newEntry(int deviceIndex, const QString& workspaceId) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const QDateTime now = clock->now();
    LinkEntity link;
    // Ids from the scenario, not random: which link a later step picks must follow the seed.
    link.id = QStringLiteral("link-%1").arg(m.created.size(), 5, 10, QLatin1Char('0'));
    link.userId = kUser;
    link.workspaceId = workspaceId;
    link.url = QStringLiteral("https://example.com/") + link.id;
    link.title = QStringLiteral("Created %1").arg(m.created.size());
    link.sourceType = QStringLiteral("manual");
    link.aiProcessingState = QStringLiteral("none");
    link.contentHash = ContentHashGenerator::hashUrl(*link.url);
    link.createdAt = now;
    link.updatedAt = now;
    await(d.links->saveLink(link));
    m.created << link.id;
    m.last[deviceIndex][link.id] = Intended{link.title, false, workspaceId, false, {}, false};
    m.history[link.id] << QStringLiteral("%1 create %2 @%3")
                              .arg(deviceIndex)
                              .arg(describe(m.last[deviceIndex][link.id]))
                              .arg(now.toSecsSinceEpoch() % 100000);
    ++m.edits[deviceIndex];
    return link;
}

// A team entry is saved and sent still awaiting its AI result; the server finishes it, and before
// this device hears of that the user marks it favourite or chooses its category (no push of its
// own: the next sync sends it).
void ConvergenceTest::awaitingEdit(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    LinkEntity link = newEntry(deviceIndex, kTeam);
    link.aiProcessingState = QStringLiteral("pending");
    await(d.links->updateLink(link));
    if (!tryDrive(d.repository().pushLinkToRemoteIfOnline(link.id)) || !backend->link(link.id)) {
        return;
    }
    clock->advance(std::chrono::seconds(1));
    backend->patchLink(link.id, Json{{"ai_processing_state", "completed"},
                                     {"updated_at", toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs))}});
    clock->advance(std::chrono::seconds(1));
    const std::optional<LinkEntity> held = await(d.links->getLinkById(link.id, kUser));
    Intended intended = intendedOf(*await(d.db->linksDao().getLinkRowById(link.id)));
    m_model.last[deviceIndex].observe(link.id, intended);
    if (m_rng() % 2 == 0) {
        intended.favorite = true;
        m_model.meantFavourite.insert(link.id);
        await(d.links->updateLink(held->copyWith({.isFavorite = true, .updatedAt = clock->now()})));
    } else {
        intended.category = kChosenCategory;
        await(d.links->updateLink(
            held->copyWith({.categoryId = std::optional<QString>(kChosenCategory), .updatedAt = clock->now()})));
    }
    m_model.last[deviceIndex][link.id] = intended;
    m_model.history[link.id] << QStringLiteral("%1 finished on the server, then %2 here")
                                    .arg(deviceIndex)
                                    .arg(describe(intended));
    ++m_model.edits[deviceIndex];
}

// An entry of this device is saved again while offline, under a new id with the same address:
// a pass folds the second into the first (or, when the first is gone, keeps it as its own).
void ConvergenceTest::saveTwiceOffline(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    const std::optional<QString> id = pickLiveLink(d);
    if (!id) {
        return;
    }
    const std::optional<LinkEntry> first = await(d.db->linksDao().getLinkRowById(*id));
    if (!first || !first->syncedAt) {
        return;
    }
    LinkEntity again = newEntry(deviceIndex, first->workspaceId.value_or(kPersonal));
    again.url = first->url;
    again.contentHash = first->contentHash;
    again.title = first->title;
    again.isFavorite = first->isFavorite;
    again.categoryId = first->categoryId;
    again.isRead = first->isRead;
    again.readAt = first->readAt;
    // Now and then the copy is saved with a description typed and a category picked: the user's on
    // whichever row a fold keeps, whatever the server's clock says against this device's.
    const bool setFields = m_rng() % 2 == 0 && !inSavedPair(*id);
    if (setFields) {
        again.description = QStringLiteral("Typed on the copy ") + again.id;
        again.categoryId = kChosenCategory;
    }
    await(d.links->updateLink(again));
    if (setFields) {
        d.titleLock->descriptionSet.insert(again.id);
        d.titleLock->categorySet.insert(again.id);
        d.userSetFields->mark(UserSetField::description, again.id);
        d.userSetFields->mark(UserSetField::category, again.id);
        m_model.setCopies.insert(again.id, *again.description);
    }
    m_model.last[deviceIndex][again.id] = intendedOf(*await(d.db->linksDao().getLinkRowById(again.id)));
    m_model.savedAgain.insert(again.id, *id);
    m_model.history[again.id] << QStringLiteral("%1 saved again offline as a copy of %2%3 (server %4s off)")
                                     .arg(deviceIndex)
                                     .arg(*id, setFields ? QStringLiteral(" with set fields") : QString())
                                     .arg(m_model.serverOffset);
}

// A copy saved with set fields keeps them on the row that stands for the pair (the copy, or the
// entry it was folded into), on the server and on both devices.
void ConvergenceTest::checkSetCopiesKept() {
    const auto text = [](const Json& record, const char* key) {
        const Json value = record.value(key, Json());
        return value.is_string() ? toQString(value.get<std::string>()) : QString();
    };
    for (auto it = m_model.setCopies.constBegin(); it != m_model.setCopies.constEnd(); ++it) {
        const QString copy = it.key();
        const QString first = m_model.savedAgain.value(copy);
        // Only a pair no other act touches: one survivor, its fields the copy's.
        if (contentGroup(copy).size() != 2 || m_model.outputs.contains(first) ||
            m_model.reruns.contains(first)) {
            continue;
        }
        QStringList live;
        for (const QString& id : {copy, first}) {
            const std::optional<Json> server = backend->link(id);
            if (server && !server->value("is_deleted", false)) {
                live << id;
            }
        }
        if (live.size() != 1) {
            continue; // deleted, or both kept apart
        }
        const QString survivor = live.front();
        SCOPED_TRACE(survivor.toStdString());
        const std::string history = historyOf(copy).toStdString();
        const Json server = *backend->link(survivor);
        EXPECT_EQ(text(server, "description"), *it) << "server\n" << history;
        EXPECT_EQ(text(server, "category_id"), kChosenCategory) << "server\n" << history;
        for (int i = 0; i < 2; ++i) {
            const std::optional<LinkEntry> row = await(m_devices[i]->db->linksDao().getLinkRowById(survivor));
            ASSERT_TRUE(row.has_value());
            EXPECT_EQ(row->description.value_or(QString()), *it) << "device " << i << "\n" << history;
            EXPECT_EQ(row->categoryId.value_or(QString()), kChosenCategory) << "device " << i << "\n"
                                                                            << history;
        }
    }
}

// An entry of this device is saved awaiting its AI result and sent; the user retitles it here, and
// a pass of this device goes out with the edit. The server finishes the run after the pass read its
// rows, as the request carrying the edit arrives (or, when none arrives, after the pass). The edit
// stands, and so does the run: its results end on the server and on both devices.
void ConvergenceTest::finishWhilePassOut(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    LinkEntity link = newEntry(deviceIndex, m_rng() % 3 == 0 ? kTeam : kPersonal);
    link.aiProcessingState = QStringLiteral("pending");
    await(d.links->updateLink(link));
    if (!tryDrive(d.repository().pushLinkToRemoteIfOnline(link.id)) || !backend->link(link.id)) {
        return;
    }
    backend->patchLink(link.id, Json{{"ai_processing_state", "pending"}});
    clock->advance(std::chrono::seconds(1));
    const std::optional<LinkEntity> held = await(d.links->getLinkById(link.id, kUser));
    Intended intended = intendedOf(*await(d.db->linksDao().getLinkRowById(link.id)));
    intended.title = QStringLiteral("Title %1 by %2 while awaiting").arg(m_model.edits[deviceIndex]).arg(deviceIndex);
    // Typed in the editor, which locks the title against the run's own.
    d.titleLock->locked.insert(link.id);
    await(d.links->updateLink(held->copyWith({.title = intended.title, .updatedAt = clock->now()})));

    const Json results{{"ai_processing_state", "completed"},
                       {"content_summary", toStdString(QStringLiteral("Summary of ") + link.id)},
                       {"description", toStdString(QStringLiteral("Described by the run of ") + link.id)},
                       {"ai_tags", "run-tag"},
                       {"content_format", "markdown"},
                       {"content_access", "open"}};
    bool finished = false;
    const QString id = link.id;
    const auto finish = [&] {
        finished = true;
        Json fields = results;
        fields["updated_at"] = toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs));
        backend->patchLink(id, fields);
    };
    const bool full = m_rng() % 3 == 0;
    {
        QObject hook;
        QObject::connect(&backend->http(), &FakeHttpServer::requestReceived, &hook, [&](const RecordedRequest& r) {
            if (!finished && r.method == "POST" && r.path.endsWith(QStringLiteral("/links/batch")) &&
                r.body.contains(id.toUtf8())) {
                finish();
            }
        });
        tryDrive(syncTask(d, full));
    }
    const bool duringPass = finished;
    if (!finished) {
        finish();
    }
    traceSync(deviceIndex, full ? QStringLiteral("full sync") : QStringLiteral("sync"));
    m_model.last[deviceIndex][id] = intended;
    m_model.finishedRuns.insert(id, results);
    m_model.history[id] << QStringLiteral("%1 retitled awaiting %2, run finished on the server %3")
                               .arg(deviceIndex)
                               .arg(describe(intended), duringPass ? QStringLiteral("while the pass was out")
                                                                   : QStringLiteral("after the pass"));
    ++m_model.edits[deviceIndex];
}

// No push cleared a finished run: every live entry holds its results on the server and on both
// devices, finished there too.
void ConvergenceTest::checkFinishedRunsKept() {
    const auto text = [](const std::optional<QString>& value) { return value.value_or(QStringLiteral("<none>")); };
    for (auto run = m_model.finishedRuns.constBegin(); run != m_model.finishedRuns.constEnd(); ++run) {
        const std::optional<Json> server = backend->link(run.key());
        if (!server || server->value("is_deleted", false)) {
            continue;
        }
        // A copy saved with a description typed and a category picked, folded into the entry, keeps
        // them over the run's (checkSetCopiesKept).
        const QSet<QString> group = contentGroup(run.key());
        if (std::any_of(group.begin(), group.end(),
                        [this](const QString& id) { return m_model.setCopies.contains(id); })) {
            continue;
        }
        SCOPED_TRACE(run.key().toStdString());
        for (auto field = run->begin(); field != run->end(); ++field) {
            EXPECT_EQ(server->value(field.key(), Json()), field.value())
                << field.key() << "\n" << historyOf(run.key()).toStdString();
        }
        for (int i = 0; i < 2; ++i) {
            const std::optional<LinkEntry> row = await(m_devices[i]->db->linksDao().getLinkRowById(run.key()));
            ASSERT_TRUE(row.has_value());
            const auto expected = [&run](const char* key) { return toQString((*run)[key].get<std::string>()); };
            EXPECT_EQ(row->aiProcessingState, expected("ai_processing_state")) << "device " << i;
            EXPECT_EQ(text(row->contentSummary), expected("content_summary")) << "device " << i;
            EXPECT_EQ(text(row->description), expected("description")) << "device " << i;
            EXPECT_EQ(text(row->aiTags), expected("ai_tags")) << "device " << i;
            EXPECT_EQ(text(row->contentFormat), expected("content_format")) << "device " << i;
            EXPECT_EQ(text(row->contentAccess), expected("content_access")) << "device " << i;
        }
    }
}

// Another device's tags (or the server's from before its names compared alike): two live tags of a
// workspace whose names compare equal only under case folding or normalisation. This device syncs
// and, when it has both, puts each on an entry of the workspace.
void ConvergenceTest::serverTwinTags(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const int n = static_cast<int>(m.twinTags.size() / 2);
    const QString ws = m_rng() % 3 == 0 ? kTeam : kPersonal;
    // Each pair with a third name that folds like both.
    static const std::tuple<const char16_t*, const char16_t*, const char16_t*> kTwins[] = {
        {u"σίσυφος %1", u"ΣΊΣΥΦΟΣ %1", u"Σίσυφος %1"},
        {u"\u212a%1", u"k%1", u"K%1"},
        {u"caf\u00e9 %1", u"cafe\u0301 %1", u"Caf\u00e9 %1"}};
    const auto& [first, second, third] = kTwins[m_rng() % std::size(kTwins)];
    const QString ids[2] = {QStringLiteral("tag-twin-%1-a").arg(n), QStringLiteral("tag-twin-%1-b").arg(n)};
    const QString names[2] = {QString::fromUtf16(first).arg(n), QString::fromUtf16(second).arg(n)};
    const QString stamp = clock->now().toUTC().toString(Qt::ISODateWithMs);
    for (int i = 0; i < 2; ++i) {
        Json record = Json::object();
        record["id"] = toJson(ids[i]);
        record["user_id"] = toJson(kUser);
        record["workspace_id"] = toJson(ws);
        record["name"] = toJson(names[i]);
        record["is_deleted"] = false;
        record["version"] = 1;
        record["created_at"] = toJson(stamp);
        record["updated_at"] = toJson(stamp);
        backend->putTag(std::move(record));
        m.twinTags.insert(ids[i]);
    }
    m.twinPairs.push_back(Model::TwinPair{ws, {ids[0], ids[1]}, {names[0], names[1]}, QString::fromUtf16(third).arg(n)});
    ++m.edits[deviceIndex];
    tryDrive(syncTask(d, m_rng() % 2 == 0));
    traceSync(deviceIndex, QStringLiteral("sync after server twin tags"));
    const std::vector<SqlRow> links = await(d.db->customSelect(
        QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 AND workspace_id = ? ORDER BY id"), {ws}));
    if (links.empty()) {
        return;
    }
    for (const QString& id : ids) {
        const std::optional<Tag> tag =
            await(d.db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {id}));
        if (!tag || tag->isDeleted) {
            continue;
        }
        const QString linkId = links[m_rng() % links.size()].at(0).toString();
        await(d.db->tagsDao().addTagToLink(linkId, id));
        m.twinPairings.emplace_back(deviceIndex, linkId, id, m.history.value(linkId).size());
    }
}

// Each twin the server still holds under the name it was given keeps the pairings a device gave it,
// on every entry still live in the tag's workspace there and never moved since (a move takes an
// entry's tags by name to the other workspace): one twin folded into the other would have taken them.
void ConvergenceTest::checkTwinTagsKept() {
    const QString moveOp = QStringLiteral(" op%1 ").arg(static_cast<int>(Op::move));
    for (const auto& [deviceIndex, linkId, tagId, historyAt] : m_model.twinPairings) {
        const std::optional<Json> onServer = backend->tag(tagId);
        const bool renamed = m_model.tagLast[0].contains(tagId) || m_model.tagLast[1].contains(tagId);
        const QStringList since = m_model.history.value(linkId).mid(historyAt);
        const bool moved = std::any_of(since.begin(), since.end(), [&moveOp](const QString& line) {
            return line.contains(moveOp) || line.contains(QLatin1String("moved during a pass"));
        });
        if (!onServer || onServer->value("is_deleted", false) || renamed || moved || m_model.savedAgain.contains(linkId)) {
            continue;
        }
        LayerDevice& d = *m_devices[deviceIndex];
        const std::optional<LinkEntry> link = await(d.db->linksDao().getLinkRowById(linkId));
        if (!link || link->isDeleted ||
            link->workspaceId.value_or(QString()) != toQString(onServer->value("workspace_id", std::string()))) {
            continue;
        }
        EXPECT_EQ(await(d.db->customSelectValue(
                            QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE link_id = ? AND tag_id = ?"),
                            {linkId, tagId}))
                      .toInt(),
                  1)
            << "device " << deviceIndex << " lost the pairing of " << linkId.toStdString() << " with server tag "
            << tagId.toStdString() << " \"" << toQString(onServer->value("name", std::string())).toStdString() << "\"\n"
            << historyOf(linkId).toStdString();
    }
}

QString ConvergenceTest::historyOf(const QString& id) const {
    QString out = m_model.history.value(id).join(QLatin1Char('\n'));
    for (auto pair = m_model.savedAgain.constBegin(); pair != m_model.savedAgain.constEnd(); ++pair) {
        const QString partner = pair.key() == id ? pair.value() : pair.value() == id ? pair.key() : QString();
        if (!partner.isEmpty()) {
            out += QStringLiteral("\n-- saved twice with %1:\n").arg(partner) +
                   m_model.history.value(partner).join(QLatin1Char('\n'));
        }
    }
    return out;
}

void ConvergenceTest::traceSync(int deviceIndex, const QString& what) {
    const auto secs = [](const std::optional<QDateTime>& t) {
        return t ? QString::number(t->toSecsSinceEpoch() % 100000) : QStringLiteral("-");
    };
    LayerDevice& d = *m_devices[deviceIndex];
    QHash<QString, LinkEntry> rows;
    for (const LinkEntry& row : await(d.db->selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links")))) {
        rows.insert(row.id, row);
    }
    const QString at = QString::number(clock->now().toSecsSinceEpoch() % 100000);
    for (const QString& id : m_model.created) {
        QString line = QStringLiteral("%1 %2 @%3:").arg(deviceIndex).arg(what, at);
        if (const auto row = rows.constFind(id); row != rows.constEnd()) {
            line += QStringLiteral(" local v%1 upd=%2 syn=%3 read=%4 del=%5 ai=%6 desc=%7 %8 media=%9")
                        .arg(row->version)
                        .arg(secs(row->updatedAt), secs(row->syncedAt))
                        .arg(row->isRead)
                        .arg(row->isDeleted)
                        .arg(row->aiProcessingState, row->description.value_or(QStringLiteral("-")).left(12),
                             describe(intendedOf(*row)), row->remoteMediaPath.value_or(QStringLiteral("-")));
            checkRerunHeld(deviceIndex, *row, what);
        } else {
            line += QStringLiteral(" no local row");
        }
        if (const std::optional<Json> server = backend->link(id)) {
            const std::optional<Json> state = backend->userState(kUser, id);
            line +=
                QStringLiteral(" | server v%1 title=%2 read=%3 fav=%4 ws=%5 del=%6 ai=%7 desc=%8 media=%9")
                    .arg(server->value("version", 0))
                    .arg(toQString(server->value("title", std::string())))
                    .arg(state ? QString::number(state->value("is_read", false)) : QStringLiteral("-"))
                    .arg(server->value("is_favorite", false))
                    .arg(toQString(server->value("workspace_id", std::string())))
                    .arg(server->value("is_deleted", false))
                    .arg(toQString(server->value("ai_processing_state", std::string())),
                         server->value("description", Json()).is_string()
                             ? toQString(server->at("description").get<std::string>()).left(12)
                             : QStringLiteral("-"))
                    .arg(server->contains("remote_media_path") && server->at("remote_media_path").is_string()
                             ? toQString(server->at("remote_media_path").get<std::string>())
                             : QStringLiteral("-"));
        }
        m_model.history[id] << line;
    }
}

std::map<QString, Held> ConvergenceTest::heldBy(LayerDevice& d) {
    std::map<QString, Held> out;
    for (const LinkEntry& row :
         await(d.db->selectRows<LinkEntry>(QStringLiteral("SELECT * FROM links WHERE is_deleted = 0")))) {
        out[row.id] = Held{intendedOf(row), row.remoteMediaPath};
    }
    return out;
}

std::map<QString, Held> ConvergenceTest::heldByServer() {
    std::map<QString, Held> out;
    for (const QString& ws : {kPersonal, kTeam}) {
        for (const Json& record : backend->links(ws)) {
            const QString id = toQString(record.value("id", std::string()));
            Held held;
            const std::optional<Json> state = backend->userState(kUser, id);
            const Json category = record.value("category_id", Json());
            held.record = Intended{toQString(record.value("title", std::string())), record.value("is_favorite", false),
                                   ws, false, category.is_string() ? toQString(category.get<std::string>()) : QString(),
                                   state && state->value("is_read", false)};
            if (record.contains("remote_media_path") && record["remote_media_path"].is_string()) {
                held.remoteMediaPath = toQString(record["remote_media_path"].get<std::string>());
            }
            out[id] = held;
        }
    }
    return out;
}

void ConvergenceTest::checkConverged() {
    const std::map<QString, Held> a = heldBy(*m_devices[0]);
    const std::map<QString, Held> b = heldBy(*m_devices[1]);
    const std::map<QString, Held> server = heldByServer();
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(a.size(), server.size());
    for (const auto& [id, held] : server) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(a.count(id) && b.count(id)) << "a live server link is missing on a device";
        EXPECT_EQ(a.at(id).record, held.record) << describe(a.at(id).record).toStdString() << " vs server "
                                                << describe(held.record).toStdString() << "\n"
                                                << historyOf(id).toStdString();
        EXPECT_EQ(b.at(id).record, held.record) << describe(b.at(id).record).toStdString() << " vs server "
                                                << describe(held.record).toStdString() << "\n"
                                                << historyOf(id).toStdString();
        EXPECT_EQ(a.at(id).remoteMediaPath, held.remoteMediaPath) << historyOf(id).toStdString();
        EXPECT_EQ(b.at(id).remoteMediaPath, held.remoteMediaPath) << historyOf(id).toStdString();
    }
    checkFavouritesOfChangedCopies(server);
    // Nothing waits to be sent.
    for (const auto& d : m_devices) {
        EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral("SELECT COUNT(*) FROM links WHERE synced_at IS NULL OR "
                                                                "is_deleted = 1")))
                      .toInt(),
                  0);
    }

    // No edit lost: the final state of every link is what one of the devices meant after its last
    // edit of it.
    for (const QString& id : m_model.created) {
        SCOPED_TRACE(id.toStdString());
        const auto live = server.find(id);
        Intended final = live != server.end() ? live->second.record : Intended{};
        if (live == server.end()) {
            final.deleted = true;
        }
        QStringList candidates;
        bool readMatched = false;
        bool deleteMeant = false;
        // Each field is what some device's last edit of that field made it.
        bool fieldsMatched[4] = {false, false, false, false};
        bool fieldActed[4] = {false, false, false, false};
        for (int i = 0; i < 2; ++i) {
            const auto it = m_model.last[i].constFind(id);
            if (it == m_model.last[i].constEnd()) {
                continue;
            }
            const FieldActs* acted = m_model.last[i].actsOf(id);
            candidates << describe(*it) + QStringLiteral(" (acts: title=%1 fav=%2 ws=%3 cat=%4)")
                                              .arg(acted->title.value_or(QStringLiteral("-")),
                                                   acted->favorite ? QString::number(*acted->favorite)
                                                                   : QStringLiteral("-"),
                                                   acted->workspaceId.value_or(QStringLiteral("-")),
                                                   acted->category.value_or(QStringLiteral("-")));
            deleteMeant = deleteMeant || it->deleted;
            readMatched = readMatched || it->read == final.read;
            const FieldActs* acts = m_model.last[i].actsOf(id);
            const std::optional<QString> texts[] = {acts->title, std::nullopt, acts->workspaceId,
                                                    acts->category};
            const QString finals[] = {final.title, QString(), final.workspaceId, final.category};
            for (int f : {0, 2, 3}) {
                // A link saved without a category leaves it to the run: no category is no pick.
                fieldActed[f] = fieldActed[f] || (texts[f].has_value() && !(f == 3 && texts[f]->isEmpty()));
                fieldsMatched[f] = fieldsMatched[f] || texts[f] == finals[f];
            }
            fieldActed[1] = fieldActed[1] || acts->favorite.has_value();
            fieldsMatched[1] = fieldsMatched[1] || acts->favorite == final.favorite;
        }
        bool matched = final.deleted ? deleteMeant : true;
        for (int f = 0; f < 4 && !final.deleted; ++f) {
            matched = matched && (!fieldActed[f] || fieldsMatched[f]);
        }
        // An entry saved twice and its first are folded into one that holds what both held (a title
        // from one, a favourite from the other): either may end as a mix, or removed.
        const bool savedTwice = inSavedPair(id);
        EXPECT_TRUE(savedTwice || (matched && (final.deleted || readMatched)))
            << "final " << describe(final).toStdString()
            << " holds a field none of the devices' last edits of it made: "
            << candidates.join(QStringLiteral(", ")).toStdString() << "\n"
            << historyOf(id).toStdString();
        // Of read toggles on both devices, the last in time wins.
        if (const auto toggle = m_model.lastToggle.constFind(id); m_options.readAfterOtherToggle && !savedTwice &&
                                                                  !final.deleted && toggle != m_model.lastToggle.constEnd()) {
            EXPECT_EQ(final.read, toggle->first)
                << "the last read toggle (@" << toggle->second / 1000 % 100000 << ") is lost\n"
                << historyOf(id).toStdString();
        }
        if (final.deleted) {
            continue;
        }
        // An attached file reached the server and both devices. An entry of its content that is
        // gone (saved twice, or a copy of another server link of the content) may have been folded
        // into this one with its file, or removed without it.
        QSet<QByteArray> attached = m_model.attached.value(id);
        const bool ownFile = !attached.isEmpty();
        for (const QString& partner : contentGroup(id)) {
            if (partner != id && !server.count(partner)) {
                attached += m_model.attached.value(partner);
            }
        }
        if (!ownFile && !attached.isEmpty() && !live->second.remoteMediaPath) {
            continue;
        }
        const auto files = attached.isEmpty() ? m_model.attached.constEnd() : m_model.attached.insert(id, attached);
        if (files == m_model.attached.constEnd()) {
            EXPECT_FALSE(live->second.remoteMediaPath) << historyOf(id).toStdString();
            continue;
        }
        ASSERT_TRUE(live->second.remoteMediaPath) << historyOf(id).toStdString();
        const std::optional<QByteArray> stored = backend->media(*live->second.remoteMediaPath);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(files->contains(*stored));
        for (const auto& d : m_devices) {
            const std::optional<LinkEntry> row = await(d->db->linksDao().getLinkRowById(id));
            ASSERT_TRUE(row && row->localMediaPath);
            EXPECT_TRUE(files->contains(d->fileBytes(*row->localMediaPath)));
        }
    }

    // Tags: the same live tags everywhere, and every name made is there.
    const auto tagsOf = [](std::vector<std::tuple<QString, QString, QString>> tags) {
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    std::vector<std::tuple<QString, QString, QString>> serverTags;
    for (const QString& ws : {kPersonal, kTeam}) {
        for (const Json& tag : backend->tags(ws)) {
            serverTags.emplace_back(ws, toQString(tag.value("name", std::string())), toQString(tag.value("id", std::string())));
        }
    }
    for (const auto& d : m_devices) {
        std::vector<std::tuple<QString, QString, QString>> local;
        for (const Tag& tag : await(d->db->selectRows<Tag>(QStringLiteral("SELECT * FROM tags WHERE is_deleted = 0")))) {
            local.emplace_back(tag.workspaceId.value_or(QString()), tag.name, tag.id);
        }
        EXPECT_EQ(tagsOf(local), tagsOf(serverTags));
    }
    checkTagNamesKept(serverTags);
    checkTwinTagsKept();
    for (auto it = m_model.tagNames.constBegin(); it != m_model.tagNames.constEnd(); ++it) {
        for (const QString& name : *it) {
            if (m_model.givenUp.contains({it.key(), name.toCaseFolded()})) {
                continue; // renamed away since, on one device or the other
            }
            bool found = false;
            for (const auto& [ws, tagName, tagId] : serverTags) {
                found = found || (ws == it.key() && tagName.toCaseFolded() == name.toCaseFolded());
            }
            EXPECT_TRUE(found) << "tag " << name.toStdString() << " in " << it.key().toStdString();
        }
    }
}

std::optional<Tag> ConvergenceTest::pickLiveTag(LayerDevice& d, const QString& workspaceId) {
    const std::vector<Tag> tags = await(d.db->selectRows<Tag>(
        QStringLiteral("SELECT * FROM tags WHERE is_deleted = 0 AND (? = '' OR workspace_id = ?) ORDER BY id"),
        {workspaceId, workspaceId}));
    if (tags.empty()) {
        return std::nullopt;
    }
    return tags[m_rng() % tags.size()];
}

// A rename as the tag's editor writes it: the new name, version + 1, changed now.
static void renameTag(db::DbConnection& c, const Tag& tag, const QString& name, const QDateTime& now) {
    TagsCompanion edit;
    edit.name = name;
    edit.version = tag.version + 1;
    edit.updatedAt = std::optional<QDateTime>(now);
    c.update(edit, QStringLiteral("id = ?"), {tag.id});
}

void ConvergenceTest::tagStep(int deviceIndex, Op op) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const QDateTime now = clock->now();
    const qint64 at = now.toSecsSinceEpoch();
    static const QStringList names{"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta"};
    if (op == Op::tagBothDevices) {
        // The same new name made on both devices before either sends it, each on an entry of its own.
        const QString ws = m_rng() % 3 == 0 ? kTeam : kPersonal;
        const QString name = QStringLiteral("both-%1").arg(++m.sameNames);
        for (int i = 0; i < 2; ++i) {
            LayerDevice& device = *m_devices[i];
            TagsCompanion c = tagRow(QStringLiteral("tag-both-%1-%2").arg(m.sameNames).arg(i), ws, name);
            c.createdAt = now;
            c.updatedAt = std::optional<QDateTime>(now);
            await(device.db->tagsDao().insertTag(c));
            const std::vector<SqlRow> rows = await(device.db->customSelect(
                QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 AND workspace_id = ? ORDER BY id"), {ws}));
            if (!rows.empty()) {
                await(device.db->tagsDao().addTagToLink(rows[m_rng() % rows.size()].at(0).toString(), c.id.value()));
            }
            m.tagLast[i][c.id.value()] = TagName{ws, name, at};
        }
        m.tagNames[ws].insert(name);
        ++m.edits[deviceIndex];
        return;
    }
    if (op == Op::serverTagDelete) {
        // Another device deletes a tag an entry here carries: its names may go with it (the delete
        // wins over a rename made here with no higher version), and no pairing may be left with it.
        const std::vector<SqlRow> paired = await(d.db->customSelect(QStringLiteral(
            "SELECT DISTINCT t.id, t.workspace_id FROM link_tags lt JOIN tags t ON t.id = lt.tag_id "
            "WHERE t.is_deleted = 0 ORDER BY t.id")));
        if (paired.empty()) {
            return;
        }
        const SqlRow& row = paired[m_rng() % paired.size()];
        const QString id = row.at(0).toString();
        const QString ws = row.at(1).toString();
        const std::optional<Json> onServer = backend->tag(id);
        if (!onServer || onServer->value("is_deleted", false)) {
            return;
        }
        m.givenUp[{ws, toQString(onServer->value("name", std::string())).toCaseFolded()}] = at;
        for (const auto& named : m.tagLast) {
            if (const auto it = named.constFind(id); it != named.constEnd()) {
                m.givenUp[{ws, it->name.toCaseFolded()}] = at;
            }
        }
        backend->softDeleteTag(id);
        ++m.edits[deviceIndex];
        return;
    }
    const std::optional<Tag> first = pickLiveTag(d);
    if (!first) {
        return;
    }
    const QString ws = first->workspaceId.value_or(QString());
    if (op == Op::tagRename) {
        // Into a name of the pool this device does not hold in the workspace; the other device or
        // the server may hold it under another tag.
        const QString name = names[static_cast<qsizetype>(m_rng() % names.size())];
        if (name.toCaseFolded() == first->name.toCaseFolded() ||
            await(d.db->tagsDao().findTagByNameInWorkspace(name, ws))) {
            return;
        }
        auto job = [tag = *first, name, now](db::DbConnection& c) { renameTag(c, tag, name, now); };
        await(d.db->run(std::move(job)));
        m.givenUp[{ws, first->name.toCaseFolded()}] = at;
        m.tagLast[deviceIndex][first->id] = TagName{ws, name, at, first->version + 1};
        giveUpIfDeletedThere(*first, first->version + 1, name, at);
        ++m.edits[deviceIndex];
        return;
    }
    // A swap of two names of one workspace, in one commit.
    const std::optional<Tag> second = pickLiveTag(d, ws);
    if (!second || second->id == first->id) {
        return;
    }
    // The server gives a name only when no live tag of the workspace holds one that folds alike: a
    // twin's name cannot pass to another tag while the other twin lives there.
    if (m.twinTags.contains(first->id) || m.twinTags.contains(second->id)) {
        return;
    }
    auto swap = [a = *first, b = *second, now](db::DbConnection& c) {
        c.transaction([&](db::DbConnection& tx) {
            renameTag(tx, a, QStringLiteral("swapping ") + a.id, now);
            renameTag(tx, b, a.name, now);
            Tag renamed = a;
            renamed.version = a.version + 1;
            renameTag(tx, renamed, b.name, now);
        });
    };
    await(d.db->run(std::move(swap)));
    m.tagLast[deviceIndex][first->id] = TagName{ws, second->name, at, first->version + 2};
    m.tagLast[deviceIndex][second->id] = TagName{ws, first->name, at, second->version + 1};
    giveUpIfDeletedThere(*first, first->version + 2, second->name, at);
    giveUpIfDeletedThere(*second, second->version + 1, first->name, at);
    ++m.edits[deviceIndex];
}

void ConvergenceTest::giveUpIfDeletedThere(const Tag& tag, qint64 version, const QString& name, qint64 at) {
    const std::optional<Json> onServer = backend->tag(tag.id);
    if (onServer && onServer->value("is_deleted", false) && onServer->value("version", qint64{1}) >= version) {
        m_model.givenUp[{tag.workspaceId.value_or(QString()), name.toCaseFolded()}] = at;
    }
}

// A pass of the device runs; at one of its phase writes the user moves an entry to the other
// workspace as the move sheet does (the server moves its copy, the row here says the new place).
void ConvergenceTest::moveDuringPass(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const std::optional<QString> id = pickLiveLink(d);
    if (!id) {
        return;
    }
    static const QStringList phases{"tags", "links", "link_user_state"};
    const QString phase = phases[static_cast<qsizetype>(m_rng() % phases.size())];
    const bool full = m_rng() % 4 == 0;
    std::optional<Intended> moved;
    bool tried = false;
    LinkRepositoryImpl* links = d.links.get();
    AppDatabase* db = d.db.get();
    const QString linkId = *id;
    d.beforePhaseWrite = [&, links, db, linkId](QString at) -> QCoro::Task<> {
        if (tried || at != phase) {
            co_return;
        }
        tried = true;
        const std::optional<LinkEntry> row = co_await db->linksDao().getLinkRowById(linkId);
        if (!row || row->isDeleted) {
            co_return;
        }
        m_model.last[deviceIndex].observe(linkId, intendedOf(*row));
        try {
            co_await links->moveLink(linkId, otherWorkspace(row->workspaceId.value_or(QString())), nullptr, false);
        } catch (const std::exception&) {
            ++m_model.failedOps;
            co_return;
        }
        if (const std::optional<LinkEntry> after = co_await db->linksDao().getLinkRowById(linkId)) {
            moved = intendedOf(*after);
        }
    };
    tryDrive(syncTask(d, full));
    d.beforePhaseWrite = nullptr;
    traceSync(deviceIndex, QStringLiteral("%1 with a move at %2").arg(full ? QStringLiteral("full sync") : QStringLiteral("sync"), phase));
    if (!moved) {
        return;
    }
    m.last[deviceIndex][linkId] = *moved;
    m.history[linkId] << QStringLiteral("%1 moved during a pass at %2 %3 @%4")
                             .arg(deviceIndex)
                             .arg(phase, describe(*moved))
                             .arg(clock->now().toSecsSinceEpoch() % 100000);
    ++m.edits[deviceIndex];
}

std::optional<LinkEntry> ConvergenceTest::pickSyncedPersonalLink(LayerDevice& d, bool notFavourite) {
    const std::vector<SqlRow> rows = await(d.db->customSelect(
        QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 AND workspace_id = ? AND synced_at IS NOT NULL "
                       "AND (? = 0 OR is_favorite = 0) ORDER BY id"),
        {kPersonal, notFavourite ? 1 : 0}));
    if (rows.empty()) {
        return std::nullopt;
    }
    return await(d.db->linksDao().getLinkRowById(rows[m_rng() % rows.size()].at(0).toString()));
}

LinkEntity ConvergenceTest::saveCopyOf(int deviceIndex, const LinkEntry& first, const QString& title, bool favourite) {
    LayerDevice& d = *m_devices[deviceIndex];
    LinkEntity copy = newEntry(deviceIndex, first.workspaceId.value_or(kPersonal));
    copy.url = first.url;
    copy.contentHash = first.contentHash;
    copy.title = title;
    copy.isFavorite = favourite;
    copy.categoryId = first.categoryId;
    copy.isRead = first.isRead;
    copy.readAt = first.readAt;
    await(d.links->updateLink(copy));
    m_model.last[deviceIndex][copy.id] = intendedOf(*await(d.db->linksDao().getLinkRowById(copy.id)));
    m_model.history[copy.id] << QStringLiteral("%1 saved again offline as a copy of %2: %3")
                                    .arg(deviceIndex)
                                    .arg(first.id, describe(m_model.last[deviceIndex][copy.id]));
    return copy;
}

QCoro::Task<std::vector<std::pair<QString, Intended>>> ConvergenceTest::raceCopy(LayerDevice* d, Op op,
                                                                                QString originalId, QString copyId,
                                                                                QString title) {
    std::vector<std::pair<QString, Intended>> meant;
    const QDateTime now = clock->now();
    if (op == Op::copyDeletedWhileEdited) {
        if (const std::optional<LinkEntity> original = co_await d->links->getLinkById(originalId, kUser)) {
            LinkEntity edited = original->copyWith({.title = title, .updatedAt = now});
            d->titleLock->locked.insert(originalId);
            co_await d->links->updateLink(std::move(edited));
            if (const std::optional<LinkEntry> row = co_await d->db->linksDao().getLinkRowById(originalId);
                row && !row->isDeleted) {
                meant.emplace_back(originalId, intendedOf(*row));
            }
        }
        // The delete comes a moment after the edit.
        clock->advance(std::chrono::seconds(1));
        const std::optional<LinkEntry> copy = co_await d->db->linksDao().getLinkRowById(copyId);
        co_await d->links->deleteLink(copyId, kUser);
        if (copy) {
            Intended gone = intendedOf(*copy);
            gone.deleted = true;
            meant.emplace_back(copyId, gone);
        }
        co_return meant;
    }
    const std::optional<LinkEntity> copy = co_await d->links->getLinkById(copyId, kUser);
    if (!copy) {
        co_return meant;
    }
    LinkEntity changed = copy->copyWith({.title = title, .isFavorite = false, .updatedAt = now});
    d->titleLock->locked.insert(copyId);
    co_await d->links->updateLink(std::move(changed));
    if (const std::optional<LinkEntry> row = co_await d->db->linksDao().getLinkRowById(copyId)) {
        meant.emplace_back(copyId, intendedOf(*row));
    }
    co_return meant;
}

// An entry of this device's personal workspace is saved again while offline, and a full sync run
// goes. The user either edits the original's title and deletes the copy, or un-favourites and
// retitles the copy, saved as a favourite. The change lands at the first write of the link phase
// (the personal workspace is synced first), once the phase has decided over the copy; or, for the
// delete, before the run, whose push of deletes the server refuses once, so that the link phase
// decides over the deleted copy. When the run ends before the write, the user changes it after the
// run. A deleted copy brings nothing to its original, which holds exactly the states meant for it;
// the changed copy is folded as it is after the change: its first favourite never reaches the
// original.
void ConvergenceTest::copyRacingAFullPass(int deviceIndex, Op op) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const bool deleting = op == Op::copyDeletedWhileEdited;
    const std::optional<LinkEntry> original = pickSyncedPersonalLink(d, !deleting);
    if (!original) {
        return;
    }
    const int n = static_cast<int>(m.created.size());
    const LinkEntity copy =
        saveCopyOf(deviceIndex, *original, QStringLiteral("Copy %1 by %2").arg(n).arg(deviceIndex), !deleting);
    const QString title = deleting ? QStringLiteral("Title %1 by %2").arg(m.edits[deviceIndex]).arg(deviceIndex)
                                   : QStringLiteral("Copy %1 retitled by %2").arg(n).arg(deviceIndex);
    const bool beforeTheRun = deleting && m_rng() % 2 == 0;
    clock->advance(std::chrono::seconds(1));

    std::optional<std::vector<std::pair<QString, Intended>>> meant;
    const QString originalId = original->id;
    const QString copyId = copy.id;
    if (beforeTheRun) {
        meant = await(raceCopy(&d, op, originalId, copyId, title));
        // The server refuses the run's push of the workspace's deletes, in one request and one by one.
        const int pending = await(d.db->customSelectValue(
                                      QStringLiteral("SELECT COUNT(*) FROM links WHERE workspace_id = ? AND is_deleted = 1"),
                                      {kPersonal}))
                                .toInt();
        const FakeFault refused = FakeFault::withStatus(400, QStringLiteral("bad_request"));
        backend->failNext(QStringLiteral("POST /links/soft-delete-batch"), refused);
        backend->failNext(QStringLiteral("DELETE /links/{id}"), refused, pending);
        clock->advance(std::chrono::seconds(1));
    }
    d.beforePhaseWrite = [this, &meant, &d, op, originalId, copyId, title](QString at) -> QCoro::Task<> {
        if (meant || at != QLatin1String("links")) {
            co_return;
        }
        meant = co_await raceCopy(&d, op, originalId, copyId, title);
    };
    tryDrive(syncTask(d, true));
    d.beforePhaseWrite = nullptr;
    const bool raced = meant.has_value() && !beforeTheRun;
    if (!meant) {
        meant = await(raceCopy(&d, op, originalId, copyId, title));
    }
    const QString when = beforeTheRun ? QStringLiteral("before the run") : raced ? QStringLiteral("at the link write")
                                                                                 : QStringLiteral("after the run");
    traceSync(deviceIndex, QStringLiteral("full sync with the copy %1 %2 %3")
                               .arg(copyId, deleting ? QStringLiteral("deleted") : QStringLiteral("changed"), when));
    if (!deleting) {
        m.savedAgain.insert(copyId, originalId);
        m.changedCopies.insert(copyId, originalId);
    }
    for (const auto& [id, intended] : *meant) {
        m.last[deviceIndex][id] = intended;
        if (intended.favorite) {
            m.meantFavourite.insert(id);
        }
        m.history[id] << QStringLiteral("%1 %2 (%3) %4: %5")
                             .arg(deviceIndex)
                             .arg(id == copyId ? (deleting ? QStringLiteral("copy deleted") : QStringLiteral("copy changed"))
                                               : QStringLiteral("original edited, its copy deleted"),
                                  copyId == id ? originalId : copyId, when, describe(intended));
    }
    ++m.edits[deviceIndex];
}

// Entries folded together hold a favourite only when one of them was meant to be one: the copies
// changed during a full pass were favourites only before the change.
void ConvergenceTest::checkFavouritesOfChangedCopies(const std::map<QString, Held>& server) {
    for (auto it = m_model.changedCopies.constBegin(); it != m_model.changedCopies.constEnd(); ++it) {
        const QSet<QString> group = contentGroup(it.key());
        const bool meant = std::any_of(group.begin(), group.end(),
                                       [this](const QString& id) { return m_model.meantFavourite.contains(id); });
        for (const QString& id : group) {
            const auto live = server.find(id);
            EXPECT_TRUE(meant || live == server.end() || !live->second.record.favorite)
                << id.toStdString() << " is a favourite that none of its entries was meant to be\n"
                << historyOf(id).toStdString();
        }
    }
}

// No rename is lost: the last name each device gave a tag is held in its workspace, by that tag or
// by the tag it met under that name (folded into it), unless a later rename gave the name up.
void ConvergenceTest::checkTagNamesKept(const std::vector<std::tuple<QString, QString, QString>>& serverTags) {
    for (int i = 0; i < 2; ++i) {
        for (auto it = m_model.tagLast[i].constBegin(); it != m_model.tagLast[i].constEnd(); ++it) {
            const TagName& given = *it;
            const QString folded = given.name.toCaseFolded();
            bool held = false;
            for (const auto& [ws, name, id] : serverTags) {
                held = held || (ws == given.workspaceId && name.toCaseFolded() == folded);
            }
            const auto renamedAway = m_model.givenUp.constFind({given.workspaceId, folded});
            const bool givenUpLater = renamedAway != m_model.givenUp.constEnd() && *renamedAway >= given.at;
            const std::optional<Json> onServer = backend->tag(it.key());
            // The other device renamed the same tag too, and its rename won the conflict: with a
            // version no lower (of two equal ones, the first to reach the server wins).
            const auto otherNaming = m_model.tagLast[1 - i].constFind(it.key());
            const bool lostToTheOthersRename =
                onServer && !onServer->value("is_deleted", false) && otherNaming != m_model.tagLast[1 - i].constEnd() &&
                otherNaming->name.toCaseFolded() != folded && otherNaming->version >= given.version &&
                toQString(onServer->value("name", std::string())).toCaseFolded() == otherNaming->name.toCaseFolded();
            // The same name was given to another tag of the workspace later (a swap moves it on):
            // that naming is checked by itself.
            bool movedOnLater = false;
            for (const auto& named : m_model.tagLast) {
                for (auto later = named.constBegin(); later != named.constEnd(); ++later) {
                    movedOnLater = movedOnLater ||
                                   (later.key() != it.key() && later->workspaceId == given.workspaceId &&
                                    later->name.toCaseFolded() == folded && later->at > given.at);
                }
            }
            EXPECT_TRUE(held || givenUpLater || lostToTheOthersRename || movedOnLater)
                << "device " << i << " named tag " << it.key().toStdString() << " \"" << given.name.toStdString()
                << "\" v" << given.version << " in " << given.workspaceId.toStdString() << " @" << given.at % 100000
                << (otherNaming != m_model.tagLast[1 - i].constEnd()
                        ? QStringLiteral(" (the other device named it \"%1\" v%2 @%3)")
                              .arg(otherNaming->name)
                              .arg(otherNaming->version)
                              .arg(otherNaming->at % 100000)
                              .toStdString()
                        : std::string())
                << "; no tag holds the name; the server's record of the tag: "
                << (onServer ? onServer->dump() : std::string("none"));
        }
    }
    // No pairing names a tag that is gone or deleted.
    for (const auto& d : m_devices) {
        EXPECT_EQ(await(d->db->customSelectValue(QStringLiteral(
                      "SELECT COUNT(*) FROM link_tags lt LEFT JOIN tags t ON t.id = lt.tag_id "
                      "WHERE t.id IS NULL OR t.is_deleted = 1")))
                      .toInt(),
                  0)
            << "a pairing points at a missing or deleted tag";
    }
}

QSet<QString> ConvergenceTest::contentGroup(const QString& id) const {
    QSet<QString> group{id};
    for (bool grew = true; grew;) {
        grew = false;
        for (const QHash<QString, QString>* pairs : {&m_model.savedAgain, &m_model.hashTwins}) {
            for (auto pair = pairs->constBegin(); pair != pairs->constEnd(); ++pair) {
                if (group.contains(pair.key()) != group.contains(pair.value())) {
                    group << pair.key() << pair.value();
                    grew = true;
                }
            }
        }
    }
    return group;
}

bool ConvergenceTest::inSavedPair(const QString& id) const {
    const QSet<QString> group = contentGroup(id);
    return std::any_of(m_model.savedAgain.keyValueBegin(), m_model.savedAgain.keyValueEnd(),
                       [&group](const auto& pair) { return group.contains(pair.first); });
}

Json ConvergenceTest::finishRunOnServer(const QString& id, const QString& run, bool withCategory) {
    Json results{{"ai_processing_state", "completed"},
                 {"content_summary", toStdString(QStringLiteral("Summary of %1 by %2").arg(id, run))},
                 {"description", toStdString(QStringLiteral("Described by %1 of %2").arg(run, id))},
                 {"ai_tags", "run-tag"},
                 {"content_format", "markdown"},
                 {"content_access", "open"}};
    if (withCategory) {
        results["category_id"] = toStdString(kRunCategory);
    }
    // The server writes the run's times with its own clock.
    Json fields = results;
    const std::string at = toStdString(backend->serverTime().toString(Qt::ISODateWithMs));
    fields["ai_processed_at"] = at;
    fields["updated_at"] = at;
    backend->patchLink(id, fields);
    return results;
}

// The devices' clocks are set an hour, ten minutes or a minute off the server's, ahead or behind (or right
// again). The server's clock never goes back: when the devices fall further behind it, their
// clocks jump ahead first.
void ConvergenceTest::skewClocks() {
    static const qint64 kOffsets[] = {0, 3600, -3600, 60, -60, 600, -600};
    const qint64 next = kOffsets[m_rng() % std::size(kOffsets)];
    if (next < m_model.serverOffset) {
        clock->advance(std::chrono::seconds(m_model.serverOffset - next));
    }
    m_model.serverOffset = next;
    backend->setServerClockOffset(std::chrono::seconds(next));
}

// An entry is saved with a typed description, awaiting its run, and sent. The user clears the
// description here or picks a category while the server finishes the run: before the edit (this
// device has not heard of it), after the edit, after this device's next pass, or heard here before
// the edit. The clear or the pick stands everywhere; the category of a cleared entry is the run's.
void ConvergenceTest::outputsWhileAwaiting(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    LinkEntity link = newEntry(deviceIndex, m_rng() % 3 == 0 ? kTeam : kPersonal);
    link.aiProcessingState = QStringLiteral("pending");
    link.description = QStringLiteral("Typed at save of ") + link.id;
    await(d.links->updateLink(link));
    const QString id = link.id;
    d.titleLock->descriptionSet.insert(id);
    if (!tryDrive(d.repository().pushLinkToRemoteIfOnline(id)) || !backend->link(id)) {
        return;
    }
    backend->patchLink(id, Json{{"ai_processing_state", "pending"}});
    const bool clear = m_rng() % 2 == 0;
    enum When { beforeTheEdit, afterTheEdit, afterThePass, heardFirst };
    static const char* const kWhen[] = {"before the edit", "after the edit", "after the next pass",
                                        "heard here before the edit"};
    const auto when = static_cast<When>(m_rng() % 4);
    clock->advance(std::chrono::seconds(1));
    if (when == beforeTheEdit || when == heardFirst) {
        finishRunOnServer(id, QStringLiteral("the run"), true);
        clock->advance(std::chrono::seconds(1));
    }
    if (when == heardFirst) {
        tryDrive(syncTask(d, m_rng() % 3 == 0));
        traceSync(deviceIndex, QStringLiteral("sync"));
        clock->advance(std::chrono::seconds(1));
    }
    const std::optional<LinkEntity> held = await(d.links->getLinkById(id, kUser));
    if (!held) {
        return;
    }
    m.last[deviceIndex].observe(id, intendedOf(*await(d.db->linksDao().getLinkRowById(id))));
    const QDateTime now = clock->now();
    await(d.links->updateLink(clear ? held->copyWith({.description = std::optional<QString>(), .updatedAt = now})
                                    : held->copyWith({.categoryId = std::optional<QString>(kChosenCategory),
                                                      .updatedAt = now})));
    // The editor's save records the field as the user's.
    (clear ? d.titleLock->descriptionSet : d.titleLock->categorySet).insert(id);
    Intended intended = intendedOf(*await(d.db->linksDao().getLinkRowById(id)));
    intended.category = clear ? kRunCategory : kChosenCategory;
    // The editor sends a save at once; one made offline waits for the next pass.
    if (m_rng() % 2 == 0) {
        tryDrive(d.repository().pushLinkToRemoteIfOnline(id));
    }
    clock->advance(std::chrono::seconds(1));
    if (when == afterThePass) {
        tryDrive(syncTask(d, m_rng() % 3 == 0));
        traceSync(deviceIndex, QStringLiteral("sync"));
        clock->advance(std::chrono::seconds(1));
    }
    if (when == afterTheEdit || when == afterThePass) {
        finishRunOnServer(id, QStringLiteral("the run"), true);
    }
    m.last[deviceIndex][id] = intended;
    m.outputs.insert(id, Model::Outputs{clear, intended.category});
    m.history[id] << QStringLiteral("%1 %2 awaiting the run (finished %3) @%4 (server %5s off)")
                         .arg(deviceIndex)
                         .arg(clear ? QStringLiteral("cleared the description") : QStringLiteral("picked the category"),
                              QLatin1String(kWhen[when]))
                         .arg(now.toSecsSinceEpoch() % 100000)
                         .arg(m.serverOffset);
    ++m.edits[deviceIndex];
}

// A cleared description stays cleared and a picked category picked, on the server and on both
// devices; the category of an entry whose description was cleared is the run's.
void ConvergenceTest::checkUserOutputsKept() {
    const auto text = [](const Json& record, const char* key) {
        const Json value = record.value(key, Json());
        return value.is_string() ? toQString(value.get<std::string>()) : QString();
    };
    for (auto it = m_model.outputs.constBegin(); it != m_model.outputs.constEnd(); ++it) {
        const std::optional<Json> server = backend->link(it.key());
        if (!server || server->value("is_deleted", false) || inSavedPair(it.key())) {
            continue;
        }
        SCOPED_TRACE(it.key().toStdString());
        const std::string history = historyOf(it.key()).toStdString();
        if (it->cleared) {
            EXPECT_EQ(text(*server, "description"), QString()) << "server\n" << history;
        }
        EXPECT_EQ(text(*server, "category_id"), it->category) << "server\n" << history;
        for (int i = 0; i < 2; ++i) {
            const std::optional<LinkEntry> row = await(m_devices[i]->db->linksDao().getLinkRowById(it.key()));
            ASSERT_TRUE(row.has_value());
            if (it->cleared) {
                EXPECT_EQ(row->description.value_or(QString()), QString()) << "device " << i << "\n" << history;
            }
            EXPECT_EQ(row->categoryId.value_or(QString()), it->category) << "device " << i << "\n" << history;
        }
    }
}

// The entry as the user's "process again" writes it: asked again, the earlier run's outputs gone.
static LinkEntity askedAgain(const LinkEntity& entry, const QDateTime& now) {
    return entry.copyWith({.description = std::optional<QString>(),
                           .contentSummary = std::optional<QString>(),
                           .aiTags = std::optional<QString>(),
                           .updatedAt = now,
                           .rawInformation = std::optional<QString>(),
                           .aiProcessingState = QStringLiteral("pending_reprocess"),
                           .aiProcessedAt = std::optional<QDateTime>(),
                           .aiModelUsed = std::optional<QString>(),
                           .contentHash = std::optional<QString>(),
                           .aiProcessingError = std::optional<QString>()});
}

// An entry's run finished and this device holds it; the user asks a re-run here, and the next pass
// here may fail to send the request. Until a run the server started after the request finishes, the
// entry never shows "completed" with the run it replaces; the newer run, when the server finishes
// it, lands everywhere.
void ConvergenceTest::rerunAsked(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    LinkEntity link = newEntry(deviceIndex, m_rng() % 3 == 0 ? kTeam : kPersonal);
    link.aiProcessingState = QStringLiteral("pending");
    await(d.links->updateLink(link));
    const QString id = link.id;
    if (!tryDrive(d.repository().pushLinkToRemoteIfOnline(id)) || !backend->link(id)) {
        return;
    }
    clock->advance(std::chrono::seconds(1));
    const Json first = finishRunOnServer(id, QStringLiteral("the first run"), false);
    m.finishedRuns.insert(id, first);
    clock->advance(std::chrono::seconds(1));
    tryDrive(syncTask(d, m_rng() % 3 == 0));
    traceSync(deviceIndex, QStringLiteral("sync"));
    const QString oldSummary = toQString(first["content_summary"].get<std::string>());
    const std::optional<LinkEntity> held = await(d.links->getLinkById(id, kUser));
    if (!held || held->aiProcessingState != QLatin1String("completed") || held->contentSummary != oldSummary) {
        return; // not heard here yet: the first run stands
    }
    clock->advance(std::chrono::seconds(1));
    // Now and then the user types a description first: every ask leaves it.
    QString typed;
    if (m_rng() % 2 == 0) {
        typed = QStringLiteral("Typed before the re-run of ") + id;
        d.userSetFields->mark(UserSetField::description, id);
        d.titleLock->descriptionSet.insert(id);
        await(d.links->updateLink(
            held->copyWith({.description = std::optional<QString>(typed), .updatedAt = clock->now()})));
        clock->advance(std::chrono::seconds(1));
    }
    const qint64 askedAt = clock->now().toSecsSinceEpoch();
    await(d.links->askRerun(askedAgain(*await(d.links->getLinkById(id, kUser)), clock->now())));
    m.finishedRuns.remove(id);
    m.reruns.insert(id, Model::Rerun{deviceIndex, oldSummary, false, false, typed});
    m.last[deviceIndex][id] = intendedOf(*await(d.db->linksDao().getLinkRowById(id)));
    // The request may not reach the server with the next pass: its reconciler meets the old run there.
    const bool refused = m_rng() % 2 == 0;
    if (refused) {
        backend->failNext(QStringLiteral("POST /links/batch"), FakeFault::withStatus(503), 3);
    }
    clock->advance(std::chrono::seconds(1));
    tryDrive(syncTask(d, m_rng() % 3 == 0));
    traceSync(deviceIndex, QStringLiteral("sync after asking a re-run"));
    const std::optional<LinkEntry> after = await(d.db->linksDao().getLinkRowById(id));
    if (after && after->aiProcessingState == QLatin1String("completed") && after->contentSummary == oldSummary) {
        m.lost << QStringLiteral("device %1: the re-run of %2 asked @%3 is undone by its next pass (%4)")
                      .arg(deviceIndex)
                      .arg(id)
                      .arg(askedAt % 100000)
                      .arg(refused ? QStringLiteral("the request refused") : QStringLiteral("the request sent"));
    }
    // What becomes of the request: asked again while it waits or after its call failed, its call
    // refused for good or given up (the request ends unanswered), or the awaiting entry deleted.
    enum Then { nothing, askedWhileWaiting, askedAfterAFailure, refusedForGood, givenUp, deleted };
    static const char* const kThen[] = {"",
                                        ", asked again while waiting",
                                        ", asked again after a failed call",
                                        ", its call refused for good",
                                        ", given up",
                                        ", then deleted"};
    const auto then = static_cast<Then>(m_rng() % 6);
    const auto current = [&]() { return *await(d.links->getLinkById(id, kUser)); };
    const auto failCall = [&](const QString& error) {
        await(d.links->updateLink(current().copyWith({.updatedAt = clock->now(),
                                                      .aiProcessingState = QStringLiteral("failed"),
                                                      .aiProcessingError = std::optional<QString>(error)})));
    };
    if (after && !after->isDeleted) {
        clock->advance(std::chrono::seconds(1));
        switch (then) {
        case askedAfterAFailure:
            failCall(QStringLiteral("retry:server:500"));
            clock->advance(std::chrono::seconds(1));
            [[fallthrough]];
        case askedWhileWaiting:
            await(d.links->askRerun(askedAgain(current(), clock->now())));
            break;
        case refusedForGood:
            failCall(QStringLiteral("noretry:http:404:Not found"));
            // The processing callbacks end the request once the refusal is written.
            d.reprocessRequests->release(id);
            m.reruns[id].endedUnanswered = true;
            break;
        case givenUp:
            await(d.links->markProcessingPermanentlyFailed(id, kUser));
            m.reruns[id].endedUnanswered = true;
            break;
        case deleted: {
            await(d.links->deleteLink(id, kUser));
            Intended gone = intendedOf(*await(d.db->linksDao().getLinkRowById(id)));
            m.last[deviceIndex][id] = gone;
            break;
        }
        case nothing:
            break;
        }
        if (then != nothing && then != deleted) {
            m.last[deviceIndex][id] = intendedOf(*await(d.db->linksDao().getLinkRowById(id)));
        }
        if (then != nothing && m_rng() % 2 == 0) {
            clock->advance(std::chrono::seconds(1));
            tryDrive(syncTask(d, m_rng() % 3 == 0));
            traceSync(deviceIndex, QStringLiteral("sync after the request") + QLatin1String(kThen[then]));
        }
    }
    const std::optional<Json> server = backend->link(id);
    const QString serverState =
        server ? toQString(server->value("ai_processing_state", std::string())) : QString();
    // The server's runs in this model write a description: none finishes over a typed one.
    const bool newerRun = typed.isEmpty() && then != deleted && !m.reruns[id].endedUnanswered &&
                          serverState != QLatin1String("completed") && m_rng() % 2 == 0;
    if (newerRun) {
        clock->advance(std::chrono::seconds(1));
        m.finishedRuns.insert(id, finishRunOnServer(id, QStringLiteral("the re-run"), false));
        // The server answered the forced processing call of the request with the newer run.
        d.reprocessRequests->release(id);
        m.reruns[id].newerRunFinished = true;
    }
    m.history[id] << QStringLiteral("%1 asked a re-run @%2 (%3%4%5), the server %6")
                         .arg(deviceIndex)
                         .arg(askedAt % 100000)
                         .arg(refused ? QStringLiteral("its next push refused")
                                      : QStringLiteral("sent at once"),
                              QLatin1String(kThen[then]),
                              typed.isEmpty() ? QString() : QStringLiteral(", a description typed first"),
                              newerRun ? QStringLiteral("finished the re-run")
                                       : QStringLiteral("held ") + serverState);
    ++m.edits[deviceIndex];
}

// An asked re-run shows "completed" with the run it replaces nowhere once the newer run finished;
// until then the device that asked never does (the server and the other device hold the replaced
// run until the server starts the newer one).
void ConvergenceTest::checkRerunsKept() {
    for (auto it = m_model.reruns.constBegin(); it != m_model.reruns.constEnd(); ++it) {
        const std::optional<Json> server = backend->link(it.key());
        if (!server || server->value("is_deleted", false) || inSavedPair(it.key())) {
            continue;
        }
        SCOPED_TRACE(it.key().toStdString());
        const std::string history = historyOf(it.key()).toStdString();
        if (it->newerRunFinished) {
            const Json summary = server->value("content_summary", Json());
            EXPECT_FALSE(server->value("ai_processing_state", std::string()) == "completed" &&
                         summary.is_string() && toQString(summary.get<std::string>()) == it->replacedSummary)
                << "the server holds the replaced run\n"
                << history;
        }
        if (!it->typed.isEmpty()) {
            const Json description = server->value("description", Json());
            EXPECT_EQ(description.is_string() ? toQString(description.get<std::string>()) : QString(),
                      it->typed)
                << "the server lost the typed description\n"
                << history;
        }
        for (int i = 0; i < 2; ++i) {
            const std::optional<LinkEntry> row = await(m_devices[i]->db->linksDao().getLinkRowById(it.key()));
            ASSERT_TRUE(row.has_value());
            if (!it->typed.isEmpty()) {
                EXPECT_EQ(row->description.value_or(QString()), it->typed)
                    << "device " << i << " lost the typed description\n"
                    << history;
            }
            if (it->endedUnanswered) {
                continue; // the request ended: the run it meant to replace may stand again
            }
            if (it->newerRunFinished || i == it->device) {
                EXPECT_FALSE(row->aiProcessingState == QLatin1String("completed") &&
                             row->contentSummary == it->replacedSummary)
                    << "device " << i << " holds the replaced run\n"
                    << history;
            }
        }
    }
}

// After each pass: the device that asked a re-run, while the request is held, never shows the run
// it replaces; the pass that brought it back is named.
void ConvergenceTest::checkRerunHeld(int deviceIndex, const LinkEntry& row, const QString& what) {
    const auto rerun = m_model.reruns.constFind(row.id);
    if (rerun == m_model.reruns.constEnd() || rerun->device != deviceIndex || rerun->newerRunFinished ||
        rerun->endedUnanswered || row.isDeleted || row.aiProcessingState != QLatin1String("completed") ||
        row.contentSummary != rerun->replacedSummary) {
        return;
    }
    const QString line = QStringLiteral("device %1: the re-run of %2 shows the run it replaces after a %3")
                             .arg(deviceIndex)
                             .arg(row.id, what);
    if (!m_model.lost.contains(line)) {
        m_model.lost << line;
    }
}

// A link both devices hold: this device toggles its read state and syncs, the other device syncs,
// toggles it back later and syncs (once, or three times), then a pass here fails its read-state
// exchange, and the next pass here goes. The later toggle wins everywhere.
void ConvergenceTest::readAfterOtherToggle(int deviceIndex) {
    Model& m = m_model;
    const std::optional<QString> id = pickLiveLink(*m_devices[deviceIndex]);
    if (!id) {
        return;
    }
    const int other = 1 - deviceIndex;
    const auto toggle = [&](int index) {
        LayerDevice& d = *m_devices[index];
        const std::optional<LinkEntity> before = await(d.links->getLinkById(*id, kUser));
        const std::optional<LinkEntry> row = await(d.db->linksDao().getLinkRowById(*id));
        if (!before || !row || row->isDeleted) {
            return false;
        }
        const QDateTime now = clock->now();
        const bool read = !row->isRead;
        await(d.links->setReadState(*id, read, now));
        const Intended intended = intendedOf(*await(d.db->linksDao().getLinkRowById(*id)));
        m.last[index][*id] = intended;
        m.lastToggle[*id] = {read, now.toMSecsSinceEpoch()};
        m.history[*id] << QStringLiteral("%1 read toggle %2 @%3").arg(index).arg(describe(intended)).arg(
            now.toSecsSinceEpoch() % 100000);
        ++m.edits[index];
        return true;
    };
    const auto sync = [&](int index, bool full, const QString& what) {
        tryDrive(syncTask(*m_devices[index], full));
        traceSync(index, what);
        clock->advance(std::chrono::seconds(1));
    };
    if (!toggle(deviceIndex)) {
        return;
    }
    sync(deviceIndex, false, QStringLiteral("sync"));
    sync(other, false, QStringLiteral("sync"));
    if (!toggle(other)) {
        return;
    }
    for (int i = 0, times = m_rng() % 2 == 0 ? 1 : 3; i < times; ++i) {
        sync(other, false, QStringLiteral("sync"));
    }
    const FakeFault failed = FakeFault::withStatus(503);
    backend->failNext(QStringLiteral("GET /link-user-state"), failed, 2);
    backend->failNext(QStringLiteral("POST /link-user-state/batch"), failed, 2);
    sync(deviceIndex, m_rng() % 3 == 0, QStringLiteral("sync with its read-state exchange failing"));
    sync(deviceIndex, m_rng() % 2 == 0, QStringLiteral("sync"));
}

std::optional<ConvergenceTest::Model::TwinPair> ConvergenceTest::pickHeldTwinPair(LayerDevice& d) {
    std::vector<Model::TwinPair> held;
    for (const Model::TwinPair& pair : m_model.twinPairs) {
        bool asPut = true;
        for (int i = 0; i < 2 && asPut; ++i) {
            const std::optional<Tag> tag =
                await(d.db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {pair.ids[i]}));
            const std::optional<Json> onServer = backend->tag(pair.ids[i]);
            asPut = tag && !tag->isDeleted && tag->name == pair.names[i] && onServer &&
                    !onServer->value("is_deleted", false) &&
                    toQString(onServer->value("name", std::string())) == pair.names[i];
        }
        if (asPut) {
            held.push_back(pair);
        }
    }
    if (held.empty()) {
        return std::nullopt;
    }
    return held[m_rng() % held.size()];
}

// A server twin held here is renamed into its pair's third name, which folds like the other twin's:
// the server refuses the name. No pass stops over it, and the entries carrying the renamed tag keep
// a tag of that name (as folded).
void ConvergenceTest::renameTwinAlike(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const std::optional<Model::TwinPair> pair = pickHeldTwinPair(d);
    if (!pair) {
        return;
    }
    const QString tagId = pair->ids[m_rng() % 2];
    const std::optional<Tag> tag =
        await(d.db->selectSingleRow<Tag>(QStringLiteral("SELECT * FROM tags WHERE id = ?"), {tagId}));
    const QDateTime now = clock->now();
    auto job = [tag = *tag, name = pair->third, now](db::DbConnection& c) { renameTag(c, tag, name, now); };
    try {
        await(d.db->run(std::move(job)));
    } catch (const std::exception&) {
        ++m.failedOps;
        return;
    }
    Model::TwinRename rename{deviceIndex, pair->workspaceId, tagId, pair->third, now.toSecsSinceEpoch(), {}};
    for (int holder = 0; holder < 2; ++holder) {
        for (const SqlRow& row : await(m_devices[holder]->db->customSelect(
                 QStringLiteral("SELECT lt.link_id FROM link_tags lt JOIN links l ON l.id = lt.link_id "
                                "WHERE lt.tag_id = ? AND l.is_deleted = 0 ORDER BY lt.link_id"),
                 {tagId}))) {
            const QString linkId = row.at(0).toString();
            rename.links.emplace_back(holder, linkId, m.history.value(linkId).size());
            m.history[linkId] << QStringLiteral(
                                     "%1 renamed its twin tag %2 \"%3\" to \"%4\" @%5 (carried on %6)")
                                     .arg(deviceIndex)
                                     .arg(tagId, tag->name, pair->third)
                                     .arg(rename.at % 100000)
                                     .arg(holder);
        }
    }
    m.twinRenames.push_back(rename);
    m.tagLast[deviceIndex][tagId] = TagName{pair->workspaceId, pair->third, rename.at, tag->version + 1};
    ++m.edits[deviceIndex];
    tryDrive(syncTask(d, m_rng() % 2 == 0));
    traceSync(deviceIndex, QStringLiteral("sync after a twin renamed alike"));
}

// The entries that carried a twin renamed into a name that folds like its pair's carry a tag of
// that name (as folded) on each device that carried it, unless a later naming or a delete of either twin
// moved the name on, or the entry moved since.
void ConvergenceTest::checkTwinRenamesKept() {
    const QString moveOp = QStringLiteral(" op%1 ").arg(static_cast<int>(Op::move));
    for (const Model::TwinRename& rename : m_model.twinRenames) {
        const auto pair = std::find_if(m_model.twinPairs.begin(), m_model.twinPairs.end(),
                                       [&](const Model::TwinPair& p) { return p.ids[0] == rename.tagId || p.ids[1] == rename.tagId; });
        bool movedOn = false;
        for (const QString& id : pair->ids) {
            const std::optional<Json> onServer = backend->tag(id);
            movedOn = movedOn || !onServer || onServer->value("is_deleted", false);
            for (const auto& named : m_model.tagLast) {
                const auto it = named.constFind(id);
                movedOn = movedOn || (it != named.constEnd() && it->at > rename.at);
            }
        }
        if (movedOn) {
            continue;
        }
        for (const auto& [i, linkId, historyAt] : rename.links) {
            const QStringList since = m_model.history.value(linkId).mid(historyAt);
            const bool moved = std::any_of(since.begin(), since.end(), [&moveOp](const QString& line) {
                return line.contains(moveOp) || line.contains(QLatin1String("moved during a pass"));
            });
            if (moved || inSavedPair(linkId)) {
                continue;
            }
            LayerDevice& d = *m_devices[i];
            const std::optional<LinkEntry> link = await(d.db->linksDao().getLinkRowById(linkId));
            if (!link || link->isDeleted || link->workspaceId.value_or(QString()) != rename.workspaceId) {
                continue;
            }
            bool carried = false;
            for (const Tag& tag : await(d.db->tagsDao().getTagsByLinkId(linkId))) {
                carried = carried || (!tag.isDeleted && tagNameKey(tag.name) == tagNameKey(rename.name));
            }
            EXPECT_TRUE(carried) << "device " << i << ": " << linkId.toStdString() << " lost the tag \""
                                 << rename.name.toStdString() << "\" device " << rename.device << " renamed "
                                 << rename.tagId.toStdString() << " to\n"
                                 << historyOf(linkId).toStdString();
        }
    }
}

// An entry of a twin pair's workspace carries both twins (names that compare equal, two tags); the
// user saves it in the editor untouched, which resolves the entry's tags by name and sets them
// again. Both stay on the entry.
void ConvergenceTest::saveBothTwinsOnOneEntry(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const std::optional<Model::TwinPair> pair = pickHeldTwinPair(d);
    if (!pair) {
        return;
    }
    const std::vector<SqlRow> links = await(d.db->customSelect(
        QStringLiteral("SELECT id FROM links WHERE is_deleted = 0 AND workspace_id = ? ORDER BY id"), {pair->workspaceId}));
    if (links.empty()) {
        return;
    }
    const QString linkId = links[m_rng() % links.size()].at(0).toString();
    for (const QString& tagId : pair->ids) {
        await(d.db->tagsDao().addTagToLink(linkId, tagId));
        m.twinPairings.emplace_back(deviceIndex, linkId, tagId, m.history.value(linkId).size());
    }
    QStringList names;
    for (const Tag& tag : await(d.db->tagsDao().getTagsByLinkId(linkId))) {
        if (!tag.isDeleted) {
            names << tag.name;
        }
    }
    const QDateTime now = clock->now();
    // The editor's save: names resolved the way it resolves them (a personal entry also finds tags
    // without a workspace), then the entry's tags set to what they resolved to.
    TagRepositoryImpl tags(d.db->tagsDao(), d.tasks);
    try {
        const QStringList ids = await(tags.resolveOrCreateByNames(names, kUser, pair->workspaceId,
                                                                  pair->workspaceId == kPersonal, now));
        await(tags.setTagsForLink(linkId, ids));
    } catch (const std::exception& e) {
        m.lost << QStringLiteral("device %1: the editor's save of %2 failed to set its tags: %3")
                      .arg(deviceIndex)
                      .arg(linkId, QString::fromUtf8(e.what()));
    }
    const std::optional<LinkEntity> held = await(d.links->getLinkById(linkId, kUser));
    await(d.links->updateLink(held->copyWith({.updatedAt = now})));
    for (const QString& tagId : pair->ids) {
        if (!await(d.db->tagsDao().linkHasTag(linkId, tagId))) {
            m.lost << QStringLiteral("device %1: the editor's save of %2 dropped its tag %3 \"%4\"")
                          .arg(deviceIndex)
                          .arg(linkId, tagId, pair->names[pair->ids[0] == tagId ? 0 : 1]);
        }
    }
    tryDrive(d.repository().pushLinkToRemoteIfOnline(linkId));
    // An entry saved twice offline goes with its push when the server holds its content: the
    // original it folded into carries its tags.
    const std::optional<LinkEntry> saved = await(d.db->linksDao().getLinkRowById(linkId));
    if (!saved) {
        m.history[linkId] << QStringLiteral("%1 saved with both twins %2, %3 and folded by its push @%4")
                                 .arg(deviceIndex)
                                 .arg(pair->ids[0], pair->ids[1])
                                 .arg(now.toSecsSinceEpoch() % 100000);
        ++m.edits[deviceIndex];
        return;
    }
    const Intended intended = intendedOf(*saved);
    m.last[deviceIndex][linkId] = intended;
    m.history[linkId] << QStringLiteral("%1 saved with both twins %2, %3 %4 @%5")
                             .arg(deviceIndex)
                             .arg(pair->ids[0], pair->ids[1], describe(intended))
                             .arg(now.toSecsSinceEpoch() % 100000);
    ++m.edits[deviceIndex];
}

// Another device (or the server from before it refused copies) left a second live link of the
// content hash of a link this device holds by its id, listed before or after it. No pass folds
// either into the other: a link the server holds under its own id is never a duplicate.
void ConvergenceTest::shareContentHash(int deviceIndex) {
    LayerDevice& d = *m_devices[deviceIndex];
    Model& m = m_model;
    const std::optional<QString> id = pickLiveLink(d);
    if (!id) {
        return;
    }
    const std::optional<LinkEntry> held = await(d.db->linksDao().getLinkRowById(*id));
    const std::optional<Json> onServer = backend->link(*id);
    if (!held || !held->syncedAt || !held->contentHash || !onServer || onServer->value("is_deleted", false) ||
        toQString(onServer->value("workspace_id", std::string())) != held->workspaceId.value_or(QString())) {
        return;
    }
    const QString ws = held->workspaceId.value_or(QString());
    const QString twin = QStringLiteral("link-shared-%1").arg(m.created.size(), 5, 10, QLatin1Char('0'));
    const QString title = QStringLiteral("Shared hash %1").arg(m.created.size());
    const std::string stamp = toStdString(clock->now().toUTC().toString(Qt::ISODateWithMs));
    Json record = Json::object();
    record["id"] = toJson(twin);
    record["user_id"] = toJson(kUser);
    record["workspace_id"] = toJson(ws);
    record["url"] = toJson(held->url.value_or(QString()));
    record["title"] = toJson(title);
    record["content_hash"] = toJson(*held->contentHash);
    record["source_type"] = "manual";
    record["ai_processing_state"] = "none";
    record["is_favorite"] = false;
    record["is_deleted"] = false;
    record["version"] = 1;
    record["created_at"] = stamp;
    record["updated_at"] = stamp;
    backend->putLink(std::move(record));
    const bool twinFirst = m_rng() % 2 == 0;
    if (twinFirst) {
        backend->patchLink(*id, Json::object());
    }
    m.created << twin;
    m.hashTwins.insert(twin, *id);
    for (auto& last : m.last) {
        last[twin] = Intended{title, false, ws, false, {}, false};
    }
    m.history[twin] << QStringLiteral("put on the server with the content hash of %1, listed %2")
                           .arg(*id, twinFirst ? QStringLiteral("first") : QStringLiteral("after it"));
    m.history[*id] << QStringLiteral("%1 shares its content hash on the server with %2").arg(deviceIndex).arg(twin);
    ++m.edits[deviceIndex];
    const bool full = m_rng() % 3 != 0;
    tryDrive(syncTask(d, full));
    traceSync(deviceIndex, full ? QStringLiteral("full sync") : QStringLiteral("sync"));
    for (const QString& each : {*id, twin}) {
        const std::optional<LinkEntry> row = await(d.db->linksDao().getLinkRowById(each));
        const std::optional<Json> there = backend->link(each);
        if ((!row || row->isDeleted) && there && !there->value("is_deleted", false) && (each != twin || row.has_value())) {
            m.lost << QStringLiteral("device %1: a %2 pass folded %3, which the server holds by its id, as a copy "
                                     "(the other: %4)")
                          .arg(deviceIndex)
                          .arg(full ? QStringLiteral("full") : QStringLiteral("differential"), each,
                               each == twin ? *id : twin);
        }
    }
}

TEST_F(ConvergenceTest, TwoDevicesConvergeUnderFaultsWithoutLosingAnEdit) {
    runScenario(ConvergenceOptions{20260101, 60, 0.15});
}

// By hand: scripts/sync-convergence.sh [seed] [edits per device].
TEST_F(ConvergenceTest, DISABLED_LongForm) {
    ConvergenceOptions options;
    options.seed = qEnvironmentVariableIsSet("QN_CONVERGENCE_SEED")
                       ? static_cast<quint32>(qEnvironmentVariableIntValue("QN_CONVERGENCE_SEED"))
                       : 1;
    options.editsPerDevice = qEnvironmentVariableIsSet("QN_CONVERGENCE_EDITS")
                                 ? qEnvironmentVariableIntValue("QN_CONVERGENCE_EDITS")
                                 : 1000;
    options.tagNamesAndRacedMoves = true;
    options.awaitingAndSavedTwice = true;
    options.finishedWhilePassOut = true;
    options.serverTwinTags = true;
    options.copiesRacingAFullPass = true;
    options.skewedClocks = true;
    options.outputsWhileAwaiting = true;
    options.rerunsAsked = true;
    options.readAfterOtherToggle = true;
    options.twinRenames = true;
    options.twinsOnOneEntry = true;
    options.sharedContentHash = true;
    runScenario(options);
}

} // namespace
} // namespace qn::test
