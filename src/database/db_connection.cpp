/*
 * Runs SQL on one SQLite connection and keeps a record of which tables were written. Statements
 * run through prepare or takeWriteStatement: the first caches them by text, the second by table,
 * verb and column mask. The write helpers build their SQL from a TableInfo and note the table as
 * changed. commitTransaction passes a level's notes outward, rollbackTransaction drops them, and
 * takeChangedTables hands over what is left as names. open has to come first, since prepare throws
 * without a connection.
 */
#include "database/db_connection.h"

#include "core/domain/entities/tag_entity.h"

#include <QUuid>
#include <QVarLengthArray>

#include <sqlite3.h>

#include <algorithm>

namespace qn::db {

namespace {

// Statements kept prepared; beyond this the cache starts over (the access objects use far fewer).
constexpr int kStatementCacheLimit = 200;

// Quoting lets a table or column keep a name that is also an SQL keyword.
QString quoted(const QString& name) { return QLatin1Char('"') + name + QLatin1Char('"'); }

// One mark per value and no trailing comma: 3 gives "?, ?, ?". 0 gives an empty text, so insertSql
// has a separate form for a row with no named columns.
QString placeholders(int n) {
    QStringList marks;
    for (int i = 0; i < n; ++i) {
        marks << QStringLiteral("?");
    }
    return marks.join(QStringLiteral(", "));
}

// tag_key(name): the name in the form tag names are compared in (tagNameKey: composed, then case
// folded). SQLite's lower() folds ASCII letters only, so "über" would never find "Über" by it.
void tagKeyFunction(sqlite3_context* context, int, sqlite3_value** args) {
    // NULL stays NULL, so an = comparison with it does not match.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The text is asked for before its size: the first call may convert the value to UTF-16, and
    // the byte count has to describe that form. "Über" is 8 bytes, so 4 code units are read.
    const auto* text = static_cast<const char16_t*>(sqlite3_value_text16(args[0]));
    const int bytes = sqlite3_value_bytes16(args[0]);
    const QString key = tagNameKey(QString::fromUtf16(text, bytes / 2));
    // SQLite copies the result (SQLITE_TRANSIENT), because key is destroyed when this function
    // returns.
    sqlite3_result_text16(context, key.utf16(), static_cast<int>(key.size() * 2), SQLITE_TRANSIENT);
}

} // namespace

DbConnection::DbConnection(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

DbConnection::~DbConnection() { close(); }

void DbConnection::open(const QString& path) {
    // Opening again first drops the earlier connection together with the statements prepared on
    // it, which no other connection could run.
    close();
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    // One thread at a time uses a connection (the worker, or a test's own thread): SQLite need not
    // lock the connection around every step, bind and column read.
    const int rc = sqlite3_open_v2(file.constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle, which carries the message and has to be
        // closed; it is null when SQLite could not allocate one.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        if (db) {
            sqlite3_close(db);
        }
        throw SqliteException(QStringLiteral("Could not open database at %1: %2").arg(path, message), rc, rc);
    }
    sqlite3_extended_result_codes(db, 1);
    // SQLITE_DETERMINISTIC promises the same key for the same name, which SQLite demands before it
    // accepts a function in an index expression.
    const int fn = sqlite3_create_function_v2(db, "tag_key", 1, SQLITE_UTF16 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                              nullptr, &tagKeyFunction, nullptr, nullptr, nullptr);
    if (fn != SQLITE_OK) {
        sqlite3_close(db);
        throw SqliteException(QStringLiteral("Could not open database at %1: no tag_key function").arg(path), fn, fn);
    }
    // Set last, so an open that throws leaves m_db null and the other methods treat the connection
    // as not open.
    m_db = db;
}

// Statements are finalized first, since sqlite3_close_v2 keeps the database handle alive until its
// last statement is gone. A second call finds empty caches and a null m_db and does nothing. The
// texts in m_writeSql stay, as they are not tied to a connection.
void DbConnection::close() {
    for (auto* stmt : std::as_const(m_cache)) {
        sqlite3_finalize(stmt);
    }
    m_cache.clear();
    for (auto& [key, kept] : m_insertStatements) {
        sqlite3_finalize(kept.stmt);
    }
    m_insertStatements.clear();
    if (m_db) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

// From here on commits only record the log's length, and the log is copied back when checkpoint()
// is called. The hook belongs to the handle, so it has to be set again after a reopen.
void DbConnection::deferCheckpoints() {
    if (!m_db) {
        throw DatabaseException(QStringLiteral("Database is not open"));
    }
    // Replaces SQLite's automatic checkpoint, which is itself a log hook.
    sqlite3_wal_hook(m_db, &DbConnection::countLogFrames, this);
}

// SQLite calls this after a commit in WAL mode with the number of pages now in the log. Any result
// but SQLITE_OK would make the committing statement report an error although the commit stands.
int DbConnection::countLogFrames(void* connection, sqlite3*, const char*, int frames) {
    static_cast<DbConnection*>(connection)->m_walFrames = frames;
    return SQLITE_OK;
}

bool DbConnection::checkpoint() {
    // Autocommit is 0 while a transaction is open, and a connection cannot checkpoint in the
    // middle of its own write transaction.
    if (!m_db || m_walFrames == 0 || sqlite3_get_autocommit(m_db) == 0) {
        return false;
    }
    int logFrames = 0;
    int copied = 0;
    // PASSIVE copies what it can without waiting for other connections, so a reader on an older
    // snapshot can make it stop early and still return SQLITE_OK.
    const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
    if (rc != SQLITE_OK) {
        // Not fatal: the log keeps every commit, and the next idle moment tries again.
        return false;
    }
    // Frames left over keep the count above zero, so a later call tries again: 120 in the log with
    // 90 copied leave 30, with 120 copied 0. Without WAL mode SQLite reports -1 for both, which
    // also gives 0.
    m_walFrames = std::max(0, logFrames - copied);
    return true;
}

// Does not return: it throws with the connection's latest error. Call it straight after the
// failing call, because another SQLite call on this connection can replace the code and the
// message.
void DbConnection::fail(const QString& context) {
    const int code = sqlite3_errcode(m_db);
    const int extended = sqlite3_extended_errcode(m_db);
    throw SqliteException(QString::fromUtf8(sqlite3_errmsg(m_db)) + QStringLiteral(" (code %1) while running: ").arg(extended) + context,
                          code, extended);
}

// The caller holds the statement until it calls release with the same text. Until then it is in no
// cache, so close does not finalize it.
sqlite3_stmt* DbConnection::prepare(const QString& sql) {
    if (!m_db) {
        throw DatabaseException(QStringLiteral("Database is not open"));
    }
    if (auto it = m_cache.find(sql); it != m_cache.end()) {
        sqlite3_stmt* stmt = it.value();
        m_cache.erase(it);
        return stmt;
    }
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(sql);
    }
    return stmt;
}

// Returns a finished statement to the cache (taken out while in use, so nested use of the same text
// prepares a second one instead of clobbering the first).
void DbConnection::release(sqlite3_stmt* stmt, const QString& sql) {
    // prepare yields null without an error for a text that holds no statement, such as a lone
    // comment.
    if (!stmt) {
        return;
    }
    // Reset ends the run but keeps the bound values, so they are cleared separately; a position
    // left unbound next time then reads NULL instead of a value from this run.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    // A nested run of the same text came back first and holds the slot, so this statement goes.
    if (m_cache.contains(sql)) {
        sqlite3_finalize(stmt);
        return;
    }
    // At 200 cached texts all of them are finalized and this statement becomes the first entry of
    // the new cache. Statements in use are not in the map and are untouched.
    if (m_cache.size() >= kStatementCacheLimit) {
        for (auto* s : std::as_const(m_cache)) {
            sqlite3_finalize(s);
        }
        m_cache.clear();
    }
    m_cache.insert(sql, stmt);
}

void DbConnection::bindAll(sqlite3_stmt* stmt, const SqlArgs& args) { bindArgs(stmt, 1, args); }

// Binds args to consecutive positions from firstPosition on. They must fill the rest of the
// statement exactly: 5 parameters with firstPosition 3 leave 5 - 2 = 3 arguments. The check comes
// before the first bind, since SQLite itself would read a forgotten parameter as NULL without an
// error.
void DbConnection::bindArgs(sqlite3_stmt* stmt, int firstPosition, const SqlArgs& args) {
    const int expected = sqlite3_bind_parameter_count(stmt) - (firstPosition - 1);
    if (expected != args.size()) {
        throw DatabaseException(QStringLiteral("Statement expects %1 arguments, got %2").arg(expected).arg(args.size()));
    }
    for (int i = 0; i < args.size(); ++i) {
        const SqlValue& v = args[i];
        const int pos = firstPosition + i;
        int rc = SQLITE_OK;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, pos);
        } else {
            switch (v.typeId()) {
            case QMetaType::QString: {
                // bytes lives only to the end of this case, hence SQLITE_TRANSIENT, which makes
                // SQLite take its own copy.
                const QByteArray bytes = static_cast<const QString*>(v.constData())->toUtf8();
                rc = sqlite3_bind_text(stmt, pos, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(stmt, pos, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Long:
            case QMetaType::LongLong:
            case QMetaType::ULong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
                rc = sqlite3_bind_int64(stmt, pos, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(stmt, pos, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray bytes = v.toByteArray();
                rc = sqlite3_bind_blob(stmt, pos, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::QDateTime:
                // An invalid date has no stored number and becomes NULL.
                rc = v.toDateTime().isValid() ? sqlite3_bind_int64(stmt, pos, dateTimeToStored(v.toDateTime()))
                                              : sqlite3_bind_null(stmt, pos);
                break;
            default: {
                // A type without a case of its own is stored as the text toString gives for it.
                const QByteArray bytes = v.toString().toUtf8();
                rc = sqlite3_bind_text(stmt, pos, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(QString::fromUtf8(sqlite3_sql(stmt)));
        }
    }
}

void DbConnection::execute(const QString& sql, const SqlArgs& args) {
    // sqlite3_exec cannot bind, so only a text without arguments comes this way. A single
    // semicolon counts as the end of one statement: "DELETE FROM t;" still goes through the
    // statement cache below.
    if (args.isEmpty() && sql.count(QLatin1Char(';')) > 1) {
        // A script of several statements (schema work): run them in order.
        if (!m_db) {
            throw DatabaseException(QStringLiteral("Database is not open"));
        }
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            // Copied before the free, which releases the buffer the message lies in.
            const QString message = QString::fromUtf8(error ? error : "unknown error");
            sqlite3_free(error);
            throw SqliteException(message + QStringLiteral(" while running: ") + sql, sqlite3_errcode(m_db),
                                  sqlite3_extended_errcode(m_db));
        }
        return;
    }
    const PreparedStatement statement(*this, sql);
    bindAll(statement.get(), args);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(sql);
    }
}

// updates names the tables the SQL writes. The text is not parsed for them, so a table the caller
// leaves out is not reported. If no row changed, nothing is noted.
int DbConnection::executeUpdate(const QString& sql, const SqlArgs& args, const QSet<QString>& updates) {
    execute(sql, args);
    // Read right after the run, as the next INSERT, UPDATE or DELETE on this connection overwrites
    // the count.
    const int changed = changes();
    if (changed > 0 && !updates.isEmpty()) {
        markChanged(updates);
        // A delete is told by its first word: " delete from workspaces" is trimmed, cut and raised
        // to "DELETE". It then also passes through markDeleted, which adds team_members; an UPDATE
        // that sets is_deleted does not.
        const QString head = sql.trimmed().left(6).toUpper();
        if (head == QStringLiteral("DELETE") && updates.contains(QStringLiteral("workspaces"))) {
            markDeleted(QStringLiteral("workspaces"));
        }
    }
    return changed;
}

// onRow gets the statement standing on the current row. It may read the columns but must not step
// or reset the statement, since this loop does the stepping, and column pointers it takes are
// valid only until the next step.
void DbConnection::forEachRow(const QString& sql, const SqlArgs& args, const std::function<void(sqlite3_stmt*)>& onRow) {
    const PreparedStatement statement(*this, sql);
    bindAll(statement.get(), args);
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        ++m_rowsRead;
        onRow(statement.get());
    }
    if (rc != SQLITE_DONE) {
        fail(sql);
    }
}

// A text with no remembered count gives 0.
std::size_t DbConnection::rowCountHint(const QString& sql) const {
    // Capped, so one huge answer does not make every later run of the statement ask for that much.
    constexpr std::size_t kMaxHint = 1'000'000;
    return std::min(m_rowCounts.value(sql, 0), kMaxHint);
}

void DbConnection::rememberRowCount(const QString& sql, std::size_t rows) {
    // Bounded: ad-hoc statement texts must not pile up for the life of the connection.
    constexpr qsizetype kMaxStatements = 512;
    // A known text is updated in place. Only a new one arriving at 512 entries empties the map,
    // and then it is the sole entry.
    if (m_rowCounts.size() >= kMaxStatements && !m_rowCounts.contains(sql)) {
        m_rowCounts.clear();
    }
    m_rowCounts.insert(sql, rows);
}

// Reads the whole result into memory, so the rows can be used after the statement has gone back to
// the cache. An empty result never builds the name index.
std::vector<SqlRow> DbConnection::select(const QString& sql, const SqlArgs& args) {
    std::vector<SqlRow> rows;
    std::shared_ptr<const QHash<QString, int>> shared;
    int n = 0;
    forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
        if (!shared) {
            // The name index is built once per run and shared by every row of the result.
            n = sqlite3_column_count(stmt);
            auto index = std::make_shared<QHash<QString, int>>();
            index->reserve(n);
            for (int i = 0; i < n; ++i) {
                const QString name = QString::fromUtf8(sqlite3_column_name(stmt, i));
                // When two columns share a name, as with the id of two joined tables, the name
                // leads to the leftmost; the other still has its place among the values.
                if (!index->contains(name)) {
                    index->insert(name, i);
                }
            }
            shared = std::move(index);
        }
        std::vector<SqlValue> values;
        values.reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            values.push_back(cellValue(stmt, i));
        }
        rows.emplace_back(shared, std::move(values));
    });
    return rows;
}

// No row is a normal answer, two or more are an error. A query that can match several rows needs
// its own LIMIT 1.
std::optional<SqlRow> DbConnection::selectSingle(const QString& sql, const SqlArgs& args) {
    auto rows = select(sql, args);
    if (rows.empty()) {
        return std::nullopt;
    }
    if (rows.size() > 1) {
        throw DatabaseException(QStringLiteral("Expected at most one row, got %1").arg(rows.size()));
    }
    return std::move(rows.front());
}

// Takes the first column of the first row; further rows are read and ignored, and no row at all
// gives an empty value.
SqlValue DbConnection::selectValue(const QString& sql, const SqlArgs& args) {
    auto rows = select(sql, args);
    if (rows.empty() || rows.front().size() == 0) {
        return {};
    }
    return rows.front().at(0);
}

// SQLite keeps this number per connection. An INSERT OR IGNORE that skips its row leaves the
// earlier number in place; 0 means no insert so far or no open connection.
qint64 DbConnection::lastInsertRowId() const { return m_db ? sqlite3_last_insert_rowid(m_db) : 0; }

int DbConnection::changes() const { return m_db ? sqlite3_changes(m_db) : 0; }

int DbConnection::userVersion() {
    return static_cast<int>(selectValue(QStringLiteral("PRAGMA user_version")).toLongLong());
}

void DbConnection::setUserVersion(int version) {
    // A pragma takes no bound parameter; the value is our own integer.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

// Each call makes a fresh UUID, and the time comes from the clock given to the constructor, not
// straight from the system. Other kinds of default give an empty value, so callers ask isClient
// first.
SqlValue DbConnection::clientDefault(const ColumnInfo& column) const {
    switch (column.defaultValue.kind) {
    case ColumnDefault::Kind::ClientUuid:
        return SqlValue(QUuid::createUuid().toString(QUuid::WithoutBraces));
    case ColumnDefault::Kind::ClientNow:
        return SqlValue(dateTimeToStored(m_clock->now()));
    default:
        return {};
    }
}

namespace {

// A write names the given columns plus the client defaults of the others, in column order; which
// columns are given decides the statement's whole text. Up to 64 columns that set fits one mask,
// under which the text is kept; a wider table builds it every time.
constexpr size_t kMaskColumns = 64;

} // namespace

// The key holds the table's address, not its name, so a TableInfo has to stay in one place for as
// long as the connection is used. Null means the text has not been built yet.
const QString* DbConnection::cachedWriteSql(const TableInfo& table, int verb, quint64 columnMask) const {
    auto it = m_writeSql.find(WriteSqlKey{&table, verb, columnMask});
    return it == m_writeSql.end() ? nullptr : &it->second;
}

const QString& DbConnection::storeWriteSql(const TableInfo& table, int verb, quint64 columnMask, QString sql) {
    return m_writeSql.insert_or_assign(WriteSqlKey{&table, verb, columnMask}, std::move(sql)).first->second;
}

// Walks the table's columns rather than the given list, so named, isGiven and args line up in
// column order. Example: of three columns the first and third are given and the second has a
// client default. named is {0, 1, 2}, isGiven {true, false, true} and givenMask 1 + 4 = 5. A
// column with neither a value nor a client default is left out, and the database's own default
// applies.
DbConnection::WriteColumns DbConnection::collectWriteColumns(const TableInfo& table, const ColumnValues& given,
                                                             SqlArgs& args) const {
    const auto& columns = table.columns;
    const bool cacheable = columns.size() <= kMaskColumns;
    WriteColumns named;
    args.reserve(static_cast<qsizetype>(given.size()) + 2);
    size_t next = 0;
    for (size_t i = 0; i < columns.size(); ++i) {
        const ColumnInfo& column = columns[i];
        if (const SqlValue* value = givenValue(given, column.name, next)) {
            named.named.append(static_cast<int>(i));
            named.isGiven.append(true);
            if (cacheable) {
                // Only given columns set a bit: the client defaults follow from the table, so
                // table, verb and mask together fix the text. The cast comes before the shift, as
                // an int has no room for the higher columns.
                named.givenMask |= quint64(1) << i;
            }
            args << *value;
        } else if (column.defaultValue.isClient()) {
            named.named.append(static_cast<int>(i));
            named.isGiven.append(false);
            args << clientDefault(column);
        }
    }
    return named;
}

qint64 DbConnection::executeWrite(const TableInfo& table, int verb, const WriteColumns& columns, const SqlArgs& args) {
    const bool cacheable = table.columns.size() <= kMaskColumns;
    const QString* sql = cacheable ? cachedWriteSql(table, verb, columns.givenMask) : nullptr;
    // Holds the text of a table too wide for the mask, so that sql points at something that lives
    // until execute is done.
    QString built;
    if (!sql) {
        built = verb == kVerbUpsert ? upsertSql(table, columns.named, columns.isGiven)
                                    : insertSql(table, verb, columns.named);
        sql = cacheable ? &storeWriteSql(table, verb, columns.givenMask, std::move(built)) : &built;
    }
    execute(*sql, args);
    // Noted whatever the outcome, even if INSERT OR IGNORE skipped the row; updateValues, in
    // contrast, looks at the count first.
    markChanged(table);
    return lastInsertRowId();
}

qint64 DbConnection::insertValues(const TableInfo& table, const ColumnValues& given, InsertMode mode) {
    SqlArgs args;
    const WriteColumns columns = collectWriteColumns(table, given, args);
    return executeWrite(table, verbOf(mode), columns, args);
}

// A client default is named in the insert but left out of SET, so an existing row keeps its own.
// With id and name given and a default for created, the text is INSERT INTO "t" ("id", "name",
// "created") VALUES (?, ?, ?) ON CONFLICT ("id") DO UPDATE SET "id" = excluded."id", "name" =
// excluded."name". Only a clash on the primary key turns into an update; one on another unique
// index still fails.
QString DbConnection::upsertSql(const TableInfo& table, const QVarLengthArray<int, kMaskColumns>& named,
                                const QVarLengthArray<bool, kMaskColumns>& isGiven) {
    QStringList names;
    QStringList sets;
    for (qsizetype n = 0; n < named.size(); ++n) {
        const QString& name = table.columns[static_cast<size_t>(named[n])].name;
        names << quoted(name);
        // The update takes the values the insert was given, so each is bound once.
        if (isGiven[n]) {
            sets << quoted(name) + QStringLiteral(" = excluded.") + quoted(name);
        }
    }
    QStringList key;
    for (const auto& k : table.primaryKey) {
        key << quoted(k);
    }
    QString sql = QStringLiteral("INSERT INTO ") + quoted(table.name) + QStringLiteral(" (") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES (") + placeholders(static_cast<int>(names.size())) + QStringLiteral(") ON CONFLICT (") +
                  key.join(QStringLiteral(", ")) + QStringLiteral(") DO ");
    // With no given column there is nothing to rewrite, and an empty SET list would not parse.
    sql += sets.isEmpty() ? QStringLiteral("NOTHING") : QStringLiteral("UPDATE SET ") + sets.join(QStringLiteral(", "));
    return sql;
}

// INSERT OR REPLACE removes the clashing row and writes a new one, so columns not named fall back
// to their defaults. upsertSql leaves them as stored.
QString DbConnection::insertSql(const TableInfo& table, int verb, const QVarLengthArray<int, kMaskColumns>& named) {
    QStringList names;
    for (int i : named) {
        names << quoted(table.columns[static_cast<size_t>(i)].name);
    }
    QString head = QStringLiteral("INSERT");
    if (verb == kVerbInsertOrIgnore) {
        head = QStringLiteral("INSERT OR IGNORE");
    } else if (verb == kVerbInsertOrReplace) {
        head = QStringLiteral("INSERT OR REPLACE");
    }
    // SQLite accepts no empty column list, so a row made of database defaults alone needs DEFAULT
    // VALUES.
    return names.isEmpty() ? head + QStringLiteral(" INTO ") + quoted(table.name) + QStringLiteral(" DEFAULT VALUES")
                           : head + QStringLiteral(" INTO ") + quoted(table.name) + QStringLiteral(" (") +
                                 names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                                 placeholders(static_cast<int>(names.size())) + QLatin1Char(')');
}

// Pair each call with giveBackWriteStatement, using the same table, verb and mask. The mask has
// one bit per column, so the table may have at most 64. Positions to bind follow column order,
// with given columns and client defaults mixed as the text names them.
sqlite3_stmt* DbConnection::takeWriteStatement(const TableInfo& table, int verb, quint64 givenMask) {
    if (!m_db) {
        throw DatabaseException(QStringLiteral("Database is not open"));
    }
    const WriteSqlKey key{&table, verb, givenMask};
    const auto kept = m_insertStatements.find(key);
    // A kept statement still in use belongs to an outer write of the same shape; running it again
    // here would disturb that write, so a second one is prepared below.
    if (kept != m_insertStatements.end() && !kept->second.inUse) {
        kept->second.inUse = true;
        return kept->second.stmt;
    }
    const QString* sql = cachedWriteSql(table, verb, givenMask);
    // Has to name the same columns in the same order as collectWriteColumns, because both store
    // their text in m_writeSql under the same key.
    if (!sql) {
        // The given columns plus the client defaults of the others, in column order.
        QVarLengthArray<int, kMaskColumns> named;
        QVarLengthArray<bool, kMaskColumns> isGiven;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            const bool given = (givenMask & (quint64(1) << i)) != 0;
            if (given || table.columns[i].defaultValue.isClient()) {
                named.append(static_cast<int>(i));
                isGiven.append(given);
            }
        }
        sql = &storeWriteSql(table, verb, givenMask,
                             verb == kVerbUpsert ? upsertSql(table, named, isGiven) : insertSql(table, verb, named));
    }
    const QByteArray text = sql->toUtf8();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db, text.constData(), static_cast<int>(text.size()), &stmt, nullptr) != SQLITE_OK) {
        fail(*sql);
    }
    // If the key is present, its statement is the one in use. The new one then stays unrecorded,
    // and giveBackWriteStatement finalizes it.
    if (kept == m_insertStatements.end()) {
        m_insertStatements.emplace(key, KeptStatement{stmt, true});
    }
    return stmt;
}

void DbConnection::giveBackWriteStatement(const TableInfo& table, int verb, quint64 givenMask, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    // The texts were bound without a copy and are gone now.
    sqlite3_clear_bindings(stmt);
    m_boundTexts.clear();
    // Bounded by the sets of columns the callers give; the statement of a nested use goes.
    const auto kept = m_insertStatements.find(WriteSqlKey{&table, verb, givenMask});
    // The pointer decides, not the key: a nested statement has the same key as the kept one but
    // another address.
    if (kept != m_insertStatements.end() && kept->second.stmt == stmt) {
        kept->second.inUse = false;
    } else {
        sqlite3_finalize(stmt);
    }
}

void DbConnection::runWriteStatement(sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
        fail(QString::fromUtf8(sqlite3_sql(stmt)));
    }
}

