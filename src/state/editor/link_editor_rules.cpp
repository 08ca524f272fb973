/*
 * Turns what the link editor holds into what it shows or saves: typed text cut to length, default
 * titles, the private switch, attachment labels, tag matches, colours and languages. Apart from
 * the privacy session, which remembers whether the user or a default set the switch, the functions
 * depend on their arguments alone. Several feed one another: a path gives a name, the name an
 * extension, and the extension a type or icon.
 */
#include "state/editor/link_editor_rules.h"

#include "core/constants/app_constants.h"
#include "core/utils/content_locale.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace qn {

// With a limit of 200, a field given 250 characters is cut at 250 and one given 50 at 200.
QString editorTypedText(const QString& edited, qsizetype limit, qsizetype givenLength) {
    return edited.left(std::max(limit, givenLength));
}

// Day 7 of month 3 at 9:05:02 local time gives Link-07-03-, the year, then -090502. The arguments
// fill the markers in order, so reordering them reorders the title.
QString defaultCaptureTitle(const QDateTime& localTime, bool fileMode) {
    const QDateTime local = localTime.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return QStringLiteral("%1-%2-%3-%4-%5%6%7")
        .arg(fileMode ? QStringLiteral("File") : QStringLiteral("Link"))
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year())
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'));
}

// An untouched field saves the stored value, not the loaded one, so opening an entry changes
// nothing: a stored null loaded as empty text stays null.
std::optional<QString> editorFieldToSave(const std::optional<QString>& stored, const std::optional<QString>& current,
                                         const std::optional<QString>& loaded) {
    return current == loaded ? stored : current;
}

// In a team workspace only a file capture can keep the private switch on.
bool nextIsPrivate(bool current, bool teamWorkspace, const QString& sourceType) {
    if (teamWorkspace && !AppConstants::isFileCapture(sourceType)) {
        return false;
    }
    return current;
}

// Takes effect once at most, and not after the user has moved the switch, so a default that
// arrives late cannot undo that choice.
void LinkEditorPrivacySession::applyNewEntryDefault(bool value) {
    if (userChoseSwitch || defaultApplied) {
        return;
    }
    defaultApplied = true;
    isPrivate = value;
}

void LinkEditorPrivacySession::onSwitchChanged(bool value) {
    userChoseSwitch = true;
    isPrivate = value;
    showAttachmentNote = false;
}

// The note appears only when the files default, not the user, decided the switch.
void LinkEditorPrivacySession::onFileAttached(bool filesPrivateDefault) {
    if (!userChoseSwitch) {
        isPrivate = filesPrivateDefault;
    }
    showAttachmentNote = !userChoseSwitch;
}

QString attachmentSizeText(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    // 1023 bytes stay in B, 1536 give 1.5 KB, and MB starts at exactly 1048576.
    if (bytes >= 1048576) {
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    }
    return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
}

// Without a slash lastIndexOf gives -1, so the cut starts at 0 and the whole path is the name.
QString fileNameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

