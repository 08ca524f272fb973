#pragma once

#include "services/share_intake/share_processing_result.h"
#include "state/pending_add_link_prefill.h"
#include "state/preference_types.h"
#include "core/domain/entities/user_settings_entity.h"
#include "core/domain/repositories/stream.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

template <typename T>
class QPromise;

namespace qn {

class AddLinkSessionNotifier;
class AppLocalizations;
class AppRouter;
class AppServices;
class Clock;
struct AddLinkSessionState;

// The one snack-bar host of the window: one bar at a time, the others wait in order. A bar
// without an action goes by itself after its duration; one with an action stays until its action
// is pressed or it is dismissed.
class SnackBarMessenger : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY currentChanged)
    Q_PROPERTY(QString text READ text NOTIFY currentChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY currentChanged)
    // The bar tells of a failure: it shows on the error colour.
    Q_PROPERTY(bool error READ error NOTIFY currentChanged)

public:
    static constexpr std::chrono::milliseconds kDefaultDuration{4000};
    // A passing confirmation (an address copied instead of opened).
    static constexpr std::chrono::milliseconds kShortDuration{2000};

    struct SnackBar {
        QString text;
        QString actionLabel;
        std::function<void()> action;
        std::chrono::milliseconds duration = kDefaultDuration;
        bool error = false;
    };

    explicit SnackBarMessenger(std::shared_ptr<Clock> clock, QObject* parent = nullptr);
    ~SnackBarMessenger() override;

    void show(SnackBar bar);
    bool visible() const { return m_current.has_value(); }
    QString text() const { return m_current ? m_current->text : QString(); }
    QString actionLabel() const { return m_current ? m_current->actionLabel : QString(); }
    bool error() const { return m_current && m_current->error; }
    int waiting() const { return static_cast<int>(m_waiting.size()); }

    // A bar with the text alone, for the default duration.
    Q_INVOKABLE void showText(const QString& text) { show(SnackBar{text, {}, {}, kDefaultDuration}); }
    // A bar with the text alone, for the short duration.
    Q_INVOKABLE void showShortText(const QString& text) { show(SnackBar{text, {}, {}, kShortDuration}); }
    // The same, on the error colour: a failure the user should notice.
    Q_INVOKABLE void showError(const QString& text) { show(SnackBar{text, {}, {}, kDefaultDuration, true}); }
    // A bar whose action opens a page (pushed on top of the current one). It stays until the
    // action is used or the bar is dismissed, also after the screen that showed it has gone.
    Q_INVOKABLE void showOpening(const QString& text, const QString& actionLabel, const QString& location);
    // The bar's action, then the bar goes.
    Q_INVOKABLE void triggerAction();
    Q_INVOKABLE void dismiss();

signals:
    void currentChanged();
    // The action of a bar from showOpening was used: the window opens the location.
    void openRequested(const QString& location);

private:
    void showNext();

    std::shared_ptr<Clock> m_clock;
    std::optional<SnackBar> m_current;
    std::deque<SnackBar> m_waiting;
    quint64 m_timer = 0;
    bool m_timerArmed = false;
};

// The coordinator of the root view: it shows nothing itself, and keeps what frames the router's
// pages in step with the run. It keeps the theme mode and the language applied, holds the window's
// one snack-bar host, says whether the start-up splash shows (once per process), mirrors the
// synchronised user settings into the local preferences, brings the background services up after
// the first frame, and turns every result of share intake into a snack bar or into the opening of
// the add-link editor through the add-link session.
//
// Frames: the window tells it when a frame has been drawn (frameSwapped); its navigation waits
// for the end of a frame and gives up when the coordinator goes.
class AppCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool splashVisible READ splashVisible NOTIFY splashVisibleChanged)
    Q_PROPERTY(qn::SnackBarMessenger* messenger READ messenger CONSTANT)

public:
    static constexpr int kReplaceFrameLimit = 20;

    struct Options {
        // Put the theme mode and the interface locale (none: follow the device) into effect.
        std::function<void(ThemeMode)> applyThemeMode;
        std::function<void(std::optional<AppLocale>)> applyLocale;
        // The catalogue of the current locale; none while it is not available.
        std::function<AppLocalizations*()> localizations;
        // Asks for a frame to be drawn (the window's update); frames come by themselves without it.
        std::function<void()> requestFrame;
        // Asks the user whether AI processing may run (the run's consent question, which stores
        // the answer); true for yes. Without it a question never answered counts as no.
        std::function<QCoro::Task<bool>()> askAiConsent;
        // Whether the first frame brings the background services up (link health, the sync
        // engine, the sign-in observer).
        bool startBackgroundServices = true;
    };

    // The services and the router must outlive the coordinator.
    AppCoordinator(AppServices& services, AppRouter* router, Options options, QObject* parent = nullptr);
    ~AppCoordinator() override;

    SnackBarMessenger* messenger() const { return m_messenger.get(); }
    bool splashVisible() const { return m_splash; }
    bool postFrame() const { return m_postFrame; }
    // The splash overlay ran to its end: it never shows again in this process.
    Q_INVOKABLE void splashCompleted();
    // Whether the splash has run in this process.
    static bool splashShown();

    // The window drew a frame. The first one brings the background services up.
    void frameSwapped();

    void onShareResult(const ShareProcessingResult& result);

    // The editor's prefill of a share: source type "share_intent" when the share has none; the
    // editor owns the file exactly when one is given.
    static PendingAddLinkPrefill prefillFromShare(const ShareOpenPrefillDialog& share);
    // The English text of a result while the catalogue is not available; none for the others.
    static std::optional<QString> fallbackSnackText(const ShareProcessingResult& result);
    // The location is the add-link editor's ("/link/new", "/link/new?…", "/link/new/…").
    static bool isOnLinkAdd(const QString& location);
    // The add-link editor or an existing link's editor.
    static bool isOnLinkEditor(const QString& location);

signals:
    void splashVisibleChanged();

private:
    void applySettings();
    void onSessionChanged(const AddLinkSessionState& previous, const AddLinkSessionState& current);
    void showSnack(const QString& text);
    void showDuplicateSnackbar(AppLocalizations* messages, const QString& linkId, const QString& title);
    static QCoro::Task<> openAddLinkOnce(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill);
    static QCoro::Task<> replaceUnchangedEditor(QPointer<AppCoordinator> self, PendingAddLinkPrefill prefill);
    static QCoro::Task<> reprocessFromShare(QPointer<AppCoordinator> self, QString linkId);
    static QCoro::Task<> offerAiConsentAfterShare(QPointer<AppCoordinator> self);
    static QCoro::Task<bool> ensureAiConsent(QPointer<AppCoordinator> self);
    // Completes after the next frame: true, or false when the coordinator went meanwhile.
    static QCoro::Task<bool> nextFrame(QPointer<AppCoordinator> self);
    AppLocalizations* localizations() const;
    void spawn(QCoro::Task<> task, const QString& what);

    AppServices& m_services;
    QPointer<AppRouter> m_router;
    Options m_options;
    std::unique_ptr<SnackBarMessenger> m_messenger;
    AddLinkSessionNotifier* m_session;
    bool m_postFrame = false;
    bool m_splash = false;
    std::optional<UserSettingsEntity> m_lastSettings;
    StreamSubscription m_shareResults;
    std::vector<std::shared_ptr<QPromise<bool>>> m_frameWaiters;
};

} // namespace qn
