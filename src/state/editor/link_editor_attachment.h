#pragma once

// The link editor's attachment: a file the user picked (copied when the entry is saved), or the
// stored file of the entry or of a prefill, with what the form shows of it.

#include "state/editor/link_editor_rules.h"

#include <QString>

#include <optional>

namespace qn {

class LinkEditorAttachment {
public:
    bool has() const { return m_name.has_value(); }
    QString name() const { return m_name.value_or(QString()); }
    QString size() const { return m_size.value_or(QString()); }
    QString extension() const { return m_extension.value_or(QString()); }
    QString icon() const { return attachmentIconFor(extension()); }
    const std::optional<QString>& optionalName() const { return m_name; }
    const std::optional<QString>& pickedPath() const { return m_pickedPath; }
    // The stored file's path relative to the documents folder.
    const std::optional<QString>& storedPath() const { return m_storedPath; }

    // A stored file (of the entry or the prefill); its size comes later.
    void showStored(const QString& relativePath) {
        m_storedPath = relativePath;
        m_name = fileNameOf(relativePath);
        m_extension = extensionLabel(relativePath);
    }
    void setSize(qint64 bytes) { m_size = attachmentSizeText(bytes); }
    // A file the user picked, in place of any stored one.
    void pick(const QString& path, qint64 bytes) {
        m_pickedPath = path;
        m_name = fileNameOf(path);
        m_size = attachmentSizeText(bytes);
        m_extension = extensionLabel(fileNameOf(path));
        m_storedPath.reset();
    }
    void clear() {
        m_pickedPath.reset();
        m_name.reset();
        m_size.reset();
        m_extension.reset();
        m_storedPath.reset();
    }

private:
    std::optional<QString> m_pickedPath;
    std::optional<QString> m_name;
    std::optional<QString> m_size;
    std::optional<QString> m_extension;
    std::optional<QString> m_storedPath;
};

} // namespace qn
