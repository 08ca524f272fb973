#include "database/change_keys.h"

// The pre-update hook is built into the system's SQLite; its declarations are behind this switch.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#endif
#include <sqlite3.h>

namespace qn {

namespace {

// Between the name and the key: a character no table name holds.
const QChar kSeparator(0x1F);

QString keyedChangeName(const QString& name, const QString& key) { return name + kSeparator + key; }

// The keys of the report being delivered on this thread (as keyed names), if any.
thread_local const QSet<QString>* t_delivered = nullptr;

} // namespace

void ChangeKeys::follow(db::DbConnection& c, const QString& table, const QString& column, const QString& name) {
    int index = -1;
    int position = 0;
    for (const db::SqlRow& info : c.select(QStringLiteral("PRAGMA table_info(\"") + table + QStringLiteral("\")"))) {
        if (info.value(QStringLiteral("name")).toString() == column) {
            index = position;
        }
        ++position;
    }
    if (index < 0) {
        throw DatabaseException(QStringLiteral("No column %1 in table %2").arg(column, table));
    }
    std::size_t slot = 0;
    while (slot < m_slots.size() && m_slots[slot].name != name) {
        ++slot;
    }
    if (slot == m_slots.size()) {
        Slot added;
        added.name = name;
        m_slots.push_back(std::move(added));
    }
    m_followed.push_back({table.toUtf8(), table, index, slot});
    // Every row written now passes the hook (it also turns off SQLite's shortcut of emptying a table
    // without visiting its rows, so those rows are seen too).
    sqlite3_preupdate_hook(c.handle(), &ChangeKeys::onPreUpdate, this);
}

void ChangeKeys::onPreUpdate(void* self, sqlite3* db, int op, const char* /*database*/, const char* table,
                             long long /*oldRowId*/, long long /*newRowId*/) {
    auto* keys = static_cast<ChangeKeys*>(self);
    for (const Followed& followed : keys->m_followed) {
        if (qstrcmp(followed.table.constData(), table) != 0) {
            continue;
        }
        Slot& slot = keys->m_slots[followed.slot];
        // Past the limit nothing more is learnt from a row: its values are not even read.
        if (slot.overflow) {
            continue;
        }
        sqlite3_value* value = nullptr;
        if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, followed.column, &value) == SQLITE_OK) {
            keys->record(slot, value);
        }
        value = nullptr;
        if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, followed.column, &value) == SQLITE_OK) {
            keys->record(slot, value);
        }
    }
}

void ChangeKeys::record(Slot& slot, sqlite3_value* value) {
    if (!value) {
        return;
    }
    m_recorded = true;
    slot.written = true;
    // A NULL key is known too: the row had no key there, and adds none.
    if (slot.overflow || sqlite3_value_type(value) == SQLITE_NULL) {
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    slot.keys.insert(QString::fromUtf8(text, sqlite3_value_bytes(value)));
    if (slot.keys.size() > kMaxKeys) {
        slot.overflow = true;
        slot.keys.clear();
    }
}

void ChangeKeys::addTo(QSet<QString>& changedTables, db::DbConnection& c) {
    if (!m_recorded) {
        return;
    }
    if (changedTables.isEmpty() && c.handle() && sqlite3_get_autocommit(c.handle()) == 0) {
        // Writes not reported yet (a transaction that spans jobs reports at its end): their keys
        // go with the report that comes.
        return;
    }
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        if (!slot.written || slot.overflow) {
            continue;
        }
        // Handed on only when the report names a table followed under this name.
        bool reported = false;
        for (const Followed& followed : m_followed) {
            if (followed.slot == i && changedTables.contains(followed.tableName)) {
                reported = true;
                break;
            }
        }
        if (!reported) {
            continue;
        }
        changedTables.insert(keyedChangeName(slot.name, QString()));
        for (const QString& key : std::as_const(slot.keys)) {
            changedTables.insert(keyedChangeName(slot.name, key));
        }
    }
    clear();
}

void ChangeKeys::clear() {
    for (Slot& slot : m_slots) {
        slot.written = false;
        slot.overflow = false;
        slot.keys.clear();
    }
    m_recorded = false;
}

std::optional<QSet<QString>> ChangeKeys::changedKeys(const QString& name) {
    if (!t_delivered) {
        return std::nullopt;
    }
    // The name's own mark says its keys are there in full.
    const QString prefix = keyedChangeName(name, QString());
    if (!t_delivered->contains(prefix)) {
        return std::nullopt;
    }
    QSet<QString> keys;
    for (const QString& entry : *t_delivered) {
        if (entry.size() > prefix.size() && entry.startsWith(prefix)) {
            keys.insert(entry.mid(prefix.size()));
        }
    }
    return keys;
}

ChangeKeys::Delivery::Delivery(QSet<QString>& changedTables) : m_outer(t_delivered) {
    for (auto it = changedTables.begin(); it != changedTables.end();) {
        if (it->contains(kSeparator)) {
            m_keys.insert(*it);
            it = changedTables.erase(it);
        } else {
            ++it;
        }
    }
    t_delivered = &m_keys;
}

ChangeKeys::Delivery::~Delivery() { t_delivered = m_outer; }

} // namespace qn
