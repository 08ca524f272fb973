#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

namespace qn {

// What the add-link editor opens with after a share, a clipboard offer or a manual add. Every text
// may be absent (an absent text reads as a null QString from QML).
class PendingAddLinkPrefill {
    Q_GADGET
    Q_PROPERTY(QString url READ urlText CONSTANT)
    Q_PROPERTY(QString title READ titleText CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(QString sourceType READ sourceTypeText CONSTANT)
    Q_PROPERTY(QString mediaPath READ mediaPathText CONSTANT)
    Q_PROPERTY(bool ownsMediaFile MEMBER ownsMediaFile CONSTANT)
    Q_PROPERTY(QString identityKey READ identityKey CONSTANT)

public:
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> sourceType;
    std::optional<QString> mediaPath;
    // The editor owns the file at mediaPath and deletes it when the user leaves without saving.
    bool ownsMediaFile = false;

    // Two prefills are the same content when their keys are equal: "url:" and the trimmed,
    // lower-cased address; else "media:" and the trimmed file path; else "text:", the trimmed
    // title, "|" and the trimmed description; else "manual:empty".
    QString identityKey() const;

    bool operator==(const PendingAddLinkPrefill&) const = default;

private:
    QString urlText() const { return url.value_or(QString()); }
    QString titleText() const { return title.value_or(QString()); }
    QString descriptionText() const { return description.value_or(QString()); }
    QString sourceTypeText() const { return sourceType.value_or(QString()); }
    QString mediaPathText() const { return mediaPath.value_or(QString()); }
};

} // namespace qn
