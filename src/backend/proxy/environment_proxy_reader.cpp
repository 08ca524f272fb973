/*
 * Turns the proxy environment variables into directives, credentials and a list of direct hosts.
 * Each value is looked up once and then parsed by two static helpers, which share one address
 * parser and so agree on what is usable. An unusable value yields DIRECT and no credentials.
 */
#include "backend/proxy/environment_proxy_reader.h"

#include <QRegularExpression>
#include <QUrl>
#include <QtGlobal>

namespace qn {

EnvironmentProxyReader::EnvironmentProxyReader(Lookup lookup) : m_lookup(std::move(lookup)) {
    if (!m_lookup) {
        m_lookup = [](const QString& name) { return qEnvironmentVariable(name.toLocal8Bit().constData()); };
    }
}

QString EnvironmentProxyReader::variable(const QString& lowerName) const {
    // A lower-case variable that is unset or blank does not hide the upper-case one.
    const QString lower = m_lookup(lowerName).trimmed();
    if (!lower.isEmpty()) {
        return lower;
    }
    return m_lookup(lowerName.toUpper()).trimmed();
}

namespace {

// The proxy address of a variable's value; none when it names no usable http or https proxy.
std::optional<QUrl> proxyUrl(const QString& value) {
    QString text = value.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    if (!text.contains(QStringLiteral("://"))) {
        text = QStringLiteral("http://") + text;
    }
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || url.port() < 1 ||
        (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return std::nullopt;
    }
    return url;
}

} // namespace

QString EnvironmentProxyReader::directiveForValue(const QString& value) {
    const auto url = proxyUrl(value);
    if (!url) {
        return QStringLiteral("DIRECT");
    }
    return QStringLiteral("PROXY ") + url->host() + QLatin1Char(':') + QString::number(url->port());
}

std::optional<ProxyCredentials> EnvironmentProxyReader::credentialsForValue(const QString& value) {
    const auto url = proxyUrl(value);
    if (!url) {
        return std::nullopt;
    }
    ProxyCredentials credentials{url->userName(QUrl::FullyDecoded), url->password(QUrl::FullyDecoded)};
    // A password without a user is dropped; a user without a password is kept.
    if (credentials.user.isEmpty()) {
        return std::nullopt;
    }
    return credentials;
}

QCoro::Task<SystemProxyDirectives> EnvironmentProxyReader::read() {
    SystemProxyDirectives directives;
    const QString http = variable(QStringLiteral("http_proxy"));
    const QString https = variable(QStringLiteral("https_proxy"));
    directives.http = directiveForValue(http);
    directives.https = directiveForValue(https);
    directives.httpCredentials = credentialsForValue(http);
    directives.httpsCredentials = credentialsForValue(https);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    directives.noProxy = variable(QStringLiteral("no_proxy")).split(separators, Qt::SkipEmptyParts);
    co_return directives;
}

} // namespace qn
