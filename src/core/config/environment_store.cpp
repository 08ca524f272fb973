/*
 * Builds the store of environment keys by one of two routes. The file route reads a text file,
 * splits it into lines and strips quotes from the values. The other route walks the build table,
 * lets the process environment override each key and records which of the two supplied it. Both
 * end in insert(), which keeps values and sources in step, and both throw rather than hand back a
 * store without keys.
 */
#include "core/config/environment_store.h"

#include "core/config/build_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace qn {

namespace {

QString unquoted(const QString& value) {
    // The length check keeps a lone quote character intact: it is both first and last character,
    // yet it is no pair. Only one layer goes, so text wrapped in two pairs keeps the inner one.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && value.back() == first) {
            return value.mid(1, value.size() - 2);
        }
    }
    return value;
}

} // namespace

EnvironmentStore EnvironmentStore::fromText(const QString& text) {
    EnvironmentStore store;
    // Set before any line is read, so even a text without keys gives a loaded store. Callers that
    // need at least one key must test isEmpty() themselves, as loadEnvironmentFile() does.
    store.m_loaded = true;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the carriage return that a file with Windows line ends leaves
        // after the split on "\n".
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1String("export "))) {
            line = line.mid(7).trimmed();
        }
        // The first "=" separates key from value, so "A=b=c" gives key "A" and value "b=c". An
        // index of -1 means no separator and 0 means nothing before it; both skip the line.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            continue;
        }
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty()) {
            continue;
        }
        // The value is trimmed before its quotes are removed, so blanks inside the quotes survive.
        store.insert(key, unquoted(line.mid(eq + 1).trimmed()), EnvironmentSource::file);
    }
    return store;
}

EnvironmentStore EnvironmentStore::fromPairs(const std::vector<std::pair<QString, QString>>& pairs,
                                             EnvironmentSource source) {
    EnvironmentStore store;
    store.m_loaded = true;
    for (const auto& [key, value] : pairs) {
        store.insert(key, value, source);
    }
    return store;
}

EnvironmentStore EnvironmentStore::fromEntries(const std::vector<Entry>& entries) {
    EnvironmentStore store;
    store.m_loaded = true;
    for (const Entry& entry : entries) {
        store.insert(entry.key, entry.value, entry.source);
    }
    return store;
}

// Writes both maps under the same key, so a stored value has a source as well. Inserting a key
// again replaces both, which makes the last occurrence win.
void EnvironmentStore::insert(const QString& key, const QString& value, EnvironmentSource source) {
    m_values.insert(key, value);
    m_sources.insert(key, source);
}

std::optional<EnvironmentSource> EnvironmentStore::source(const QString& key) const {
    if (!m_loaded) {
        return std::nullopt;
    }
    auto it = m_sources.constFind(key);
    if (it == m_sources.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<QString> EnvironmentStore::value(const QString& key) const {
    if (!m_loaded) {
        return std::nullopt;
    }
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd()) {
        return std::nullopt;
    }
    return *it;
}

QString defaultEnvironmentFilePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kEnvironmentFileName));
}

EnvironmentStore loadEnvironmentFile(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        throw EnvironmentFileError("The environment file " + path.toStdString() + " does not exist");
    }
    if (!file.open(QIODevice::ReadOnly)) {
        throw EnvironmentFileError("The environment file " + path.toStdString() +
                                   " cannot be read: " + file.errorString().toStdString());
    }
    const QByteArray bytes = file.readAll();
    EnvironmentStore store = EnvironmentStore::fromText(QString::fromUtf8(bytes));
    // An empty file and one holding only comments both parse without error, so the missing keys
    // have to be caught here.
    if (store.isEmpty()) {
        throw EnvironmentFileError("The environment file " + path.toStdString() + " holds no key");
    }
    return store;
}

ProcessEnvironmentLookup systemEnvironmentLookup() {
    return [](const QString& key) -> std::optional<QString> {
        const QByteArray name = key.toLocal8Bit();
        // Tests for presence separately, so that a variable set to empty text is reported as set
        // and not as missing.
        if (!qEnvironmentVariableIsSet(name.constData())) {
            return std::nullopt;
        }
        return qEnvironmentVariable(name.constData());
    };
}

std::vector<std::pair<QString, QString>> buildTimeEnvironmentTable() {
    const BuildSettings build = BuildSettings::compiled();
    // Without a hosted address the callback stays empty, so it is left out later instead of
    // becoming a bare path.
    const QString callback = build.supabaseUrl.isEmpty()
                                 ? QString()
                                 : build.supabaseUrl + QStringLiteral("/auth/v1/callback");
    // The processing key, the hosted backend's public key and the crash-report address are keys
    // (or carry one) and have no build value: they come only from the environment file or the
    // process environment.
    return {
        {QStringLiteral("APP_ENV"), build.appEnv},
        {QStringLiteral("APP_NAME"), build.appName},
        {QStringLiteral("SUPABASE_URL"), build.supabaseUrl},
        {QStringLiteral("SUPABASE_ANON_KEY"), QString()},
        {QStringLiteral("API_BASE_URL"), build.apiBaseUrl},
        {QStringLiteral("QN_API_KEY"), QString()},
        {QStringLiteral("GOOGLE_WEB_CLIENT_ID"), build.googleWebClientId},
        {QStringLiteral("GOOGLE_IOS_CLIENT_ID"), QString()},
        {QStringLiteral("APP_SERVICE_CALLBACK_URL"), callback},
        {QStringLiteral("SENTRY_DSN"), QString()},
        {QStringLiteral("APP_BUNDLE_IDENTIFIER_IOS"), QString()},
        {QStringLiteral("APP_BUNDLE_IDENTIFIER_ANDROID"), QString()},
        {QStringLiteral("APP_BUNDLE_IDENTIFIER_MACOS"), QString()},
        {QStringLiteral("APP_GROUP_ID"), QString()},
    };
}

EnvironmentStore bootstrapExtensionEnvFromDefines(const ProcessEnvironmentLookup& lookup,
                                                  const std::vector<std::pair<QString, QString>>& table) {
    std::vector<EnvironmentStore::Entry> entries;
    for (const auto& [key, buildValue] : table) {
        // An empty lookup function counts as a process environment with nothing set, which leaves
        // only the build values.
        std::optional<QString> fromProcess = lookup ? lookup(key) : std::nullopt;
        // A variable that is set wins even when it is empty. With build value "x" and the variable
        // set to "", the value is "" and the check below drops the key, so an empty variable can
        // remove a build key.
        const QString value = fromProcess ? *fromProcess : buildValue;
        if (!value.isEmpty()) {
            entries.push_back({key, value, fromProcess ? EnvironmentSource::processEnvironment : EnvironmentSource::build});
        }
    }
    if (entries.empty()) {
        throw EnvironmentStateError(
            "The build-time environment is empty: rebuild the library with its environment settings, or ship the "
            "environment file with it");
    }
    return EnvironmentStore::fromEntries(entries);
}

} // namespace qn
