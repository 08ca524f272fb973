/*
 * Keeps user preferences in memory, each in a notifier that reads its stored text once at
 * construction and takes a default when nothing is stored. A setter assigns the value, signals if
 * it changed, and then writes it to the shared store, so listeners hear of the new value before it
 * is saved. The theme, view mode and language setters log a failed write and carry on. The text
 * scale, sharing and consent setters return tasks, through which a failed write reaches whoever
 * awaits them.
 */
#include "state/preference_notifiers.h"

#include "core/errors/app_exception.h"
#include "backend/network/preferences_store.h"
#include "core/utils/app_logger.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qn {

namespace {

const QString kPreferenceNotifiersTag = QStringLiteral("Preferences");

// Called from the constructors' initialiser lists, so a missing store throws before anything is
// read through the pointer.
const std::shared_ptr<PreferencesStore>& requireStore(const std::shared_ptr<PreferencesStore>& store) {
    if (!store) {
        throw std::logic_error(
            "The preferences store has not been supplied: the start-up must hand in the store it loaded");
    }
    return store;
}

// An enumeration stored by its position: absent, unreadable or out of range gives the default.
template <typename Enum>
Enum readPosition(const PreferencesStore& store, const char* key, Enum fallback, Enum last) {
    const std::optional<QString> text = store.getString(QString::fromLatin1(key));
    if (!text) {
        return fallback;
    }
    bool ok = false;
    const qlonglong position = text->trimmed().toLongLong(&ok);
    // The highest accepted position is last itself: with last at position 2, the text " 2 " is
    // accepted, while "3", "-1" and "abc" give the fallback. Checking before the cast keeps
    // outside positions out of the enumeration.
    if (!ok || position < 0 || position > static_cast<qlonglong>(last)) {
        return fallback;
    }
    return static_cast<Enum>(position);
}

// Publishing assigns first; listeners hear of a change only.
template <typename T>
bool assignChanged(T& field, T value) {
    if (field == value) {
        return false;
    }
    // Callers emit only after this returns true, so a slot that reads the field already finds the
    // new value.
    field = value;
    return true;
}

// A write the setter does not wait for: its failure is logged, the value stays in memory.
void writeQuietly(PreferencesStore& store, const char* key, const QString& value) {
    // Only std::exception is caught; anything else thrown still reaches the setter's caller.
    try {
        store.setString(QString::fromLatin1(key), value);
    } catch (const std::exception& error) {
        AppLogger::error(QStringLiteral("Failed to save preference ") + QString::fromLatin1(key), kPreferenceNotifiersTag, error);
    }
}

// The AiConsentNotifier constructor compares stored text with these spellings, so both places must
// change together.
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
    : QObject(parent),
      m_store(requireStore(store)),
      m_mode(readPosition(*m_store, kKey, ThemeMode::system, ThemeMode::dark)) {}

void ThemeModeNotifier::setThemeMode(ThemeMode mode) {
    if (assignChanged(m_mode, mode)) {
        emit themeModeChanged();
    }
    // Written even when the mode did not change, so choosing it again retries a save that failed.
    // The number is the enumerator's value, so reordering ThemeMode would change what stored
    // preferences mean.
    writeQuietly(*m_store, kKey, QString::number(static_cast<int>(mode)));
}

// ---- view mode ---------------------------------------------------------------------------------

ViewModeNotifier::ViewModeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent),
      m_store(requireStore(store)),
      m_mode(readPosition(*m_store, kKey, ViewMode::normal, ViewMode::detailed)) {}

void ViewModeNotifier::setMode(ViewMode mode) {
    if (assignChanged(m_mode, mode)) {
        emit modeChanged();
    }
    writeQuietly(*m_store, kKey, QString::number(static_cast<int>(mode)));
}

// ---- language ----------------------------------------------------------------------------------

AppLanguageNotifier::AppLanguageNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent), m_store(requireStore(store)) {
    const std::optional<QString> code = m_store->getString(QString::fromLatin1(kKey));
    m_language = code ? appLanguageFromCode(*code) : AppLanguage::system;
}