void DbConnection::RowBinder::bind(int position, const QString& value) {
    int size = 0;
    const char* bytes = m_connection.m_boundTexts.add(value, size);
    // Kept alive until the run is over and the bindings are cleared.
    if (sqlite3_bind_text(m_stmt, position, bytes, size, SQLITE_STATIC) != SQLITE_OK) {
        m_connection.fail(QString::fromUtf8(sqlite3_sql(m_stmt)));
    }
}

// Returns the text as UTF-8 that stays valid until clear, with its size in bytes. Short ASCII
// texts are packed one after another into reused blocks, which avoids an allocation for each; the
// others get an array of their own. An empty text still yields a real pointer with size 0, so it
// is bound as an empty text and not as NULL.
const char* DbConnection::BoundTextStore::add(const QString& text, int& size) {
    const qsizetype length = text.size();
    if (length <= kBlockSize) {
        // A text must lie in one piece, so one that does not fit the rest of the block starts the
        // next and the remainder stays unused.
        if (m_block < m_blocks.size() && m_used + length > kBlockSize) {
            ++m_block;
            m_used = 0;
        }
        if (m_block == m_blocks.size()) {
            m_blocks.push_back(std::make_unique<char[]>(static_cast<std::size_t>(kBlockSize)));
        }
        char* out = m_blocks[m_block].get() + m_used;
        const ushort* in = text.utf16();
        qsizetype i = 0;
        // ASCII has the same bytes in UTF-8, so it is narrowed while it is checked. "für" stops at
        // the ü (0xFC): m_used has not moved, so the next text overwrites the f, and the whole
        // word is encoded below into 4 bytes.
        while (i < length && in[i] < 0x80) {
            out[i] = static_cast<char>(in[i]);
            ++i;
        }
        if (i == length) {
            m_used += length;
            size = static_cast<int>(length);
            return out;
        }
    }
    // The store keeps the encoded array, so the returned pointer outlives this call.
    const QByteArray& encoded = m_encoded.emplace_back(text.toUtf8());
    size = static_cast<int>(encoded.size());
    return encoded.constData();
}

