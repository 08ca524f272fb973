#pragma once

// The SQLite connection as the database worker sees it. Every method runs on the worker thread only:
// AppDatabase hands a DbConnection& to the functions it runs there. Writes record the tables they
// touched; AppDatabase reports them to the watch queries once the call has finished (and, inside a
// transaction, only when it committed).

#include "core/utils/clock.h"
#include "database/sql_types.h"
#include "database/table_support.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVarLengthArray>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <QHash>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace qn::db {

enum class InsertMode { Insert, InsertOrIgnore, InsertOrReplace };

class DbConnection {
public:
    explicit DbConnection(std::shared_ptr<Clock> clock);
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens (creating when absent) the file. Issues no pragma.
    void open(const QString& path);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // ---- plain SQL (always with bound parameters) ------------------------------------------------
    // Runs a statement; a text of several statements without arguments runs them all.
    void execute(const QString& sql, const SqlArgs& args = {});
    // Runs a statement and answers the number of changed rows; the named tables are reported as
    // changed when at least one row changed.
    int executeUpdate(const QString& sql, const SqlArgs& args = {}, const QSet<QString>& updates = {});
    std::vector<SqlRow> select(const QString& sql, const SqlArgs& args = {});
    // None when no row; fails when more than one row comes back.
    std::optional<SqlRow> selectSingle(const QString& sql, const SqlArgs& args = {});
    // First column of the first row; null when no row.
    SqlValue selectValue(const QString& sql, const SqlArgs& args = {});

    // Rows read straight from the statement into row records: the column positions are resolved once
    // per run and every cell is read with its typed call into a record built in place in the result
    // (no intermediate SqlRow, no row copy). The result starts with room for as many rows as the same
    // statement answered last time: a watch re-runs its statement, and growing a list of wide records
    // step by step would move every record several times.
    template <typename Row>
    std::vector<Row> selectRows(const QString& sql, const SqlArgs& args = {}, const QString& tablePrefix = {}) {
        std::vector<Row> out;
        out.reserve(rowCountHint(sql));
        std::optional<StatementReader> reader;
        forEachRow(sql, args, [&](sqlite3_stmt* stmt) {
            if (!reader) {
                reader.emplace(stmt, Row::tableInfo(), tablePrefix);
            }
            reader->readRow(out.emplace_back());
        });
        rememberRowCount(sql, out.size());
        return out;
    }
    // None when no row; fails when more than one row comes back.
    template <typename Row>
    std::optional<Row> selectSingleRow(const QString& sql, const SqlArgs& args = {}, const QString& tablePrefix = {}) {
        std::vector<Row> rows = selectRows<Row>(sql, args, tablePrefix);
        if (rows.empty()) {
            return std::nullopt;
        }
        if (rows.size() > 1) {
            throw DatabaseException(QStringLiteral("Expected at most one row, got %1").arg(rows.size()));
        }
        return std::move(rows.front());
    }
    // Steps the statement and calls onRow with it at every result row.
    void forEachRow(const QString& sql, const SqlArgs& args, const std::function<void(sqlite3_stmt*)>& onRow);
    // Result rows read through forEachRow (and so every select) since the connection opened: tests and
    // benchmarks tell from it how the reads of a piece of work grow with its size.
    quint64 rowsRead() const { return m_rowsRead; }

    qint64 lastInsertRowId() const;
    int changes() const;
    int userVersion();
    void setUserVersion(int version);

    // ---- table writes (rule set of the table layer) -----------------------------------------------
    // Input is a partial row (present values are given) or a row record (its fields are given; only
    // its non-null ones count for the integrity check).

