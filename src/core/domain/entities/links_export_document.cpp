/*
 * Converts the client kind of an export document to and from its wire text, and hashes documents
 * field by field in step with their equality. Unknown wire text is reported through ArgumentError,
 * which carries the name, message and value besides the composed text.
 */
#include "core/domain/entities/links_export_document.h"

#include "core/utils/json.h"

namespace qn {

namespace {

// For example: Invalid argument (app_type): Unsupported app_type: "ios".
std::string describeArgument(const QString& name, const QString& message, const QString& value) {
    return toStdString(QStringLiteral("Invalid argument (") + name + QStringLiteral("): ") + message +
                       QStringLiteral(": \"") + value + QStringLiteral("\""));
}

// An absent text hashes a fixed number, keeping it apart from an empty one, which equality also
// treats as different. The global qualifier is needed because the overloads in qn hide the integer
// one.
size_t hashOptional(const std::optional<QString>& text, size_t seed) {
    return text ? qHash(*text, seed) : ::qHash(0xA5u, seed);
}

} // namespace

// The base class is built before the members, so the text is composed while the parameters still
// hold their values.
ArgumentError::ArgumentError(QString name, QString message, QString value)
    : std::invalid_argument(describeArgument(name, message, value)), m_name(std::move(name)),
      m_message(std::move(message)), m_value(std::move(value)) {}

QString toWire(LinksExportAppType type) {
    switch (type) {
    case LinksExportAppType::mobile:
        return QStringLiteral("mobile");
    case LinksExportAppType::web:
        return QStringLiteral("web");
    case LinksExportAppType::extension:
        return QStringLiteral("extension");
    }
    // Reached only by a value outside the three enumerators.
    return QStringLiteral("mobile");
}

LinksExportAppType linksExportAppTypeFromWire(const QString& wire) {
    if (wire == QLatin1String("mobile")) {
        return LinksExportAppType::mobile;
    }
    if (wire == QLatin1String("web")) {
        return LinksExportAppType::web;
    }
    if (wire == QLatin1String("extension")) {
        return LinksExportAppType::extension;
    }
    throw ArgumentError(QStringLiteral("app_type"), QStringLiteral("Unsupported app_type"), wire);
}

// Times are hashed as instants, because QDateTime equality also compares instants: equal times in
// different zones must hash alike.
size_t qHash(const LinksExportLinkRecord& record, size_t seed) {
    size_t hash = qHashMulti(seed, record.url, record.title, record.isPrivate, record.isFavorite,
                             record.createdAt.toMSecsSinceEpoch(), record.updatedAt.toMSecsSinceEpoch());
    hash = hashOptional(record.contentHash, hash);
    return hashOptional(record.workspaceId, hash);
}

size_t qHash(const LinksExportDocument& document, size_t seed) {
    size_t hash = qHashMulti(seed, document.schemaVersion, document.exportedAt.toMSecsSinceEpoch(),
                             static_cast<int>(document.appType), document.appVersion);
    hash = hashOptional(document.username, hash);
    hash = hashOptional(document.userId, hash);
    // Each hash seeds the next, so element order counts, as it does in list equality.
    for (const LinksExportWorkspaceRef& ref : document.workspaces) {
        hash = qHash(ref, hash);
    }
    for (const LinksExportLinkRecord& record : document.links) {
        hash = qHash(record, hash);
    }
    return hash;
}

} // namespace qn
