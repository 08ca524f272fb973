#include "backend/proxy/environment_proxy_reader.h"

#include <QUrl>
#include <QtGlobal>

namespace qn {

EnvironmentProxyReader::EnvironmentProxyReader(Lookup lookup) : m_lookup(std::move(lookup)) {
    if (!m_lookup) {
        m_lookup = [](const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
    }
}

QString EnvironmentProxyReader::variable(const QString& lowerName) const {
    const QString lower = m_lookup(lowerName).trimmed();
    if (!lower.isEmpty()) {
        return lower;
    }
    return m_lookup(lowerName.toUpper()).trimmed();
}

QString EnvironmentProxyReader::directiveForValue(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty()) {
        return QStringLiteral("DIRECT");
    }
    if (!text.contains(QStringLiteral("://"))) {
        text = QStringLiteral("http://") + text;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return QStringLiteral("DIRECT");
    }
    return QStringLiteral("PROXY ") + url.host() + QLatin1Char(':') + QString::number(url.port());
}

QCoro::Task<SystemProxyDirectives> EnvironmentProxyReader::read() {
    SystemProxyDirectives directives;
    directives.http = directiveForValue(variable(QStringLiteral("http_proxy")));
    directives.https = directiveForValue(variable(QStringLiteral("https_proxy")));
    co_return directives;
}

} // namespace qn