    // Insert: integrity check in insert mode, then the given columns plus client defaults. Answers the
    // last inserted row id.
    template <typename Input>
    qint64 insert(const Input& input, InsertMode mode = InsertMode::Insert) {
        const TableInfo& info = tableOf<Input>();
        if constexpr (requires { typename Input::RowType; }) {
            if (info.columns.size() <= kMaskColumns) {
                return writePartialRow(input, verbOf(mode));
            }
            // A partial row checks and writes the same values: build them once.
            const ColumnValues values = input.toColumns();
            validateIntegrity(info, values, true);
            return insertValues(info, values, mode);
        } else {
            validateIntegrity(info, checkedValues(input), true);
            return insertValues(info, writtenValues(input), mode);
        }
    }
    // Insert; on a primary-key conflict update the given columns only.
    template <typename Input>
    qint64 upsert(const Input& input) {
        const TableInfo& info = tableOf<Input>();
        if constexpr (requires { typename Input::RowType; }) {
            if (info.columns.size() <= kMaskColumns) {
                return writePartialRow(input, kVerbUpsert);
            }
            const ColumnValues values = input.toColumns();
            validateIntegrity(info, values, true);
            return upsertValues(info, values);
        } else {
            validateIntegrity(info, checkedValues(input), true);
            return upsertValues(info, writtenValues(input));
        }
    }
    // Writes the given values to every row the condition selects (update-mode check). No present
    // value: no statement, 0.
    template <typename Input>
    int update(const Input& input, const QString& where, const SqlArgs& whereArgs = {}) {
        const TableInfo& info = tableOf<Input>();
        if constexpr (requires { typename Input::RowType; }) {
            if (info.columns.size() <= kMaskColumns) {
                return updatePartialRow(input, where, whereArgs);
            }
        }
        validateIntegrity(info, checkedValues(input), false);
        return updateValues(info, writtenValues(input), where, whereArgs);
    }
    // Whole-row replacement by primary key (insert-mode check): writes every given value to the row
    // whose key equals the given key. Columns left absent keep their stored values; the key columns are
    // not rewritten. True when a row changed.
    template <typename Input>
    bool replace(const Input& input) {
        const TableInfo& info = tableOf<Input>();
        validateIntegrity(info, checkedValues(input), true);
        return replaceValues(info, writtenValues(input));
    }
    // Deletes the rows the condition selects (empty condition: every row). Answers the count.
    int deleteWhere(const TableInfo& table, const QString& where, const SqlArgs& whereArgs = {});

    // Untyped forms of the writes (values already checked by the caller).
    qint64 insertValues(const TableInfo& table, const ColumnValues& given, InsertMode mode);
    qint64 upsertValues(const TableInfo& table, const ColumnValues& given);
    int updateValues(const TableInfo& table, const ColumnValues& given, const QString& where, const SqlArgs& whereArgs);
    bool replaceValues(const TableInfo& table, const ColumnValues& given);

    // A statement held prepared across many runs of a batch (e.g. one look-up per imported row):
    // taken from the statement cache once and handed back when the holder ends. Values are bound by
    // position and stay bound across runs until rebound, so what every run shares is bound once.
    class Statement {
    public:
        Statement(DbConnection& connection, QString sql);
        ~Statement();
        Statement(const Statement&) = delete;
        Statement& operator=(const Statement&) = delete;
        void bind(int position, const QString& value);
        void bindNull(int position);
        // Runs the statement afresh: true when it answers at least one row.
        bool hasRow();

    private:
        DbConnection& m_connection;
        QString m_sql;
        sqlite3_stmt* m_stmt;
    };

    // ---- transactions --------------------------------------------------------------------------------
    // Runs fn inside a transaction (a savepoint when one is already open, ours or a plain BEGIN a
    // caller sent as a statement). A throw rolls back and is rethrown; the tables it touched are then
    // not reported.
    template <typename Fn>
    auto transaction(Fn&& fn) -> std::invoke_result_t<Fn&, DbConnection&> {
        using R = std::invoke_result_t<Fn&, DbConnection&>;
        beginTransaction();
        try {
            if constexpr (std::is_void_v<R>) {
                fn(*this);
                commitTransaction();
            } else {
                R result = fn(*this);
                commitTransaction();
                return result;
            }
        } catch (...) {
            rollbackTransaction();
            throw;
        }
    }
    bool inTransaction() const { return !m_txTouched.empty(); }

    // ---- change reporting ----------------------------------------------------------------------------
    // Marks tables as changed by this call (a delete on workspaces also marks team_members).
    void markChanged(const QSet<QString>& tables);
    void markChanged(const QString& table);
    // The table writes' form: a row written costs a pointer comparison, not a hashed name.
    void markChanged(const TableInfo& table);
    void markDeleted(const QString& table);
    // The tables changed since the last take (committed work only).
    QSet<QString> takeChangedTables();

    // ---- checkpoints ---------------------------------------------------------------------------------
    // In write-ahead-log mode SQLite copies the log back into the file inside the commit that takes the
    // log past its threshold, so whoever awaits that commit waits for every page to be written a second
    // time and synced. After this call commits only count the log's frames; the owner copies them back
    // with checkpoint() when it has nothing else to do. A committed transaction is durable once its log
    // frames are synced, so this moves work, not safety.
    void deferCheckpoints();
    // Frames in the log not yet copied back into the file, as of the last commit or checkpoint.
    int uncheckpointedFrames() const { return m_walFrames; }
    // Copies the log back into the file (a passive checkpoint: as far as no other connection's reader
    // still needs it). Does nothing inside a transaction or when nothing is pending; true when it ran.
    bool checkpoint();