// The blocks stay allocated and are filled again from the first; only the separately encoded texts
// are dropped. Statements bound to these texts need their bindings cleared beforehand.
void DbConnection::BoundTextStore::clear() {
    m_block = 0;
    m_used = 0;
    m_encoded.clear();
}

void DbConnection::RowBinder::bind(int position, qint64 value) {
    if (sqlite3_bind_int64(m_stmt, position, value) != SQLITE_OK) {
        m_connection.fail(QString::fromUtf8(sqlite3_sql(m_stmt)));
    }
}

void DbConnection::RowBinder::bindNull(int position) {
    if (sqlite3_bind_null(m_stmt, position) != SQLITE_OK) {
        m_connection.fail(QString::fromUtf8(sqlite3_sql(m_stmt)));
    }
}

// Covers just what clientDefault produces. Unlike bindArgs it sends other types through
// toLongLong, where a double would lose its fraction.
void DbConnection::RowBinder::bindValue(int position, const SqlValue& value) {
    // Client defaults: a generated id (text) or the clock's time (whole seconds).
    if (value.isNull()) {
        bindNull(position);
    } else if (value.typeId() == QMetaType::QString) {
        bind(position, *static_cast<const QString*>(value.constData()));
    } else {
        bind(position, value.toLongLong());
    }
}

