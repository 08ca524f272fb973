#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace qn {

// Where a key's value came from: the environment file, the process environment, or the build.
enum class EnvironmentSource { file, processEnvironment, build };

// The run's environment keys: a map from key to text and whether it was loaded at all. Filled once
// at start-up from the environment file, else from the process environment over the build table.
// A value type: the start-up hands a copy to whoever reads keys.
class EnvironmentStore {
public:
    EnvironmentStore() = default;

    // Reads the text of an environment file: one "KEY=value" per line. Blank lines and lines
    // starting with "#" are skipped, as are lines without "=" or with an empty key; an optional
    // "export " before the key is dropped; key and value are trimmed and one pair of matching
    // quotes around the value is removed. A later line wins over an earlier one for the same key.
    // The store is marked loaded whatever the text held. Every key comes from the file.
    static EnvironmentStore fromText(const QString& text);
    // A loaded store of exactly these pairs, all from the given source.
    static EnvironmentStore fromPairs(const std::vector<std::pair<QString, QString>>& pairs,
                                      EnvironmentSource source = EnvironmentSource::build);
    struct Entry {
        QString key;
        QString value;
        EnvironmentSource source;
    };
    // A loaded store of exactly these keys, each from its own source.
    static EnvironmentStore fromEntries(const std::vector<Entry>& entries);

    bool isLoaded() const { return m_loaded; }
    // The key's value when the store is loaded and holds it (an empty value is a value).
    std::optional<QString> value(const QString& key) const;
    // Where the key's value came from, when the store holds it.
    std::optional<EnvironmentSource> source(const QString& key) const;
    // Keys in no particular order.
    QStringList keys() const { return m_values.keys(); }
    bool isEmpty() const { return m_values.isEmpty(); }

private:
    void insert(const QString& key, const QString& value, EnvironmentSource source);

    QHash<QString, QString> m_values;
    QHash<QString, EnvironmentSource> m_sources;
    bool m_loaded = false;
};

// The environment file could not be used (missing, unreadable or without a single key).
class EnvironmentFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Neither the process environment nor the build table gave a single key.
class EnvironmentStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// The name of the environment file shipped with the application.
inline constexpr const char* kEnvironmentFileName = ".env.develop";

// Where the shipped environment file is looked for: next to the program.
QString defaultEnvironmentFilePath();

// Loads the environment file. Throws EnvironmentFileError when it is missing, unreadable, empty or
// holds no key. Values are never part of the error text.
EnvironmentStore loadEnvironmentFile(const QString& path);

// Looks a key up in the process environment: its value when set (also when empty), else nullopt.
using ProcessEnvironmentLookup = std::function<std::optional<QString>(const QString& key)>;
ProcessEnvironmentLookup systemEnvironmentLookup();

// The keys of the build table, in order, with the build's value of each (empty when the build has
// none). Keys and secrets are never part of it: they come only from the environment file or the
// process environment.
std::vector<std::pair<QString, QString>> buildTimeEnvironmentTable();

// The fallback when the environment file cannot be used: every key of the build table, taking the
// process environment's value where it is set and the build's value otherwise, leaving out empty
// values. Only the table's keys are read from the process environment. Throws EnvironmentStateError
// when nothing is left.
EnvironmentStore bootstrapExtensionEnvFromDefines(const ProcessEnvironmentLookup& lookup = systemEnvironmentLookup(),
                                                  const std::vector<std::pair<QString, QString>>& table =
                                                      buildTimeEnvironmentTable());

} // namespace qn
