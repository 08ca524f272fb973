#pragma once

// The link editor's pure rules: the default title, which value of a field an edit saves, the
// privacy of the entry about to be saved, the texts of an attachment, the tag suggestions, the
// category colour and the content-language choices. No state, no I/O: the editor and its tests
// call them directly.

#include "core/domain/entities/tag_entity.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qn {

// The largest file the editor attaches: 10 MiB.
inline constexpr qint64 kEditorMaxFileBytes = 10 * 1024 * 1024;
inline constexpr int kEditorMaxUrlChars = 2048;
inline constexpr int kEditorMaxTitleChars = 200;
inline constexpr int kEditorMaxTagChars = 64;

// A field's text after the user's edit, within the field's limit for typing. The limit holds what
// the user types, not what the field was given: a longer text that came with the entry (sync,
// import, processing) stays whole while the user edits around it; typing makes it no longer than
// it came (`givenLength`) or than the limit, whichever is more.
QString editorTypedText(const QString& edited, qsizetype limit, qsizetype givenLength);

// "Link-05-03-2025-142307" (or "File-…"): the day, month, year and the time of `localTime` as it
// reads on this machine's clock.
QString defaultCaptureTitle(const QDateTime& localTime, bool fileMode);

// The value an edit writes for a field the user may have left alone: the stored value when the
// field still shows what was loaded, else what it shows now.
std::optional<QString> editorFieldToSave(const std::optional<QString>& stored, const std::optional<QString>& current,
                                         const std::optional<QString>& loaded);

// In a team workspace anything but a captured file is never private; elsewhere the flag stays.
bool nextIsPrivate(bool current, bool teamWorkspace, const QString& sourceType);

// The editor's privacy choice: the new-entry default (once, and never after the user chose), the
// user's switch, and the files default when a file is attached.
struct LinkEditorPrivacySession {
    bool isPrivate = false;
    bool userChoseSwitch = false;
    bool defaultApplied = false;
    bool showAttachmentNote = false;

    void applyNewEntryDefault(bool value);
    void onSwitchChanged(bool value);
    void onFileAttached(bool filesPrivateDefault);
    void onAttachmentRemoved() { showAttachmentNote = false; }
};

// "512 B", "1.5 KB", "10.0 MB".
QString attachmentSizeText(qint64 bytes);
// The upper-case text after the last "." of a path's last segment; "" without one.
QString extensionLabel(const QString& path);
// The text after the last "/".
QString fileNameOf(const QString& path);
// The source type a picked document gets: pdf, txt, md/markdown, else "manual".
QString sourceTypeForExtension(const QString& lowerExtension);
// Whether a picked file with that (lower-case) extension is stored as an image.
bool isImageExtension(const QString& lowerExtension);
// The MIME type the upload area hands over for a (lower-case) extension.
QString mimeFromExtension(const QString& lowerExtension);
// The icon the attachment preview shows for a type label: "file-text" (pdf), "text" (txt),
// "code" (md), "image" (png/jpg), else "file".
QString attachmentIconFor(const QString& typeLabel);

// The catalogue's tags that contain the query (at least 2 characters, ignoring case): chosen ones
// first, then names starting with it, then by lower-case name.
QList<TagEntity> rankTagMatches(const QList<TagEntity>& catalogue, const QString& query, const QStringList& chosenIds);

// "#3366FF", "3366FF" or "#803366FF" as a colour; none for anything else.
std::optional<QColor> parseCategoryColor(const QString& text);

// The content language as the drop-down shows it: the stored code cut to its two-letter primary
// subtag, lower case ("" when none).
QString editorLanguageCode(const std::optional<QString>& stored);
struct LanguageChoice {
    QString code;  // "" = unknown
    QString label; // "" for the unknown choice: the screen shows its catalogue text
};
// "", the ten content languages, then the current code when it is none of them.
QList<LanguageChoice> editorLanguageChoices(const QString& currentCode);

} // namespace qn
