#pragma once

#include "services/secure_storage/secure_storage_service.h"

#include <QHash>
#include <QStringList>

#include <stdexcept>

namespace qn::test {

// A secure store in memory that records what it was asked and can be told to fail: every read,
// write or delete of a key in the matching set throws.
class FakeSecureStore final : public SecureKeyValueStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        calls << QStringLiteral("read ") + key;
        if (failReads.contains(key)) {
            throw std::runtime_error("store read failed");
        }
        std::optional<QString> value;
        if (values.contains(key)) {
            value = values.value(key);
        }
        co_return value;
    }
    QCoro::Task<> write(QString key, QString value) override {
        calls << QStringLiteral("write ") + key;
        if (failWrites.contains(key)) {
            throw std::runtime_error("store write failed");
        }
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        calls << QStringLiteral("delete ") + key;
        if (failDeletes.contains(key)) {
            throw std::runtime_error("store delete failed");
        }
        values.remove(key);
        co_return;
    }

    QHash<QString, QString> values;
    QStringList calls;
    QStringList failReads;
    QStringList failWrites;
    QStringList failDeletes;
};

} // namespace qn::test