    const std::shared_ptr<Clock>& clock() const { return m_clock; }
    sqlite3* handle() const { return m_db; }

private:
    template <typename Input>
    static const TableInfo& tableOf() {
        if constexpr (requires { Input::RowType::tableInfo(); }) {
            return Input::RowType::tableInfo();
        } else {
            return Input::tableInfo();
        }
    }
    template <typename Input>
    static ColumnValues checkedValues(const Input& input) {
        if constexpr (requires { typename Input::RowType; }) {
            return input.toColumns();
        } else {
            return input.toColumns(true);
        }
    }
    template <typename Input>
    static ColumnValues writtenValues(const Input& input) {
        if constexpr (requires { typename Input::RowType; }) {
            return input.toColumns();
        } else {
            return input.toColumns(false);
        }
    }

    // Up to this many columns the set a write names fits one mask, under which its text (and, for
    // partial-row inserts, its prepared statement) is kept.
    static constexpr std::size_t kMaskColumns = 64;

    // Binds typed field values by position for one run of a write statement. Texts are encoded once
    // and kept here until the run ends, so SQLite need not copy them again.
    class RowBinder {
    public:
        explicit RowBinder(DbConnection& connection, sqlite3_stmt* stmt) : m_connection(connection), m_stmt(stmt) {}
        void bind(int position, const QString& value);
        void bind(int position, qint64 value);
        void bind(int position, bool value) { bind(position, static_cast<qint64>(value ? 1 : 0)); }
        void bind(int position, const QDateTime& value) { bind(position, dateTimeToStored(value)); }
        template <typename T>
        void bind(int position, const std::optional<T>& value) {
            if (value) {
                bind(position, *value);
            } else {
                bindNull(position);
            }
        }
        void bindNull(int position);
        void bindValue(int position, const SqlValue& value);

    private:
        DbConnection& m_connection;
        sqlite3_stmt* m_stmt;
    };

    template <typename T>
    static bool isNullField(const T& value) {
        if constexpr (IsOptional<T>::value) {
            return !value.has_value();
        } else {
            return false;
        }
    }

    // Verbs of the generated writes, as keys of their cached texts and kept statements.
    static constexpr int kVerbInsert = 0;
    static constexpr int kVerbInsertOrIgnore = 1;
    static constexpr int kVerbInsertOrReplace = 2;
    static constexpr int kVerbUpsert = 3;
    static constexpr int kVerbUpdate = 4;
    static constexpr int verbOf(InsertMode mode) {
        return mode == InsertMode::InsertOrIgnore    ? kVerbInsertOrIgnore
               : mode == InsertMode::InsertOrReplace ? kVerbInsertOrReplace
                                                     : kVerbInsert;
    }