// m_sql has to be set before m_stmt, since prepare reads it and the parameter has been moved from
// by then. If prepare throws, no object exists and there is nothing to give back.
DbConnection::Statement::Statement(DbConnection& connection, QString sql)
    : m_connection(connection), m_sql(std::move(sql)), m_stmt(connection.prepare(m_sql)) {}

// The connection must outlive this object, because the statement goes back into its cache.
DbConnection::Statement::~Statement() { m_connection.release(m_stmt, m_sql); }

void DbConnection::Statement::bind(int position, const QString& value) {
    // SQLite copies the bytes here, as they end with this call while the binding lasts over
    // several runs.
    const QByteArray bytes = value.toUtf8();
    if (sqlite3_bind_text(m_stmt, position, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        m_connection.fail(m_sql);
    }
}

void DbConnection::Statement::bindNull(int position) {
    if (sqlite3_bind_null(m_stmt, position) != SQLITE_OK) {
        m_connection.fail(m_sql);
    }
}

// Steps once and does not look at further rows. A position not bound again keeps its value for the
// next call.
bool DbConnection::Statement::hasRow() {
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        m_connection.fail(m_sql);
    }
    // Reset at once: ready to be rebound for the next run (the bindings stay).
    sqlite3_reset(m_stmt);
    return rc == SQLITE_ROW;
}

