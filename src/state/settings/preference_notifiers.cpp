/*
 * Holds the device's theme, view mode, language, text scale, share behaviour and AI consent. Each
 * notifier reads its key in the constructor, falling back to a default when nothing is stored. A
 * setter publishes the value, signals if it changed, and then writes it. Theme, view mode and
 * language write quietly, while the other three return a task that carries a failed write to the
 * caller.
 */
#include "state/settings/preference_notifiers.h"

#include <algorithm>
#include <cmath>

namespace qn {

namespace {

// The constructor of AiConsentNotifier reads back only "granted" and "denied"; "not_asked" needs
// no branch there because it is the starting status.
QString consentText(AiConsentStatus status) {
    switch (status) {
    case AiConsentStatus::granted: return QStringLiteral("granted");
    case AiConsentStatus::denied: return QStringLiteral("denied");
    case AiConsentStatus::notAsked: break;
    }
    return QStringLiteral("not_asked");
}

} // namespace

// ---- theme -------------------------------------------------------------------------------------

ThemeModeNotifier::ThemeModeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent), m_mode(storedPosition(ThemeMode::system, ThemeMode::dark)) {}

// The write also happens when the mode is unchanged, so choosing the same mode again retries a
// write that failed earlier.
void ThemeModeNotifier::setThemeMode(ThemeMode mode) {
    if (publish(m_mode, mode)) {
        emit themeModeChanged();
    }
    storeQuietly(QString::number(static_cast<int>(mode)));
}

// ---- view mode ---------------------------------------------------------------------------------

ViewModeNotifier::ViewModeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent), m_mode(storedPosition(ViewMode::normal, ViewMode::detailed)) {}

// The number stored is the enumerator's position, so reordering ViewMode would change the meaning
// of values already on devices.
void ViewModeNotifier::setMode(ViewMode mode) {
    if (publish(m_mode, mode)) {
        emit modeChanged();
    }
    storeQuietly(QString::number(static_cast<int>(mode)));
}

// ---- language ----------------------------------------------------------------------------------

AppLanguageNotifier::AppLanguageNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent) {
    // An absent key means the system language; any stored text is left to appLanguageFromCode() to
    // interpret.
    const std::optional<QString> code = storedText();
    m_language = code ? appLanguageFromCode(*code) : AppLanguage::system;
}

void AppLanguageNotifier::setLanguage(AppLanguage language) {
    if (publish(m_language, language)) {
        emit languageChanged();
    }
    storeQuietly(appLanguageCode(language).value_or(QStringLiteral("system")));
}

// An empty string stands for no locale of its own.
QString AppLanguageNotifier::localeName() const {
    const std::optional<AppLocale> current = locale();
    return current ? current->toString() : QString();
}

// ---- text scale --------------------------------------------------------------------------------

double FontSizeNotifier::sanitizeFontSizeScale(std::optional<double> scale) {
    // Tested before the clamp because NaN compares false with both bounds and would pass through
    // std::clamp. Infinity also becomes the default here rather than the maximum.
    if (!scale || !std::isfinite(*scale)) {
        return kDefaultScale;
    }
    return std::clamp(*scale, kMinScale, kMaxScale);
}

FontSizeNotifier::FontSizeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent) {
    // Stays empty for missing or unreadable text, so "abc" ends as the default scale, while a
    // number outside the range is clamped.
    std::optional<double> stored;
    if (const std::optional<QString> text = storedText()) {
        bool ok = false;
        const double value = text->trimmed().toDouble(&ok);
        if (ok) {
            stored = value;
        }
    }
    m_scale = sanitizeFontSizeScale(stored);
}

QCoro::Task<> FontSizeNotifier::setFontSizeScale(double scale) {
    // The sanitised value is what gets compared, published and stored, so asking twice for a scale
    // above the maximum signals at most once.
    const double sanitized = sanitizeFontSizeScale(scale);
    if (publish(m_scale, sanitized)) {
        emit fontSizeScaleChanged();
    }
    // By now the new scale is in memory and announced. If the write throws, the coroutine keeps
    // the exception in its task, and the caller meets it on awaiting.
    store(QString::number(sanitized));
    co_return;
}

// ---- share behaviour ---------------------------------------------------------------------------

ShareBehaviourNotifier::ShareBehaviourNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent),
      m_behaviour(storedPosition(ShareBehaviour::showDialog, ShareBehaviour::showDialog)) {}

// As a coroutine it reports a failed write through the task, not out of the call; the published
// behaviour is not rolled back.
QCoro::Task<> ShareBehaviourNotifier::setBehaviour(ShareBehaviour behaviour) {
    if (publish(m_behaviour, behaviour)) {
        emit behaviourChanged();
    }
    store(QString::number(static_cast<int>(behaviour)));
    co_return;
}

// ---- AI consent --------------------------------------------------------------------------------

AiConsentNotifier::AiConsentNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : PreferenceHolder(std::move(store), kKey, parent), m_status(AiConsentStatus::notAsked) {
    // The comparison is exact, so absent, misspelt or differently cased text such as "Granted"
    // leaves the status at not asked and does not count as consent.
    const std::optional<QString> text = storedText();
    if (text == QLatin1String("granted")) {
        m_status = AiConsentStatus::granted;
    } else if (text == QLatin1String("denied")) {
        m_status = AiConsentStatus::denied;
    }
}

QString AiConsentNotifier::statusName() const { return consentText(m_status); }

QCoro::Task<> AiConsentNotifier::grant() { return set(AiConsentStatus::granted); }

QCoro::Task<> AiConsentNotifier::deny() { return set(AiConsentStatus::denied); }

// Shared by grant() and deny(). After a failed write the new status holds in memory only, and the
// next start reads whatever the store still has.
QCoro::Task<> AiConsentNotifier::set(AiConsentStatus status) {
    if (publish(m_status, status)) {
        emit statusChanged();
    }
    store(consentText(status));
    co_return;
}

} // namespace qn
