#include "sync/tag_slice_writer.h"

#include "core/utils/app_logger.h"
#include "core/utils/json_coercion.h"
#include "core/utils/run_in_pool.h"
#include "database/daos/tags_dao.h"
#include "sync/mappers/sync_wire_mappers.h"
#include "sync/tag_sync_helpers.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>

namespace qn {

namespace {

// Tags written per job: a read of the screens waits at most for one of them.
constexpr size_t kTagSliceSize = 200;

enum class SlicedTagOutcome { Written, KeptLocal, Foreign, Gone };

// What one slice hands back, per record it wrote (its place in the run) what became of it.
struct SlicedTagSliceDone {
    std::vector<std::pair<size_t, SlicedTagOutcome>> outcomes;
    std::vector<Tag> kept;
    QStringList folded;
};

// A non-empty text under the key, or why not.
std::optional<QString> tagRecordTextFault(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string()) {
        return QStringLiteral("its %1 is not a text").arg(QLatin1String(key));
    }
    if (it->get_ref<const std::string&>().empty()) {
        return QStringLiteral("its %1 is empty").arg(QLatin1String(key));
    }
    return std::nullopt;
}

// A name no one typed: a control character (a NUL, a line break, a tab, the C1 range) in it. Such a
// name would show as something else than it holds, and a NUL ends it for whatever reads it as C text.
std::optional<QString> tagNameCharacterFault(const Json& record) {
    const QString name = toQString(record.at("name").get_ref<const std::string&>());
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control) {
            const QString code = QString::number(ch.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0'));
            return QStringLiteral("its name holds the control character U+%1").arg(code);
        }
    }
    return std::nullopt;
}

} // namespace

std::vector<RefusedTagRecord> takeUnwritableTagRecords(std::vector<Json>& records) {
    std::vector<RefusedTagRecord> refused;
    std::erase_if(records, [&refused](const Json& record) {
        std::optional<QString> fault = tagRecordTextFault(record, "id");
        if (!fault) {
            fault = tagRecordTextFault(record, "name");
        }
        if (!fault) {
            fault = tagNameCharacterFault(record);
        }
        if (!fault) {
            return false;
        }
        const auto id = record.find("id");
        refused.push_back({id == record.end() ? QStringLiteral("(no id)") : coerceString(&*id), *fault});
        return true;
    });
    return refused;
}

void reportRefusedTagRecords(const std::vector<RefusedTagRecord>& refused, const QString& logTag) {
    for (const RefusedTagRecord& r : refused) {
        AppLogger::error(QStringLiteral("Tags: refusing remote record %1, which is not a tag (%2); the other tags are "
                                        "written")
                             .arg(r.id, r.reason),
                         logTag);
    }
}

bool tagHoldsServerName(const Tag& row, const TagWriteRules& rules) {
    if (rules.serverNameKeys) {
        const auto key = rules.serverNameKeys->constFind(row.id);
        return key != rules.serverNameKeys->constEnd() && *key == tagNameKey(row.name);
    }
    if (rules.readOnlyChangedTags) {
        return !tagChangedHere(row);
    }
    return false;
}

// What the runs share on the worker (only the worker touches it): the writer with the workspace's
// names, and the connection's change count at the end of the last slice. Any change in between may
// have been a local tag edit: the names are read again then.
struct SlicedTagWriter::Shared {
    explicit Shared(const TagWriteRules& rules) : writer(rules.userId, rules.workspaceId, rules.personalWorkspace) {
        writer.setServerNameHeld([rules](const Tag& row) { return tagHoldsServerName(row, rules); });
    }
    RemoteTagWriter writer;
    std::optional<sqlite3_int64> changesAfterLastSlice;
};