// Differs from insertValues only in the verb: both collect their columns and arguments the same
// way.
qint64 DbConnection::upsertValues(const TableInfo& table, const ColumnValues& given) {
    SqlArgs args;
    const WriteColumns columns = collectWriteColumns(table, given, args);
    return executeWrite(table, kVerbUpsert, columns, args);
}

// Only the part before WHERE is cached, since the condition varies from call to call. Mask 5 gives
// UPDATE "t" SET "a" = ?, "c" = ? for columns a, b, c, so the condition's first mark is position
// 3. A blank condition means the whole table.
QString DbConnection::updateSql(const TableInfo& table, quint64 columnMask, const QString& where) {
    const QString* head = cachedWriteSql(table, kVerbUpdate, columnMask);
    if (!head) {
        QStringList sets;
        for (size_t i = 0; i < table.columns.size(); ++i) {
            if ((columnMask & (quint64(1) << i)) != 0) {
                sets << quoted(table.columns[i].name) + QStringLiteral(" = ?");
            }
        }
        head = &storeWriteSql(table, kVerbUpdate, columnMask,
                              QStringLiteral("UPDATE ") + quoted(table.name) + QStringLiteral(" SET ") +
                                  sets.join(QStringLiteral(", ")));
    }
    return where.trimmed().isEmpty() ? *head : *head + QStringLiteral(" WHERE ") + where;
}

