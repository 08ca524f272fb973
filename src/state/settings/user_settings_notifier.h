#pragma once

#include "core/domain/entities/user_settings_entity.h"
#include "core/domain/repositories/stream.h"
#include "state/common/async_value.h"
#include "state/account/auth_state_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;
class PreferencesStore;
class TaskScope;
class UserSettingsRepository;

struct UserSettingsNotifierDeps {
    AuthStateNotifier* authState = nullptr;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<UserSettingsRepository> repository;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<TaskScope> tasks;
};

// The signed-in user's synchronised settings (theme, list view mode, language, default privacy of
// new files and links, processing of private entries, automatic processing and sync, list text
// mode), kept in three places: a local copy in the preferences store that every change is written
// to first (per installation: "themeMode", "viewMode", "app_language", "auto_sync_enabled",
// "auto_process_enabled", "default_files_private", "default_links_private",
// "process_private_enabled", "list_text_mode"; the first three are shared with the preference
// holders), the backend's row that every change of a signed-in user is pushed to, and the backend's
// realtime feed of that row, which brings changes made on other devices. Guests keep the local copy
// only.
//
// While a user's change may not have reached the backend, the change outranks everything the
// backend says: realtime rows are ignored and the next build pushes it instead of fetching. That
// pending change is kept per user, as the settings row itself, under "settings_dirty_" + the user
// id, so it is pushed into that account only, even when another account signs in on this
// installation meanwhile (and overwrites the shared local copy). Only the push started last may
// clear it. Rebuilt at every change of the signed-in user. Kept for the run.
class UserSettingsNotifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool loading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY stateChanged)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY stateChanged)
    Q_PROPERTY(QString language READ language NOTIFY stateChanged)
    Q_PROPERTY(bool autoSyncEnabled READ autoSyncEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool autoProcessEnabled READ autoProcessEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool defaultFilesPrivate READ defaultFilesPrivate NOTIFY stateChanged)
    Q_PROPERTY(bool defaultLinksPrivate READ defaultLinksPrivate NOTIFY stateChanged)
    Q_PROPERTY(bool processPrivateEnabled READ processPrivateEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString listTextMode READ listTextMode NOTIFY stateChanged)

public:
    static constexpr const char* kDirtyKeyPrefix = "settings_dirty_";

    // Throws std::invalid_argument when a collaborator is missing.
    explicit UserSettingsNotifier(UserSettingsNotifierDeps deps, QObject* parent = nullptr);
    ~UserSettingsNotifier() override;

    const AsyncValue<UserSettingsEntity>& state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    bool hasError() const { return m_state.hasError(); }
    QString errorText() const { return m_state.errorText(); }
    // The fields of the current value; the defaults while there is none.
    QString themeMode() const { return current().themeMode; }
    QString viewMode() const { return current().viewMode; }
    QString language() const { return current().language; }
    bool autoSyncEnabled() const { return current().autoSyncEnabled; }
    bool autoProcessEnabled() const { return current().autoProcessEnabled; }
    bool defaultFilesPrivate() const { return current().defaultFilesPrivate; }
    bool defaultLinksPrivate() const { return current().defaultLinksPrivate; }
    bool processPrivateEnabled() const { return current().processPrivateEnabled; }
    QString listTextMode() const { return current().listTextMode; }

    // Each returns once the local copy is written and the new value published (a failure of the
    // preferences store reaches the caller); the push to the backend goes on by itself. Nothing
    // changes autoSyncEnabled: it keeps what the backend or the local copy said.
    QCoro::Task<> updateThemeMode(QString themeMode);
    QCoro::Task<> updateViewMode(QString viewMode);
    // A language code, "zh_HK", or "system".
    QCoro::Task<> updateLanguage(QString language);
    // "translated" is kept; any other text is stored as "original".
    QCoro::Task<> updateListTextMode(QString mode);
    QCoro::Task<> updateDefaultFilesPrivate(bool value);
    QCoro::Task<> updateDefaultLinksPrivate(bool value);
    QCoro::Task<> updateProcessPrivateEnabled(bool value);
    QCoro::Task<> updateAutoProcess(bool value);

    // Whether a new item of the source starts private: the files default (true while no value is
    // built) for files and images, the links default (false while none) for everything else.
    Q_INVOKABLE bool initialIsPrivateFor(const QString& sourceType) const;

    // The local copy as stored, for the user id (defaults for absent or unreadable values).
    static UserSettingsEntity readLocalSettings(const PreferencesStore& store, const QString& userId,
                                                const QDateTime& nowUtc);
    static void writeLocalSettings(PreferencesStore& store, const UserSettingsEntity& settings);

signals:
    void stateChanged();

private:
    UserSettingsEntity current() const { return m_state.valueOr(UserSettingsEntity{}); }
    void rebuild();
    static QCoro::Task<> build(QPointer<UserSettingsNotifier> self, quint64 generation, QString userId,
                               bool authenticated);
    QCoro::Task<> update(std::function<void(UserSettingsEntity&)> change);
    static QCoro::Task<> push(QPointer<UserSettingsNotifier> self, std::shared_ptr<UserSettingsRepository> repository,
                              std::shared_ptr<PreferencesStore> preferences, UserSettingsEntity settings,
                              quint64 generation);
    void onRemoteSettings(const UserSettingsEntity& settings, quint64 generation);
    std::optional<UserSettingsEntity> pendingChangeOf(const QString& userId) const;
    void publish(AsyncValue<UserSettingsEntity> next);

    UserSettingsNotifierDeps m_deps;
    AsyncValue<UserSettingsEntity> m_state;
    std::optional<FollowedUser> m_followed;
    quint64 m_generation = 0;
    quint64 m_pushGeneration = 0;
    StreamSubscription m_realtime;
};

} // namespace qn
