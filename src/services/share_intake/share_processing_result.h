#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace qn {

// A new entry was saved with this title.
struct ShareSaved {
    QString title;
    bool operator==(const ShareSaved&) const = default;
};
// An entry with the same content exists already; nothing was saved.
struct ShareDuplicate {
    QString existingLinkId;
    QString existingLinkTitle;
    std::optional<QString> sharedUrl; // absent for a file
    bool operator==(const ShareDuplicate&) const = default;
};
// Open the link editor with these values; nothing was saved. Empty texts are stored as absent.
struct ShareOpenPrefillDialog {
    std::optional<QString> url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> localFilePath; // relative path of the stored copy
    std::optional<QString> sourceType;
    bool operator==(const ShareOpenPrefillDialog&) const = default;
};
struct ShareTooLarge {
    qint64 sizeBytes = 0;
    bool operator==(const ShareTooLarge&) const = default;
};
// Every record of a batch was unusable.
struct ShareInvalidPayload {
    QString reason;
    bool operator==(const ShareInvalidPayload&) const = default;
};
struct ShareUnsupportedType {
    bool operator==(const ShareUnsupportedType&) const = default;
};
struct ShareEmpty {
    bool operator==(const ShareEmpty&) const = default;
};
struct ShareError {
    QString message;
    bool operator==(const ShareError&) const = default;

    static ShareError processing() { return {QStringLiteral("Could not process shared content")}; }
    static ShareError document() { return {QStringLiteral("Could not save shared document")}; }
};

// The outcome of one shared item: every handled item yields exactly one.
using ShareProcessingResult = std::variant<ShareSaved, ShareDuplicate, ShareOpenPrefillDialog, ShareTooLarge,
                                           ShareInvalidPayload, ShareUnsupportedType, ShareEmpty, ShareError>;

// The result's kind and fields, for log lines.
QString describeShareResult(const ShareProcessingResult& result);

} // namespace qn