// Sets the given columns in table order, whatever order they came in. A blank where updates every
// row. The result counts the rows the condition matched, including those whose new value equals
// the old.
int DbConnection::updateValues(const TableInfo& table, const ColumnValues& given, const QString& where,
                               const SqlArgs& whereArgs) {
    if (given.empty()) {
        return 0;
    }
    QStringList sets;
    SqlArgs args;
    for (const auto& column : table.columns) {
        for (const auto& [name, value] : given) {
            if (name == column.name) {
                sets << quoted(name) + QStringLiteral(" = ?");
                args << value;
                break;
            }
        }
    }
    QString sql = QStringLiteral("UPDATE ") + quoted(table.name) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "));
    if (!where.trimmed().isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    // The condition's arguments come last because its marks stand after those of SET: two set
    // columns and one condition bind at 1, 2 and 3.
    args += whereArgs;
    execute(sql, args);
    const int changed = changes();
    if (changed > 0) {
        markChanged(table);
    }
    return changed;
}

// Updates one row found by its key and never inserts: false means no row has that key. Given key
// columns go into the condition, the other given columns into SET.
bool DbConnection::replaceValues(const TableInfo& table, const ColumnValues& given) {
    // Columns the caller left absent keep their stored values: resetting them to their defaults would
    // silently undo an earlier sync (version, flags, owner) on every edit.
    QStringList sets;
    SqlArgs args;
    QStringList keyConditions;
    SqlArgs keyArgs;
    for (const auto& column : table.columns) {
        const bool isKey = table.primaryKey.contains(column.name);
        for (const auto& [name, value] : given) {
            if (name != column.name) {
                continue;
            }
            if (isKey) {
                keyConditions << quoted(name) + QStringLiteral(" = ?");
                keyArgs << value;
            } else {
                sets << quoted(name) + QStringLiteral(" = ?");
                args << value;
            }
            break;
        }
    }
    // Half of a two-column key could match several rows and overwrite them all, so an incomplete
    // key is refused before anything runs.
    if (keyConditions.size() != table.primaryKey.size()) {
        throw DatabaseException(QStringLiteral("A replacement of %1 must give its whole primary key").arg(table.name));
    }
    if (sets.isEmpty()) {
        // Nothing to write besides the key: still tell whether the row exists.
        QString probe = QStringLiteral("SELECT 1 FROM ") + quoted(table.name) + QStringLiteral(" WHERE ") +
                        keyConditions.join(QStringLiteral(" AND "));
        return !select(probe, keyArgs).empty();
    }
    const QString sql = QStringLiteral("UPDATE ") + quoted(table.name) + QStringLiteral(" SET ") + sets.join(QStringLiteral(", ")) +
                        QStringLiteral(" WHERE ") + keyConditions.join(QStringLiteral(" AND "));
    args += keyArgs;
    execute(sql, args);
    const int changed = changes();
    if (changed > 0) {
        markChanged(table);
    }
    return changed > 0;
}

// A blank where empties the table. The table is noted through markDeleted, not markChanged, so
// that removing workspaces also reports team_members.
int DbConnection::deleteWhere(const TableInfo& table, const QString& where, const SqlArgs& whereArgs) {
    QString sql = QStringLiteral("DELETE FROM ") + quoted(table.name);
    if (!where.trimmed().isEmpty()) {
        sql += QStringLiteral(" WHERE ") + where;
    }
    execute(sql, whereArgs);
    const int removed = changes();
    if (removed > 0) {
        markDeleted(table.name);
    }
    return removed;
}

void DbConnection::beginTransaction() {
    if (!m_db) {
        throw DatabaseException(QStringLiteral("Database is not open"));
    }
    // Inside a transaction of our own, or one a caller opened with a plain BEGIN statement, a nested
    // BEGIN would fail: a savepoint nests instead and leaves the outer transaction's end to its owner.
    const bool savepoint = !m_txTouched.empty() || sqlite3_get_autocommit(m_db) == 0;
    if (savepoint) {
        // The depth makes the name unique among open levels: under our own BEGIN, which is level
        // 0, the first savepoint is qn_sp_1; under a caller's BEGIN it is qn_sp_0.
        execute(QStringLiteral("SAVEPOINT qn_sp_%1").arg(m_txTouched.size()));
    } else {
        execute(QStringLiteral("BEGIN"));
    }
    // Recorded only after the statement has run, so a failed BEGIN leaves no level behind for a
    // rollback to undo.
    m_txTouched.emplace_back();
    m_txIsSavepoint.push_back(savepoint);
}

// Needs an open level from beginTransaction. The SQL runs before the level is popped: if COMMIT
// throws, the level is still there for rollbackTransaction to end.
void DbConnection::commitTransaction() {
    const size_t level = m_txTouched.size() - 1;
    if (m_txIsSavepoint.back()) {
        execute(QStringLiteral("RELEASE SAVEPOINT qn_sp_%1").arg(level));
    } else {
        execute(QStringLiteral("COMMIT"));
    }
    // Taken out and popped before the merge, so the notes land in the set that is current once
    // this level is gone.
    ChangeSet touched = std::move(m_txTouched.back());
    m_txTouched.pop_back();
    m_txIsSavepoint.pop_back();
    currentChanges().merge(touched);
}

// Does nothing without an open level. The level's notes are dropped with its writes. ROLLBACK TO
// undoes the work but leaves the savepoint open, so RELEASE follows; level 1 runs both on qn_sp_1.
void DbConnection::rollbackTransaction() {
    if (m_txTouched.empty()) {
        return;
    }
    const size_t level = m_txTouched.size() - 1;
    const bool savepoint = m_txIsSavepoint.back();
    m_txTouched.pop_back();
    m_txIsSavepoint.pop_back();
    // A failed rollback (SQLite may already have rolled back on its own) must not hide the first error.
    const QByteArray sql = !savepoint ? QByteArray("ROLLBACK")
                                      : QStringLiteral("ROLLBACK TO SAVEPOINT qn_sp_%1; RELEASE SAVEPOINT qn_sp_%1")
                                            .arg(level)
                                            .toUtf8();
    sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr);
}