    // The insert or upsert of a partial row without intermediate values: the integrity check reads
    // the typed fields, the statement for its verb and set of given columns stays prepared across
    // rows, and every value is bound straight from its field. Both verbs name the given columns plus
    // the client defaults of the others, in column order (an upsert's update sets the given ones).
    // An insert leaves out a given null of a column without a default: the column stores NULL
    // either way, and a wide row that gives every column (most of them null) binds only its values.
    template <typename Companion>
    qint64 writePartialRow(const Companion& input, int verb) {
        const TableInfo& info = Companion::RowType::tableInfo();
        const auto& columns = info.columns;
        quint64 givenMask = 0;
        std::vector<InvalidDataException::Failure> failures;
        Companion::forEachField(
            [&](int i, const auto& value) {
                const ColumnInfo& column = columns[static_cast<std::size_t>(i)];
                if (value.present()) {
                    checkGivenField(column, value.value(), failures);
                    if (verb == kVerbUpsert || !isNullField(value.value()) ||
                        column.defaultValue.kind != ColumnDefault::Kind::None) {
                        givenMask |= quint64(1) << i;
                    }
                } else if (column.requiredOnInsert()) {
                    failures.push_back({column.field, QStringLiteral("missing")});
                }
            },
            input);
        if (!failures.empty()) {
            throw InvalidDataException(info.name, std::move(failures));
        }
        sqlite3_stmt* stmt = takeWriteStatement(info, verb, givenMask);
        try {
            RowBinder binder(*this, stmt);
            int position = 0;
            Companion::forEachField(
                [&](int i, const auto& value) {
                    const ColumnInfo& column = columns[static_cast<std::size_t>(i)];
                    if ((givenMask & (quint64(1) << i)) != 0) {
                        binder.bind(++position, value.value());
                    } else if (column.defaultValue.isClient()) {
                        binder.bindValue(++position, clientDefault(column));
                    }
                },
                input);
            runWriteStatement(stmt);
        } catch (...) {
            giveBackWriteStatement(info, verb, givenMask, stmt);
            throw;
        }
        giveBackWriteStatement(info, verb, givenMask, stmt);
        markChanged(info);
        return lastInsertRowId();
    }
    // The update of a partial row's present values, bound from their fields (update-mode check: a
    // column may be left out); the condition's values follow. No present value: no statement, 0.
    template <typename Companion>
    int updatePartialRow(const Companion& input, const QString& where, const SqlArgs& whereArgs) {
        const TableInfo& info = Companion::RowType::tableInfo();
        const auto& columns = info.columns;
        quint64 givenMask = 0;
        std::vector<InvalidDataException::Failure> failures;
        Companion::forEachField(
            [&](int i, const auto& value) {
                if (value.present()) {
                    givenMask |= quint64(1) << i;
                    checkGivenField(columns[static_cast<std::size_t>(i)], value.value(), failures);
                }
            },
            input);
        if (!failures.empty()) {
            throw InvalidDataException(info.name, std::move(failures));
        }
        if (givenMask == 0) {
            return 0;
        }
        const QString sql = updateSql(info, givenMask, where);
        int changed = 0;
        {
            BoundTexts texts(*this);
            const PreparedStatement statement(*this, sql);
            RowBinder binder(*this, statement.get());
            int position = 0;
            Companion::forEachField(
                [&](int, const auto& value) {
                    if (value.present()) {
                        binder.bind(++position, value.value());
                    }
                },
                input);
            bindArgs(statement.get(), position + 1, whereArgs);
            runWriteStatement(statement.get());
            changed = changes();
        }
        if (changed > 0) {
            markChanged(info);
        }
        return changed;
    }
    // "UPDATE table SET a = ?, b = ? WHERE <where>" for the columns of the mask, the SET part kept.
    QString updateSql(const TableInfo& table, quint64 columnMask, const QString& where);
    // The texts a RowBinder bound are released once the statement that held them was handed back.
    class BoundTexts {
    public:
        explicit BoundTexts(DbConnection& connection) : m_connection(connection) {}
        ~BoundTexts() { m_connection.m_boundTexts.clear(); }
        BoundTexts(const BoundTexts&) = delete;
        BoundTexts& operator=(const BoundTexts&) = delete;

    private:
        DbConnection& m_connection;
    };
    sqlite3_stmt* takeWriteStatement(const TableInfo& table, int verb, quint64 givenMask);
    void giveBackWriteStatement(const TableInfo& table, int verb, quint64 givenMask, sqlite3_stmt* stmt);
    void runWriteStatement(sqlite3_stmt* stmt);
    // The text of an insert naming the given columns (by index) in that order.
    static QString insertSql(const TableInfo& table, int verb, const QVarLengthArray<int, kMaskColumns>& named);
    // The text of an upsert naming those columns; the update on a key conflict sets the given ones.
    static QString upsertSql(const TableInfo& table, const QVarLengthArray<int, kMaskColumns>& named,
                             const QVarLengthArray<bool, kMaskColumns>& isGiven);
    // The columns a generated insert or upsert names: the given ones plus the client defaults of the
    // others, in column order, with their values appended to the arguments.
    struct WriteColumns {
        QVarLengthArray<int, kMaskColumns> named;    // column indexes the statement names
        QVarLengthArray<bool, kMaskColumns> isGiven; // per named column: given (true) or a client default
        quint64 givenMask = 0;                       // kept only for tables of up to kMaskColumns columns
    };
    WriteColumns collectWriteColumns(const TableInfo& table, const ColumnValues& given, SqlArgs& args) const;
    // Runs the generated insert (of the verb) or upsert naming those columns.
    qint64 executeWrite(const TableInfo& table, int verb, const WriteColumns& columns, const SqlArgs& args);

    void beginTransaction();
    void commitTransaction();
    void rollbackTransaction();

    // How many rows the statement answered last time (0 when unknown), and recording it.
    std::size_t rowCountHint(const QString& sql) const;
    void rememberRowCount(const QString& sql, std::size_t rows);