void AppLanguageNotifier::setLanguage(AppLanguage language) {
    if (assignChanged(m_language, language)) {
        emit languageChanged();
    }
    // A language without a code is stored as "system".
    writeQuietly(*m_store, kKey, appLanguageCode(language).value_or(QStringLiteral("system")));
}

QString AppLanguageNotifier::localeName() const {
    const std::optional<AppLocale> current = locale();
    return current ? current->toString() : QString();
}

// ---- text scale --------------------------------------------------------------------------------

double FontSizeNotifier::sanitizeFontSizeScale(std::optional<double> scale) {
    // The finite check has to come before the clamp: NaN compares false with both limits, so
    // std::clamp would not replace it. An infinite scale also gives the default, not the nearest
    // limit.
    if (!scale || !std::isfinite(*scale)) {
        return kDefaultScale;
    }
    return std::clamp(*scale, kMinScale, kMaxScale);
}

FontSizeNotifier::FontSizeNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent), m_store(requireStore(store)) {
    std::optional<double> stored;
    if (const std::optional<QString> text = m_store->getString(QString::fromLatin1(kKey))) {
        bool ok = false;
        const double value = text->trimmed().toDouble(&ok);
        // Text that is not a number leaves stored empty and ends as the default; a number out of
        // range is clamped instead.
        if (ok) {
            stored = value;
        }
    }
    m_scale = sanitizeFontSizeScale(stored);
}

QCoro::Task<> FontSizeNotifier::setFontSizeScale(double scale) {
    // Sanitized before comparing, so a second request above kMaxScale equals the first one's
    // result and is not announced.
    const double sanitized = sanitizeFontSizeScale(scale);
    if (assignChanged(m_scale, sanitized)) {
        emit fontSizeScaleChanged();
    }
    // A throw here ends up in the returned task. By then the new scale is in memory and announced,
    // and a failed save does not take it back.
    m_store->setString(QString::fromLatin1(kKey), QString::number(sanitized));
    co_return;
}

// ---- share behaviour ---------------------------------------------------------------------------

ShareBehaviourNotifier::ShareBehaviourNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent),
      m_store(requireStore(store)),
      m_behaviour(readPosition(*m_store, kKey, ShareBehaviour::showDialog, ShareBehaviour::showDialog)) {}

QCoro::Task<> ShareBehaviourNotifier::setBehaviour(ShareBehaviour behaviour) {
    if (assignChanged(m_behaviour, behaviour)) {
        emit behaviourChanged();
    }
    m_store->setString(QString::fromLatin1(kKey), QString::number(static_cast<int>(behaviour)));
    co_return;
}

// ---- AI consent --------------------------------------------------------------------------------

AiConsentNotifier::AiConsentNotifier(std::shared_ptr<PreferencesStore> store, QObject* parent)
    : QObject(parent), m_store(requireStore(store)), m_status(AiConsentStatus::notAsked) {
    const std::optional<QString> text = m_store->getString(QString::fromLatin1(kKey));
    // The match is exact, with no trimming or case folding. Absent or unknown text keeps notAsked,
    // so consent is not inferred from a damaged value.
    if (text == QLatin1String("granted")) {
        m_status = AiConsentStatus::granted;
    } else if (text == QLatin1String("denied")) {
        m_status = AiConsentStatus::denied;
    }
}

QString AiConsentNotifier::statusName() const { return consentText(m_status); }

QCoro::Task<> AiConsentNotifier::grant() { return set(AiConsentStatus::granted); }

QCoro::Task<> AiConsentNotifier::deny() { return set(AiConsentStatus::denied); }

QCoro::Task<> AiConsentNotifier::set(AiConsentStatus status) {
    if (assignChanged(m_status, status)) {
        emit statusChanged();
    }
    m_store->setString(QString::fromLatin1(kKey), consentText(status));
    co_return;
}

} // namespace qn
