/*
 * Runs one camera scan at a time and turns detected texts into at most one invite token. start
 * resets the flags and wires the scanner's signals; onDetect passes each text to
 * parseInviteTokenInput. Listeners reread the properties on changed, while tokenDelivered carries
 * the token.
 */
#include "state/team/qr_scan_flow.h"

#include "state/team/team_rules.h"

namespace qn {

QrScanFlow::QrScanFlow(QrCodeScannerFactory scanners, QObject* parent)
    : QObject(parent), m_scanners(std::move(scanners)) {}

QrScanFlow::~QrScanFlow() { stop(); }

void QrScanFlow::start() {
    if (m_started) {
        return;
    }
    // Each opening of the sheet scans afresh: what an earlier opening saw or delivered is over.
    m_started = true;
    m_failed = false;
    m_unreadableSeen = false;
    m_delivered = false;
    if (m_scanners) {
        m_scanner = m_scanners(this);
    }
    if (m_scanner) {
        connect(m_scanner, &QrCodeScanner::detected, this, &QrScanFlow::onDetect);
        connect(m_scanner, &QrCodeScanner::failed, this, [this] {
            m_failed = true;
            emit changed();
        });
    }
    emit changed();
}

void QrScanFlow::stop() {
    // Deleting the scanner also drops its connections, so it can report nothing afterwards.
    delete m_scanner.data();
    m_scanner = nullptr;
    m_started = false;
}

void QrScanFlow::onDetect(const QStringList& codes) {
    if (m_delivered) {
        return;
    }
    for (const QString& code : codes) {
        if (code.isEmpty()) {
            continue;
        }
        if (const std::optional<QString> token = parseInviteTokenInput(code)) {
            // Set before the signals go out, so a detection arriving while a listener runs is
            // dropped.
            m_delivered = true;
            emit changed();
            emit tokenDelivered(*token);
            return;
        }
        if (!m_unreadableSeen) {
            m_unreadableSeen = true;
            emit changed();
        }
    }
}

} // namespace qn
