#pragma once

// A watch told which entries changed. Its first run, and any run after a change that is not known
// entry by entry (see ChangeKeys), reads everything; a run after changes of known entries is handed
// their keys (all keys reported since the run before) and reads only those. Every result is
// delivered, in order, to the one receiver, which takes it over: a result after keys is a change to
// apply to what came before, not a whole list, so none may be skipped. A failed run loses its keys:
// the run after it reads everything again. The watched tables must be those followed under the
// key name (for "links": links and link_tags).

#include "database/app_database.h"
#include "database/change_keys.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qn {

// What the next run of a keyed watch reads, noted on the UI thread and taken on the worker.
class KeyedWatchPending {
public:
    explicit KeyedWatchPending(QSet<QString> tables, QString name) : m_tables(std::move(tables)), m_name(std::move(name)) {}

    void note(const QSet<QString>& changedTables) {
        if (!changedTables.intersects(m_tables)) {
            return;
        }
        const std::optional<QSet<QString>> keys = ChangeKeys::changedKeys(m_name);
        std::lock_guard lock(m_mutex);
        if (m_readAll) {
            return;
        }
        if (!keys) {
            readAllLocked();
            return;
        }
        m_keys += *keys;
        if (m_keys.size() > ChangeKeys::kMaxKeys) {
            // Reading everything again costs less than this many single entries.
            readAllLocked();
        }
    }
    // None: read everything.
    std::optional<QSet<QString>> take() {
        std::lock_guard lock(m_mutex);
        if (m_readAll) {
            m_readAll = false;
            m_keys.clear();
            return std::nullopt;
        }
        return std::exchange(m_keys, {});
    }
    void lost() {
        std::lock_guard lock(m_mutex);
        readAllLocked();
    }

private:
    void readAllLocked() {
        m_readAll = true;
        m_keys.clear();
    }

    const QSet<QString> m_tables;
    const QString m_name;
    std::mutex m_mutex;
    bool m_readAll = true;
    QSet<QString> m_keys;
};

template <typename T>
class KeyedWatch {
public:
    // changed: none for a run that reads everything; else the keys of the changed entries.
    using Query = std::function<T(db::DbConnection&, const std::optional<QSet<QString>>& changed)>;

    // Starts at once (the first run reads everything). Release on the UI thread.
    static std::shared_ptr<KeyedWatch> open(AppDatabase& database, QSet<QString> tables, QString keyName, Query query) {
        auto watch = std::shared_ptr<KeyedWatch>(new KeyedWatch());
        auto pending = std::make_shared<KeyedWatchPending>(tables, std::move(keyName));
        // Noted before the watch underneath hears of the change (slots run in the order they were
        // connected), so the run that change starts finds its keys.
        QObject::connect(&database, &AppDatabase::tablesChanged, watch->m_context.get(),
                         [pending](const QSet<QString>& changed) { pending->note(changed); });
        std::function<Result(db::DbConnection&)> run = [pending, query](db::DbConnection& c) {
            const std::optional<QSet<QString>> changed = pending->take();
            try {
                Result result;
                result.value.emplace(query(c, changed));
                return result;
            } catch (...) {
                pending->lost();
                throw;
            }
        };
        watch->m_watch = database.watch<Result>(std::move(tables), std::move(run));
        return watch;
    }

    // Calls onResult with every result, and onError with every failure, on context's thread.
    void subscribe(QObject* context, std::function<void(T&&)> onResult,
                   std::function<void(std::exception_ptr)> onError = {}) {
        m_watch->subscribe(
            context,
            [onResult](const Result& result) {
                if (result.value) {
                    T value = std::move(*result.value);
                    result.value.reset();
                    onResult(std::move(value));
                }
            },
            std::move(onError));
    }

private:
    // A run's value, taken over by the receiver (the watch keeps only the empty shell).
    struct Result {
        mutable std::optional<T> value;
    };

    KeyedWatch() : m_context(std::make_unique<QObject>()) {}

    std::unique_ptr<QObject> m_context;
    WatchPtr<Result> m_watch;
};

template <typename T>
using KeyedWatchPtr = std::shared_ptr<KeyedWatch<T>>;

} // namespace qn
