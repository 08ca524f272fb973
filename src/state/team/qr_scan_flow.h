#pragma once

// Reading invite QR codes with a camera. A platform that has a camera scanner hands the run a
// factory for it (AppServicesConfig::qrCodeScanners); this desktop has none, so the scan sheet
// shows that the code could not be read and the user pastes the link instead.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace qn {

// A running camera scanner: reports each detection as the texts of the codes it saw (in order; a
// code without a text gives an empty one), or that it could not start or failed.
class QrCodeScanner : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~QrCodeScanner() override = default;

signals:
    void detected(const QStringList& codes);
    void failed();
};

// The camera scanner factory of the platform (empty: no scanner).
using QrCodeScannerFactory = std::function<QrCodeScanner*(QObject* parent)>;

// The scan sheet's state: starts the scanner with the sheet and delivers the first invite token
// among the detected codes once; a code that is not an invite shows the failure text (which then
// stays) and scanning goes on. Made for the sheet by `AppState.qrScanFlow(sheet)`.
class QrScanFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scannerAvailable READ scannerAvailable NOTIFY changed)
    Q_PROPERTY(bool scannerFailed READ scannerFailed NOTIFY changed)
    Q_PROPERTY(bool unreadableSeen READ unreadableSeen NOTIFY changed)
    Q_PROPERTY(bool delivered READ delivered NOTIFY changed)

public:
    explicit QrScanFlow(QrCodeScannerFactory scanners, QObject* parent = nullptr);
    ~QrScanFlow() override;

    bool scannerAvailable() const { return m_scanner != nullptr; }
    // The scanner failed, or there is none: the preview area says the code could not be read.
    bool scannerFailed() const { return m_failed || m_scanner == nullptr; }
    bool unreadableSeen() const { return m_unreadableSeen; }
    bool delivered() const { return m_delivered; }

    // Starts the platform's scanner, once per opening of the sheet: a start after a stop begins a
    // new scan with nothing seen or delivered yet.
    Q_INVOKABLE void start();
    // Stops the scanner; later detections are ignored until the next start.
    Q_INVOKABLE void stop();
    // One detection: the texts of the codes seen.
    Q_INVOKABLE void onDetect(const QStringList& codes);

signals:
    void changed();
    void tokenDelivered(const QString& token);

private:
    QrCodeScannerFactory m_scanners;
    QPointer<QrCodeScanner> m_scanner;
    bool m_started = false;
    bool m_failed = false;
    bool m_unreadableSeen = false;
    bool m_delivered = false;
};

} // namespace qn
