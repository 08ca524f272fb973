/*
 * Runs one scanning session at a time: start() makes a scanner through the installed factory, its
 * detections go to onDetect(), and the first code holding an invite token is delivered, once per
 * session. Without a factory the session starts with no scanner. stop() ends it and allows a new
 * start().
 */
#include "screens/team/qr_scan.h"

#include "screens/team/team_invite_share.h"

namespace qn {

namespace {

// Created on first use, so a factory can be installed at any point of start-up.
QrCodeScannerFactory& scannerFactory() {
    static QrCodeScannerFactory factory;
    return factory;
}

} // namespace

void setQrCodeScannerFactory(QrCodeScannerFactory factory) { scannerFactory() = std::move(factory); }

QrScanFlow::QrScanFlow(QObject* parent) : QObject(parent) {}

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
    if (scannerFactory()) {
        m_scanner = scannerFactory()(this);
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
    // Deleting the scanner also drops its connections, so no detection arrives from it afterwards.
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
            // Set before the signals, so a detection arriving while they are handled delivers
            // nothing more.
            m_delivered = true;
            emit changed();
            emit tokenDelivered(*token);
            return;
        }
        // Announced once per session; the loop goes on, as a later code in the same list may hold
        // a token.
        if (!m_unreadableSeen) {
            m_unreadableSeen = true;
            emit changed();
        }
    }
}

} // namespace qn
