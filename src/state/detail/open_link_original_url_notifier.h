#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace qn {

// The web address of the link page that is open (the detail or the editor), so that clipboard
// detection does not offer to save it again. Each address binding claims a number when it is made;
// only the latest claim may set the address, so a page that is being closed cannot overwrite the
// one that replaced it. Kept for the run and never cleared: the next claimant's address replaces it.
class OpenLinkOriginalUrlNotifier : public QObject {
    Q_OBJECT
    // "" while no address is set.
    Q_PROPERTY(QString url READ urlText NOTIFY urlChanged)
public:
    explicit OpenLinkOriginalUrlNotifier(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& url() const { return m_url; }
    QString urlText() const { return m_url.value_or(QString()); }

    // A new claim number: one more than the last.
    Q_INVOKABLE int claim() { return ++m_claims; }
    // Sets the trimmed address (blank clears it) when the claim is the latest one.
    Q_INVOKABLE void setUrl(int claim, const QString& url);

signals:
    void urlChanged();

private:
    std::optional<QString> m_url;
    int m_claims = 0;
};

} // namespace qn
