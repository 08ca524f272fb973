#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace qn {

class Clock;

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

} // namespace qn