namespace {

// One run's records and what the slices have settled of them; lives on the worker.
struct SlicedTagRun {
    std::vector<TagRecordWrite> writes;
    QHash<QString, size_t> at;
    std::vector<bool> settled;
};

bool outsideWorkspace(const Tag& row, const TagWriteRules& rules) {
    return row.workspaceId != rules.workspaceId && !(rules.personalWorkspace && !row.workspaceId);
}

// Whether the stored row holds a local change the pass did not decide over. A placeholder name a
// write of the run gave it is no change of its own.
bool tagChangedSinceDecided(const Tag& asNow, const TagRecordWrite& w, const TagWriteRules& rules) {
    if (w.readRow) {
        return !(asNow == *w.readRow);
    }
    if (rules.readOnlyChangedTags) {
        return tagChangedHere(asNow);
    }
    return true;
}

// One record against the row as it stands now, inside its slice's transaction. A local change made
// since the pass decided meets the server's record by the conflict rule, as if made before the pass.
SlicedTagOutcome writeTagRecord(db::DbConnection& tx, RemoteTagWriter& writer, const TagRecordWrite& w,
                                const std::optional<Tag>& stored, const TagWriteRules& rules,
                                const ConflictResolver& resolver, SlicedTagSliceDone& done) {
    if (!stored) {
        if (w.readRow) {
            // The row the pass decided over is gone since: nothing to replace.
            return SlicedTagOutcome::Gone;
        }
    } else {
        if (outsideWorkspace(*stored, rules)) {
            return SlicedTagOutcome::Foreign;
        }
        Tag asNow = writer.unparked(*stored);
        if (tagChangedSinceDecided(asNow, w, rules) &&
            resolver.resolveConflict(TagToRemote::toRemoteMap(asNow), w.record, rules.lastSyncAt).winner ==
                ConflictWinner::local) {
            if (writer.isParked(*stored)) {
                // Its former name went to another tag of the run: it takes the server's name for it
                // rather than keep the placeholder.
                asNow.name = coerceString(w.record.value("name", Json()));
                TagsDao::setTagNameOnly(tx, asNow.id, asNow.name);
            }
            done.kept.push_back(std::move(asNow));
            return SlicedTagOutcome::KeptLocal;
        }
    }
    return writer.write(tx, w.record) == RemoteTagWrite::Written ? SlicedTagOutcome::Written : SlicedTagOutcome::Foreign;
}

// The records of [from, to) not settled yet, each followed at once by the records of the tags its
// write gave a placeholder name, so that the placeholder and the write that lifts it commit
// together. A failure rolls the whole slice back.
SlicedTagSliceDone writeTagSlice(db::DbConnection& c, SlicedTagWriter::Shared& shared, SlicedTagRun& run, size_t from,
                                 size_t to, const TagWriteRules& rules, const ConflictResolver& resolver) {
    RemoteTagWriter& writer = shared.writer;
    SlicedTagSliceDone done;
    std::vector<bool> settledBefore = run.settled;
    try {
        c.transaction([&](db::DbConnection& tx) {
            if (shared.changesAfterLastSlice != sqlite3_total_changes64(tx.handle())) {
                writer.load(tx);
            }
            if (from == 0) {
                QStringList all;
                for (const TagRecordWrite& w : run.writes) {
                    all << w.id;
                }
                writer.expect(all);
            }
            QStringList ids;
            for (size_t i = from; i < to; ++i) {
                ids << run.writes[i].id;
            }
            const QHash<QString, Tag> read = TagsDao::tagRowsByIds(tx, ids);
            for (size_t i = from; i < to; ++i) {
                std::vector<size_t> next{i};
                while (!next.empty()) {
                    const size_t k = next.back();
                    next.pop_back();
                    if (run.settled[k]) {
                        continue;
                    }
                    run.settled[k] = true;
                    const TagRecordWrite& w = run.writes[k];
                    // A record of the slice finds its row as the slice read it (a placeholder name
                    // aside); one pulled in from a later slice reads its own.
                    std::optional<Tag> stored;
                    if (k >= from && k < to) {
                        const auto row = read.constFind(w.id);
                        if (row != read.constEnd()) {
                            stored = *row;
                        }
                    } else {
                        stored = TagsDao::tagRowById(tx, w.id);
                    }
                    done.outcomes.emplace_back(k, writeTagRecord(tx, writer, w, stored, rules, resolver, done));
                    writer.settle(w.id);
                    for (const QString& parked : writer.takeParked()) {
                        const auto pending = run.at.constFind(parked);
                        if (pending != run.at.constEnd() && !run.settled[*pending]) {
                            next.push_back(*pending);
                        }
                    }
                }
            }
            done.folded = writer.takeFolded();
            shared.changesAfterLastSlice = sqlite3_total_changes64(tx.handle());
        });
    } catch (...) {
        // Rolled back: the names the writer holds are read again before any other write.
        run.settled = std::move(settledBefore);
        shared.changesAfterLastSlice.reset();
        (void)writer.takeParked();
        (void)writer.takeFolded();
        throw;
    }
    return done;
}

} // namespace

SlicedTagWriter::SlicedTagWriter(AppDatabase& database, TagWriteRules rules,
                                 std::shared_ptr<const ConflictResolver> resolver, QString logTag)
    : m_db(database), m_rules(std::move(rules)), m_shared(std::make_shared<Shared>(m_rules)),
      m_resolver(std::move(resolver)), m_logTag(std::move(logTag)) {}

void SlicedTagWriter::setBeforeSlice(std::function<void()> beforeSlice) { m_beforeSlice = std::move(beforeSlice); }

QCoro::Task<TagWritesDone> SlicedTagWriter::write(std::vector<TagRecordWrite> writes) {
    auto run = std::make_shared<SlicedTagRun>();
    run->writes = std::move(writes);
    run->settled.assign(run->writes.size(), false);
    for (size_t i = 0; i < run->writes.size(); ++i) {
        run->at.insert(run->writes[i].id, i);
    }
    TagWritesDone out;
    const size_t total = run->writes.size();
    for (size_t from = 0; from < total; from += kTagSliceSize) {
        const size_t to = std::min(total, from + kTagSliceSize);
        if (m_beforeSlice) {
            m_beforeSlice();
        }
        auto job = [shared = m_shared, run, from, to, rules = m_rules, resolver = m_resolver](db::DbConnection& c) {
            return writeTagSlice(c, *shared, *run, from, to, rules, *resolver);
        };
        SlicedTagSliceDone done = co_await m_db.run(std::move(job));
        for (const auto& [k, outcome] : done.outcomes) {
            const TagRecordWrite& w = run->writes[k];
            switch (outcome) {
            case SlicedTagOutcome::Written: {
                ++out.written;
                out.writtenIds << w.id;
                const bool tombstone = sync_record::deleted(w.record);
                out.writtenNames << (tombstone ? QString() : coerceString(w.record.value("name", Json())));
                break;
            }
            case SlicedTagOutcome::KeptLocal:
                AppLogger::log(QStringLiteral("Tags: %1 changed here during the pass — its change stays").arg(w.id),
                               m_logTag);
                break;
            case SlicedTagOutcome::Foreign:
                AppLogger::log(QStringLiteral("Tags: remote tag %1 names another workspace's tag — left alone").arg(w.id),
                               m_logTag);
                break;
            case SlicedTagOutcome::Gone: break;
            }
        }
        for (Tag& kept : done.kept) {
            out.keptLocal.push_back(std::move(kept));
        }
        out.folded += done.folded;
    }
    // Thousands of records when the server retagged: freed in the pool, not in one stretch of the
    // UI thread.
    auto release = [dropped = std::move(run)]() mutable { dropped.reset(); };
    co_await runInPool(std::move(release));
    co_return out;
}

} // namespace qn
