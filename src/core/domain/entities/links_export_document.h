#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace qn {

// Kind of client that wrote an export document. The wire value is the value's name.
enum class LinksExportAppType { mobile, web, extension };

// An invalid argument, naming the argument and the value it was given.
class ArgumentError : public std::invalid_argument {
public:
    ArgumentError(QString name, QString message, QString value);

    const QString& name() const noexcept { return m_name; }
    const QString& message() const noexcept { return m_message; }
    const QString& invalidValue() const noexcept { return m_value; }

private:
    QString m_name;
    QString m_message;
    QString m_value;
};

QString toWire(LinksExportAppType type);
// Exact and case-sensitive; any other text throws ArgumentError for "app_type".
LinksExportAppType linksExportAppTypeFromWire(const QString& wire);

// A workspace named in an export document.
struct LinksExportWorkspaceRef {
    QString id;
    QString name;

    bool operator==(const LinksExportWorkspaceRef& other) const = default;
};

inline size_t qHash(const LinksExportWorkspaceRef& ref, size_t seed = 0) { return qHashMulti(seed, ref.id, ref.name); }

// One link of an export document. Optional texts are absent rather than empty.
struct LinksExportLinkRecord {
    QString url;
    QString title;
    bool isPrivate = false;
    bool isFavorite = false;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QString> contentHash;
    std::optional<QString> workspaceId;

    bool operator==(const LinksExportLinkRecord& other) const = default;
};

size_t qHash(const LinksExportLinkRecord& record, size_t seed = 0);

// An export document: who exported what, from which client.
struct LinksExportDocument {
    QString schemaVersion = QStringLiteral("1.0");
    QDateTime exportedAt;
    std::optional<QString> username;
    std::optional<QString> userId;
    LinksExportAppType appType = LinksExportAppType::mobile;
    QString appVersion;
    QList<LinksExportWorkspaceRef> workspaces;
    QList<LinksExportLinkRecord> links;

    bool operator==(const LinksExportDocument& other) const = default;
};

size_t qHash(const LinksExportDocument& document, size_t seed = 0);

} // namespace qn

template <>
struct std::hash<qn::LinksExportWorkspaceRef> {
    size_t operator()(const qn::LinksExportWorkspaceRef& ref) const noexcept { return qHash(ref); }
};
template <>
struct std::hash<qn::LinksExportLinkRecord> {
    size_t operator()(const qn::LinksExportLinkRecord& record) const noexcept { return qHash(record); }
};
template <>
struct std::hash<qn::LinksExportDocument> {
    size_t operator()(const qn::LinksExportDocument& document) const noexcept { return qHash(document); }
};
