/*
 * Loads, changes and synchronises one user's settings, using two counters to tell current work
 * from outdated work. Each followed change of user goes through rebuild, which raises
 * m_generation, replaces the realtime subscription and spawns build; build settles on a value and
 * publishes it. The setters all funnel into update, which waits for a value, writes the
 * preferences store, publishes, and leaves the backend to a spawned push. Coroutines that outlive
 * a suspension hold a QPointer and compare their generation before touching the notifier again.
 * m_pushGeneration decides which push may remove the pending row.
 */
#include "state/settings/user_settings_notifier.h"

#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"
#include "core/utils/clock.h"
#include "core/utils/json.h"
#include "core/utils/task_scope.h"
#include "core/domain/repositories/user_settings_repository.h"
#include "core/domain/usecases/capture_privacy.h"
#include "state/account/auth_state_notifier.h"
#include "state/settings/display_preference_choice.h"
#include "state/settings/preference_notifiers.h"
#include "state/common/state_errors.h"

#include <qcoro/qcorosignal.h>

#include <stdexcept>

namespace qn {

namespace {

const QString kUserSettingsNotifierTag = QStringLiteral("UserSettings");
// The device-local holders' own keys, written with the holders' encodings.
const QString kThemeKey = QString::fromLatin1(ThemeModeNotifier::kKey);
const QString kViewKey = QString::fromLatin1(ViewModeNotifier::kKey);
const QString kLanguageKey = QString::fromLatin1(AppLanguageNotifier::kKey);
// These names are the storage format: renaming one makes the value already saved under the old
// name unreachable, and readLocalSettings then falls back to its default.
const QString kAutoSyncKey = QStringLiteral("auto_sync_enabled");
const QString kAutoProcessKey = QStringLiteral("auto_process_enabled");
const QString kFilesPrivateKey = QStringLiteral("default_files_private");
const QString kLinksPrivateKey = QStringLiteral("default_links_private");
const QString kProcessPrivateKey = QStringLiteral("process_private_enabled");
const QString kListTextModeKey = QStringLiteral("list_text_mode");

// Gives each user a separate pending slot: for the id "u1" the key is "settings_dirty_u1". The
// key's presence alone marks a pending change, so it must be removed, not blanked, once the change
// is pushed.
QString dirtyKey(const QString& userId) {
    return QString::fromLatin1(UserSettingsNotifier::kDirtyKeyPrefix) + userId;
}

// Ignores case and surrounding spaces, so " TRUE " and "1" both read as true. Absent text and any
// other word, such as "yes", give the fallback, not false.
bool readBool(const PreferencesStore& store, const QString& key, bool fallback) {
    const std::optional<QString> text = store.getString(key);
    if (!text) {
        return fallback;
    }
    const QString value = text->trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1")) {
        return true;
    }
    if (value == QLatin1String("false") || value == QLatin1String("0")) {
        return false;
    }
    return fallback;
}

// Absent text never reaches toInt, so ok stays false and the fallback wins over the placeholder 0.
// Text that is no number or overflows int also clears ok: "2" gives 2, "abc" gives the fallback.
int readInt(const PreferencesStore& store, const QString& key, int fallback) {
    const std::optional<QString> text = store.getString(key);
    bool ok = false;
    const int value = text ? text->trimmed().toInt(&ok) : 0;
    return ok ? value : fallback;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

// The store keeps neither an owner nor a time for the local copy, so both are stamped from the
// arguments. The copy is shared by all accounts on the installation; the caller decides whose
// settings it stands for.
UserSettingsEntity UserSettingsNotifier::readLocalSettings(const PreferencesStore& store, const QString& userId,
                                                           const QDateTime& nowUtc) {
    UserSettingsEntity settings;
    settings.userId = userId;
    // Theme and view are stored as enum positions but carried in the entity as setting codes,
    // hence the two conversions. With nothing stored, the theme starts from position 0 and the
    // view from position 1.
    settings.themeMode = themeModeSettingCode(themeModeAt(readInt(store, kThemeKey, 0)));
    settings.viewMode = viewModeSettingCode(viewModeAt(readInt(store, kViewKey, 1)));
    settings.language = store.getString(kLanguageKey).value_or(QStringLiteral("system"));
    settings.autoSyncEnabled = readBool(store, kAutoSyncKey, true);
    settings.autoProcessEnabled = readBool(store, kAutoProcessKey, true);
    settings.defaultFilesPrivate = readBool(store, kFilesPrivateKey, true);
    settings.defaultLinksPrivate = readBool(store, kLinksPrivateKey, false);
    settings.processPrivateEnabled = readBool(store, kProcessPrivateKey, false);
    settings.listTextMode = store.getString(kListTextModeKey).value_or(QStringLiteral("original"));
    settings.updatedAt = nowUtc;
    return settings;
}

// The inverse of readLocalSettings: each key and encoding must match on both sides. The values are
// written one by one, so a store failure midway leaves the earlier ones changed.
void UserSettingsNotifier::writeLocalSettings(PreferencesStore& store, const UserSettingsEntity& settings) {
    const int theme = static_cast<int>(themeModeOfSettingCode(settings.themeMode));
    const int view = static_cast<int>(viewModeOfSettingCode(settings.viewMode));
    store.setString(kThemeKey, QString::number(theme));
    store.setString(kViewKey, QString::number(view));
    store.setString(kLanguageKey, settings.language);
    store.setString(kAutoSyncKey, boolText(settings.autoSyncEnabled));
    store.setString(kAutoProcessKey, boolText(settings.autoProcessEnabled));
    store.setString(kFilesPrivateKey, boolText(settings.defaultFilesPrivate));
    store.setString(kLinksPrivateKey, boolText(settings.defaultLinksPrivate));
    store.setString(kProcessPrivateKey, boolText(settings.processPrivateEnabled));
    store.setString(kListTextModeKey, settings.listTextMode);
}

UserSettingsNotifier::UserSettingsNotifier(UserSettingsNotifierDeps deps, QObject* parent)
    : QObject(parent), m_deps(std::move(deps)) {
    // The checks read m_deps because deps has already been moved from. They come before the
    // connection and the first rebuild, which use these members without testing them.
    if (!m_deps.authState || !m_deps.preferences || !m_deps.repository || !m_deps.clock || !m_deps.tasks) {
        throw std::invalid_argument("UserSettingsNotifier: a collaborator is missing");
    }
    connect(m_deps.authState, &AuthStateNotifier::currentUserChanged, this, &UserSettingsNotifier::rebuild);
    // The connection reports later changes only, so the user present at construction needs this
    // direct call.
    rebuild();
}

UserSettingsNotifier::~UserSettingsNotifier() = default;

// Returns nothing when no change waits for this user. Otherwise it returns the saved row, with the
// owner forced to the id whose key was read, whatever the row itself says. Build, the realtime
// handler and the check after a fetch all rely on it to let a pending change win.
std::optional<UserSettingsEntity> UserSettingsNotifier::pendingChangeOf(const QString& userId) const {
    const std::optional<QString> stored = m_deps.preferences->getString(dirtyKey(userId));
    if (!stored) {
        return std::nullopt;
    }
    const std::optional<Json> row = parseJson(stored->toUtf8());
    if (!row || !row->is_object()) {
        // Unreadable: the local copy stands for the change, as it did before it was kept per user.
        return readLocalSettings(*m_deps.preferences, userId, m_deps.clock->now().toUTC());
    }
    UserSettingsEntity settings = UserSettingsEntity::fromRow(*row, m_deps.clock->now().toUTC());
    settings.userId = userId;
    return settings;
}

void UserSettingsNotifier::publish(AsyncValue<UserSettingsEntity> next) {
    // The state is replaced before the signal, so slots that read the properties already see the
    // new value.
    m_state = std::move(next);
    emit stateChanged();
}

void UserSettingsNotifier::rebuild() {
    // When followCurrentUser returns false, the running build, the feed and the state are all left
    // as they are.
    if (!followCurrentUser(m_followed, *m_deps.authState)) {
        return;
    }
    const QString userId = m_followed->id;
    const bool authenticated = m_followed->authenticated;
    // Outdates every earlier build and feed callback at once, since each compares the number it
    // was given with m_generation. If user A's build holds 1 and user B signs in, the counter
    // becomes 2 and A's late result is dropped.
    const quint64 generation = ++m_generation;
    m_realtime.cancel();
    publish(m_state.reloading());
    if (authenticated) {
        // Changes made on other devices, the current row first.
        QPointer<UserSettingsNotifier> self(this);
        m_realtime = m_deps.repository->watchSettings().listen(
            [self, generation](const UserSettingsEntity& settings) {
                if (self) {
                    self->onRemoteSettings(settings, generation);
                }
            },
            [](std::exception_ptr error) {
                AppLogger::log(QStringLiteral("Settings realtime feed failed: ") + describeError(error), kUserSettingsNotifierTag);
            });
    }
    m_deps.tasks->spawn(build(this, generation, userId, authenticated), kUserSettingsNotifierTag, QStringLiteral("Loading user settings"));
}

// The generation test must come first: it ties the row to the user now in m_followed, whose
// pending change is looked up next. The local copy is written before publishing, so a store
// failure is logged and leaves the published value unchanged.
void UserSettingsNotifier::onRemoteSettings(const UserSettingsEntity& settings, quint64 generation) {
    if (generation != m_generation) {
        return;
    }
    try {
        if (pendingChangeOf(m_followed->id)) {
            return;
        }
        writeLocalSettings(*m_deps.preferences, settings);
        publish(m_state.withValue(settings));
    } catch (...) {
        AppLogger::error(QStringLiteral("Applying remote settings failed: ") + describeError(std::current_exception()),
                         kUserSettingsNotifierTag);
    }
}

// Static, with its arguments taken by value, because it may resume after the notifier is gone. It
// expects a live notifier at the start; the shared pointers copied here stay usable after any
// co_await.
QCoro::Task<> UserSettingsNotifier::build(QPointer<UserSettingsNotifier> self, quint64 generation, QString userId,
                                          bool authenticated) {
    const auto stale = [&self, generation]() { return !self || self->m_generation != generation; };
    const std::shared_ptr<PreferencesStore> preferences = self->m_deps.preferences;
    const std::shared_ptr<UserSettingsRepository> repository = self->m_deps.repository;
    const std::shared_ptr<Clock> clock = self->m_deps.clock;
    std::exception_ptr failure;
    std::optional<UserSettingsEntity> value;
    try {
        const std::optional<UserSettingsEntity> pending =
            authenticated ? self->pendingChangeOf(userId) : std::nullopt;
        if (pending) {
            // The shared copy holds this user's change again, whoever wrote it meanwhile.
            writeLocalSettings(*preferences, *pending);
            // Takes a number from the counter that update also uses. If this push is number 1 and
            // the user changes a setting meanwhile, update makes it 2; finishing number 1 then
            // leaves the key, which now holds the newer change.
            const quint64 pushGeneration = ++self->m_pushGeneration;
            try {
                co_await repository->pushSettings(*pending);
                // If the user has changed meanwhile, the row stays even though the push succeeded,
                // and that user's next build pushes it again.
                if (!stale() && self->m_pushGeneration == pushGeneration) {
                    preferences->remove(dirtyKey(userId));
                }
            } catch (...) {
                AppLogger::log(QStringLiteral("Pushing pending settings failed; they stay pending: ") +
                                   describeError(std::current_exception()),
                               kUserSettingsNotifierTag);
            }
        } else if (authenticated) {
            try {
                const std::optional<UserSettingsEntity> remote = co_await repository->getRemoteSettings();
                // Everything is tested again after the wait: the user may have changed or may have
                // edited a setting during the fetch, and the fetched row must not overwrite
                // either. A missing row or a failed test leaves value empty, which leads to the
                // local copy below.
                if (remote && !stale() && !self->pendingChangeOf(userId)) {
                    writeLocalSettings(*preferences, *remote);
                    value = remote;
                }
            } catch (...) {
                AppLogger::log(QStringLiteral("Fetching remote settings failed; using the local copy: ") +
                                   describeError(std::current_exception()),
                               kUserSettingsNotifierTag);
            }
        }
        if (stale()) {
            co_return;
        }
        // Reached by guests, after a pending push whether or not it succeeded, and when no remote
        // row was taken. Reading the store here, after the waits, picks up changes written during
        // them.
        if (!value) {
            value = readLocalSettings(*preferences, userId, clock->now().toUTC());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The outer catch bypasses the check inside the try block, so it is repeated before self is
    // dereferenced.
    if (stale()) {
        co_return;
    }
    // Without a failure, value is always set, because the local copy fills any gap.
    self->publish(failure ? self->m_state.withError(failure, stateErrorMessage(failure))
                          : self->m_state.withValue(*value));
}

QCoro::Task<> UserSettingsNotifier::update(std::function<void(UserSettingsEntity&)> change) {
    QPointer<UserSettingsNotifier> self(this);
    // Changes are applied to a complete value, so a call made during the first load waits for it.
    // The loop tests again after each signal because stateChanged also announces states without a
    // value; a load that ended in an error is rethrown to the caller.
    while (!self->m_state.hasValue()) {
        if (!self->m_state.isLoading()) {
            std::rethrow_exception(self->m_state.error());
        }
        co_await qCoro(self.data(), &UserSettingsNotifier::stateChanged);
        // The notifier can be destroyed during the wait. From the loop's end on, the coroutine
        // does not suspend again, so members are used directly.
        if (!self) {
            throw OperationCancelled("The settings went away");
        }
    }
    const std::shared_ptr<PreferencesStore> preferences = m_deps.preferences;
    // Read after the wait, so the change belongs to whoever is signed in now, not when the setter
    // was called.
    const std::optional<UserEntity> user = m_deps.authState->currentUser();
    const bool signedIn = isAuthenticatedUser(user);

    UserSettingsEntity next = *m_state.value();
    next.updatedAt = m_deps.clock->now().toUTC();
    change(next);
    // Set after change has run, so a change cannot assign the settings to another owner.
    next.userId = userIdOrGuest(user);

    if (signedIn) {
        // Written before the local copy: if the run ends between the two writes, the next build
        // finds the pending row and restores the local copy from it.
        preferences->setString(dirtyKey(next.userId), QString::fromUtf8(dumpJson(next.toRow())));
    }
    writeLocalSettings(*preferences, next);
    publish(m_state.withValue(next));
    if (signedIn) {
        // Each change sends the whole settings row and outdates the pushes before it. With two
        // quick changes numbered 1 and 2, only number 2 may clear the key, in whichever order they
        // finish.
        const quint64 pushGeneration = ++m_pushGeneration;
        m_deps.tasks->spawn(push(self, m_deps.repository, preferences, next, pushGeneration), kUserSettingsNotifierTag,
                            QStringLiteral("Pushing settings"));
    }
}

QCoro::Task<> UserSettingsNotifier::push(QPointer<UserSettingsNotifier> self,
                                         std::shared_ptr<UserSettingsRepository> repository,
                                         std::shared_ptr<PreferencesStore> preferences, UserSettingsEntity settings,
                                         quint64 generation) {
    try {
        co_await repository->pushSettings(settings);
    } catch (...) {
        // The change stays pending; the next build pushes it.
        AppLogger::log(QStringLiteral("Settings push failed; the change stays pending: ") +
                           describeError(std::current_exception()),
                       kUserSettingsNotifierTag);
        co_return;
    }
    // Only the push started last may say the backend holds the latest change.
    if (self && self->m_pushGeneration == generation) {
        preferences->remove(dirtyKey(settings.userId));
    }
}

// Like the other setters, captures its argument by value, because update may run the lambda only
// after waiting for the first load.
QCoro::Task<> UserSettingsNotifier::updateThemeMode(QString themeMode) {
    return update([themeMode](UserSettingsEntity& s) { s.themeMode = themeMode; });
}

QCoro::Task<> UserSettingsNotifier::updateViewMode(QString viewMode) {
    return update([viewMode](UserSettingsEntity& s) { s.viewMode = viewMode; });
}

QCoro::Task<> UserSettingsNotifier::updateLanguage(QString language) {
    return update([language](UserSettingsEntity& s) { s.language = language; });
}

QCoro::Task<> UserSettingsNotifier::updateListTextMode(QString mode) {
    // The comparison is exact, so "Translated" is stored as "original" too.
    const QString stored = mode == QLatin1String("translated") ? mode : QStringLiteral("original");
    return update([stored](UserSettingsEntity& s) { s.listTextMode = stored; });
}

QCoro::Task<> UserSettingsNotifier::updateDefaultFilesPrivate(bool value) {
    return update([value](UserSettingsEntity& s) { s.defaultFilesPrivate = value; });
}

QCoro::Task<> UserSettingsNotifier::updateDefaultLinksPrivate(bool value) {
    return update([value](UserSettingsEntity& s) { s.defaultLinksPrivate = value; });
}

QCoro::Task<> UserSettingsNotifier::updateProcessPrivateEnabled(bool value) {
    return update([value](UserSettingsEntity& s) { s.processPrivateEnabled = value; });
}

QCoro::Task<> UserSettingsNotifier::updateAutoProcess(bool value) {
    return update([value](UserSettingsEntity& s) { s.autoProcessEnabled = value; });
}

bool UserSettingsNotifier::initialIsPrivateFor(const QString& sourceType) const {
    const std::optional<UserSettingsEntity>& value = m_state.value();
    // The fallbacks equal those of readLocalSettings, so an item created before the first load is
    // treated as on an installation with nothing stored.
    return CapturePrivacy::initialIsPrivateFor(sourceType, value ? value->defaultFilesPrivate : true,
                                               value ? value->defaultLinksPrivate : false);
}

} // namespace qn