    sqlite3_stmt* prepare(const QString& sql);
    void release(sqlite3_stmt* stmt, const QString& sql);

    // A statement taken from the cache (or prepared) for one use and handed back, reset, when the
    // use ends, also when it ends by an exception.
    class PreparedStatement {
    public:
        PreparedStatement(DbConnection& connection, const QString& sql)
            : m_connection(connection), m_sql(sql), m_stmt(connection.prepare(sql)) {}
        ~PreparedStatement() { m_connection.release(m_stmt, m_sql); }
        PreparedStatement(const PreparedStatement&) = delete;
        PreparedStatement& operator=(const PreparedStatement&) = delete;
        sqlite3_stmt* get() const { return m_stmt; }

    private:
        DbConnection& m_connection;
        const QString& m_sql;
        sqlite3_stmt* m_stmt;
    };

    void bindAll(sqlite3_stmt* stmt, const SqlArgs& args);
    // Binds args from the given position on (the statement's remaining parameters).
    void bindArgs(sqlite3_stmt* stmt, int firstPosition, const SqlArgs& args);
    [[noreturn]] void fail(const QString& context);
    SqlValue clientDefault(const ColumnInfo& column) const;

    // The text of a generated insert / upsert, by table, verb and the set of columns it names.
    const QString* cachedWriteSql(const TableInfo& table, int verb, quint64 columnMask) const;
    const QString& storeWriteSql(const TableInfo& table, int verb, quint64 columnMask, QString sql);

    struct WriteSqlKey {
        const TableInfo* table;
        int verb;
        quint64 columns;
        bool operator==(const WriteSqlKey&) const = default;
    };
    struct WriteSqlKeyHash {
        std::size_t operator()(const WriteSqlKey& k) const {
            return std::hash<const void*>{}(k.table) ^ (std::hash<quint64>{}(k.columns) * 31u) ^ static_cast<std::size_t>(k.verb);
        }
    };

    static int countLogFrames(void* connection, sqlite3* db, const char* schema, int frames);

    std::shared_ptr<Clock> m_clock;
    sqlite3* m_db = nullptr;
    int m_walFrames = 0;
    QHash<QString, sqlite3_stmt*> m_cache;
    QHash<QString, std::size_t> m_rowCounts; // by statement text, for selectRows
    quint64 m_rowsRead = 0;
    std::unordered_map<WriteSqlKey, QString, WriteSqlKeyHash> m_writeSql;
    // The UTF-8 forms of the texts bound to the running partial-row write, kept until its bindings
    // are cleared. A text of plain ASCII (ids, addresses, hashes, states) is copied into blocks kept
    // from row to row, so binding it allocates nothing; any other goes through QString's encoder.
    class BoundTextStore {
    public:
        // The text's UTF-8 bytes (size in bytes), valid until clear().
        const char* add(const QString& text, int& size);
        void clear();

    private:
        static constexpr qsizetype kBlockSize = 16384;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        std::size_t m_block = 0; // the block being filled
        qsizetype m_used = 0;    // bytes of it in use
        std::vector<QByteArray> m_encoded;
    };
    BoundTextStore m_boundTexts;
    // Prepared partial-row inserts by table, verb and given columns; marked while in use (a nested
    // use of the same key runs a statement of its own). Kept in place: a row written costs a look-up,
    // not a node given back and made again.
    struct KeptStatement {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<WriteSqlKey, KeptStatement, WriteSqlKeyHash> m_insertStatements;
    // Tables changed: by description (the table writes) or by name (statements of the callers).
    // Names are gathered only when the changes are taken.
    struct ChangeSet {
        QVarLengthArray<const TableInfo*, 4> tables;
        QSet<QString> names;
        void add(const TableInfo& table) {
            for (const TableInfo* t : tables) {
                if (t == &table) {
                    return;
                }
            }
            tables.append(&table);
        }
        void merge(const ChangeSet& other) {
            for (const TableInfo* t : other.tables) {
                add(*t);
            }
            names += other.names;
        }
    };
    ChangeSet& currentChanges() { return m_txTouched.empty() ? m_changed : m_txTouched.back(); }
    ChangeSet m_changed;                     // committed (or outside any transaction)
    std::vector<ChangeSet> m_txTouched;      // one set per open transaction level
    std::vector<bool> m_txIsSavepoint;       // per level: a savepoint (true) or our own BEGIN
};

} // namespace qn::db
