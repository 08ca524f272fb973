#pragma once

#include "backend/network/preferences_store.h"

#include <QHash>

#include <stdexcept>

namespace qn::test {

// A preferences store in memory. With `broken` set every call throws, as a store that cannot be
// opened would.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override {
        check();
        const auto it = values.constFind(key);
        if (it == values.cend()) {
            return std::nullopt;
        }
        return *it;
    }
    void setString(const QString& key, const QString& value) override {
        check();
        values.insert(key, value);
    }
    void remove(const QString& key) override {
        check();
        values.remove(key);
    }

    QHash<QString, QString> values;
    bool broken = false;

private:
    void check() const {
        if (broken) {
            throw std::runtime_error("preferences store unavailable");
        }
    }
};

} // namespace qn::test