void DbConnection::markChanged(const QSet<QString>& tables) { currentChanges().names += tables; }

void DbConnection::markChanged(const QString& table) { currentChanges().names.insert(table); }

void DbConnection::markChanged(const TableInfo& table) { currentChanges().add(table); }

void DbConnection::markDeleted(const QString& table) {
    QSet<QString> tables{table};
    // team_members declares ON DELETE CASCADE on its workspace; the engine does not enforce it, but
    // a members list must still follow its workspace row going away.
    if (table == QStringLiteral("workspaces")) {
        tables.insert(QStringLiteral("team_members"));
    }
    markChanged(tables);
}

// Hands the record over and empties it, so a second call without new writes returns an empty set.
QSet<QString> DbConnection::takeChangedTables() {
    // Inside a transaction a caller opened with a plain BEGIN statement, the writes of its calls are
    // not committed yet: they are held and reported together once the file is back in autocommit
    // (one notice per transaction, not one per call). A rollback reports them too: a watch that ran
    // meanwhile saw this connection's uncommitted rows and must read again.
    if (m_db && m_txTouched.empty() && sqlite3_get_autocommit(m_db) == 0) {
        return {};
    }
    QSet<QString> out;
    out.swap(m_changed.names);
    for (const TableInfo* table : m_changed.tables) {
        // Tables noted by address become names here; one noted both ways appears once.
        out.insert(table->name);
    }
    m_changed.tables.clear();
    return out;
}

} // namespace qn::db
