#pragma once

// Which entries a write touched. The worker records, for every row written to a followed table (by
// any statement: inserted, updated or deleted), the text of its key column, and the job carries the
// keys with its changed tables. When the database reports the change, it reports the tables alone;
// while that report is being delivered, a watch that follows single entries finds the keys with
// changedKeys().
//
// Keys are handed on only while they are known in full: for at most kMaxKeys entries per job, and
// only when the job's changed tables include one of the followed tables. A write whose keys are not
// known (more entries, or a report by table only) carries none, and a follower reads everything.
// A row whose key column is NULL adds no key but leaves the write's keys known. Writes of a job that
// ends inside a transaction still open (one that spans jobs) keep their keys for the report at its
// end.

#include "database/db_connection.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

struct sqlite3_value;

namespace qn {

class AppDatabase;

class ChangeKeys {
public:
    explicit ChangeKeys(AppDatabase&) {}

    static constexpr int kMaxKeys = 500;

    // Worker side, once the schema exists: rows of `table` are recorded by `column` under `name`.
    void follow(db::DbConnection& c, const QString& table, const QString& column, const QString& name);
    // Worker side, after a job: adds the keys recorded since the last call to the job's changed
    // tables (see above) and starts again; inside a transaction still open it keeps them for the report
    // at its end.
    void addTo(QSet<QString>& changedTables, db::DbConnection& c);
    // Worker side: forgets what was recorded (schema work at the opening).
    void clear();

    // While a change is being reported (UI thread): the keys of the entries under `name` that it
    // wrote; none when it does not say (then what changed under that name is not known by entry).
    static std::optional<QSet<QString>> changedKeys(const QString& name);

    // How the database reports a job's change: the keys travel in the job's set of changed tables;
    // this takes them out for the time the report is delivered.
    class Delivery {
    public:
        explicit Delivery(QSet<QString>& changedTables);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        QSet<QString> m_keys;
        const QSet<QString>* m_outer;
    };

private:
    // What is known of one name's keys since the last report.
    struct Slot {
        QString name;
        bool written = false; // a followed row was written under this name
        bool overflow = false; // more than kMaxKeys entries: the keys are not known
        QSet<QString> keys;
    };
    struct Followed {
        QByteArray table;
        QString tableName;
        int column = 0;
        std::size_t slot = 0;
    };
    static void onPreUpdate(void* self, sqlite3* db, int op, const char* database, const char* table,
                            long long oldRowId, long long newRowId);
    void record(Slot& slot, sqlite3_value* value);

    std::vector<Followed> m_followed;
    std::vector<Slot> m_slots;
    // Whether any slot holds something to hand on or forget.
    bool m_recorded = false;
};

} // namespace qn