QString extensionLabel(const QString& path) {
    // Cutting the folders off first keeps a dot in a folder name from counting: a.b/readme has no
    // extension.
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

// The comparison is case-sensitive, so a label from extensionLabel, which is upper case, must be
// lowered first. Images also end up as manual.
QString sourceTypeForExtension(const QString& lowerExtension) {
    if (lowerExtension == QLatin1String("pdf")) {
        return AppConstants::kSourceTypeDocumentPdf;
    }
    if (lowerExtension == QLatin1String("txt")) {
        return AppConstants::kSourceTypeDocumentText;
    }
    if (lowerExtension == QLatin1String("md") || lowerExtension == QLatin1String("markdown")) {
        return AppConstants::kSourceTypeDocumentMarkdown;
    }
    return QStringLiteral("manual");
}

bool isImageExtension(const QString& lowerExtension) {
    return lowerExtension == QLatin1String("png") || lowerExtension == QLatin1String("jpg") ||
           lowerExtension == QLatin1String("jpeg");
}

QString mimeFromExtension(const QString& lowerExtension) {
    if (lowerExtension == QLatin1String("pdf")) {
        return QStringLiteral("application/pdf");
    }
    if (lowerExtension == QLatin1String("txt")) {
        return QStringLiteral("text/plain");
    }
    if (lowerExtension == QLatin1String("md") || lowerExtension == QLatin1String("markdown")) {
        return QStringLiteral("text/markdown");
    }
    if (lowerExtension == QLatin1String("png")) {
        return QStringLiteral("image/png");
    }
    if (lowerExtension == QLatin1String("jpg") || lowerExtension == QLatin1String("jpeg")) {
        return QStringLiteral("image/jpeg");
    }
    return QStringLiteral("application/octet-stream");
}

// Lowers the label itself, so it takes the output of extensionLabel directly.
QString attachmentIconFor(const QString& typeLabel) {
    const QString type = typeLabel.toLower();
    if (type == QLatin1String("pdf")) {
        return QStringLiteral("file-text");
    }
    if (type == QLatin1String("txt") || type == QLatin1String("text")) {
        return QStringLiteral("text");
    }
    if (type == QLatin1String("md") || type == QLatin1String("markdown")) {
        return QStringLiteral("code");
    }
    if (isImageExtension(type)) {
        return QStringLiteral("image");
    }
    return QStringLiteral("file");
}

QList<TagEntity> rankTagMatches(const QList<TagEntity>& catalogue, const QString& query, const QStringList& chosenIds) {
    const QString q = query.trimmed().toLower();
    // A single letter would match much of the catalogue, so it returns no matches.
    if (q.size() < 2) {
        return {};
    }
    // Each match's order key is made once: an entry can hold thousands of chosen tags, and asking
    // the chosen list at every comparison made two typed letters cost seconds.
    const QSet<QString> chosen(chosenIds.cbegin(), chosenIds.cend());
    struct Ranked {
        bool chosen;
        bool prefix;
        QString name;
        qsizetype index;
    };
    std::vector<Ranked> ranked;
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        QString name = catalogue[i].name.toLower();
        if (name.contains(q)) {
            const bool prefix = name.startsWith(q);
            // The prefix test must come before the name is moved away. The index leads back to the
            // full tag after sorting.
            ranked.push_back(Ranked{chosen.contains(catalogue[i].id), prefix, std::move(name), i});
        }
    }
    // Chosen tags come first, then names starting with the query, then alphabetical order; equal
    // keys keep catalogue order. For "ar" with Cedar chosen, the result is Cedar, Art, Bar.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.chosen != b.chosen) {
            return a.chosen;
        }
        if (a.prefix != b.prefix) {
            return a.prefix;
        }
        return a.name < b.name;
    });
    QList<TagEntity> matches;
    matches.reserve(static_cast<qsizetype>(ranked.size()));
    for (const Ranked& r : ranked) {
        matches.append(catalogue[r.index]);
    }
    return matches;
}

std::optional<QColor> parseCategoryColor(const QString& text) {
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QString hex = text;
    const qsizetype hash = hex.indexOf(u'#');
    if (hash >= 0) {
        hex.remove(hash, 1);
    }
    // Six digits get full opacity, so #336699 becomes FF336699; eight are read with alpha first.
    if (hex.size() == 6) {
        hex.prepend(QStringLiteral("FF"));
    } else if (hex.size() != 8) {
        return std::nullopt;
    }
    bool ok = false;
    const uint argb = hex.toUInt(&ok, 16);
    if (!ok) {
        return std::nullopt;
    }
    // fromRgba keeps the alpha byte, which the plain QRgb constructor would ignore.
    return QColor::fromRgba(argb);
}

// No code becomes an empty string, which matches the first entry of editorLanguageChoices.
QString editorLanguageCode(const std::optional<QString>& stored) {
    const std::optional<QString> code = detailLanguageChipCode(QString(), stored, false);
    return code ? code->toLower() : QString();
}

QList<LanguageChoice> editorLanguageChoices(const QString& currentCode) {
    static const QList<LanguageChoice> known = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("pt"), QStringLiteral("Português (Portugal)")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("ms"), QStringLiteral("Bahasa Melayu")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("zh"), QStringLiteral("简体中文")},
    };
    QList<LanguageChoice> choices{{QString(), QString()}};
    choices += known;
    const bool isKnown = std::any_of(known.begin(), known.end(),
                                     [&](const LanguageChoice& c) { return c.code == currentCode; });
    // A code outside the known list is added at the end, so the current language can still be
    // selected: "ja" is labelled JA.
    if (!currentCode.isEmpty() && !isKnown) {
        choices.append({currentCode, currentCode.toUpper()});
    }
    return choices;
}

} // namespace qn
