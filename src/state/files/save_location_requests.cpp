#include "state/files/save_location_requests.h"

#include "core/errors/app_exception.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace qn {

namespace {

// The type's name as the dialog offers it.
QString saveLocationTypeName(const QString& extension) {
    const QString lower = extension.toLower();
    if (lower == u"md" || lower == u"markdown") {
        return QStringLiteral("Markdown");
    }
    return extension.toUpper();
}

} // namespace

QUrl SaveLocationRequests::suggestedFile() const {
    // Only the name's last segment: a suggested name never leads the dialog elsewhere.
    const QString name = m_suggestedName.section(u'/', -1).section(u'\\', -1);
    return QUrl::fromLocalFile(QDir(documentsFolder()).filePath(name));
}

QString SaveLocationRequests::extension() const {
    return QFileInfo(m_suggestedName.section(u'/', -1).section(u'\\', -1)).suffix();
}

QString SaveLocationRequests::nameFilter() const {
    const QString ext = extension();
    return ext.isEmpty() ? QString() : saveLocationTypeName(ext) + QStringLiteral(" (*.") + ext + u')';
}

QStringList SaveLocationRequests::nameGlobs() const {
    const QString ext = extension();
    if (ext.isEmpty()) {
        return {};
    }
    // The extension in any letter case ("Links.JSON" is a JSON file too): each letter as a class of
    // both cases, any other character in a class of its own so that it matches only itself.
    QString glob = QStringLiteral("*.");
    for (const QChar c : ext) {
        const QChar lower = c.toLower();
        const QChar upper = c.toUpper();
        if (lower != upper) {
            glob += u'[' + QString(lower) + QString(upper) + u']';
        } else if (c.isLetterOrNumber()) {
            glob += c;
        } else {
            glob += u'[' + QString(c) + u']';
        }
    }
    return {glob};
}

QCoro::Task<std::optional<QString>> SaveLocationRequests::pickSaveLocation(QString dialogTitle, QString suggestedName) {
    if (!hostAttached()) {
        throw SaveLocationUnavailable();
    }
    setReplacing(QString());
    m_suggestedName = suggestedName;
    setProblem(NameProblem::empty, QString());
    QPointer<SaveLocationRequests> self(this);
    std::optional<QString> chosen = co_await ask(std::move(dialogTitle));
    if (self) {
        self->setReplacing(QString());
    }
    // Saved was pressed on something that is no file here: the save says so rather than ending as
    // quietly as a cancel.
    if (!chosen && self && !self->unusableAnswer().isEmpty()) {
        throw StorageException(QStringLiteral("Cannot save to ") + self->unusableAnswer().toDisplayString() +
                               QStringLiteral(": not a file on this computer"));
    }
    co_return chosen;
}

QString SaveLocationRequests::withExtension(const QString& path) const {
    // The name as written, the type's extension added where it has none, so that the file is
    // listed where files of its type are looked for (the import's dialog lists only "*.json").
    QString file = path;
    const QString ext = extension();
    if (!ext.isEmpty() && QFileInfo(file).suffix().isEmpty() && !file.endsWith(u'/')) {
        if (file.endsWith(u'.')) {
            file.chop(1);
        }
        file += u'.' + ext;
    }
    return file;
}

QString SaveLocationRequests::fileFor(const QUrl& folder, const QString& name) const {
    if (QDir::isAbsolutePath(name)) {
        return withExtension(name);
    }
    return folder.isLocalFile() ? withExtension(QDir(folder.toLocalFile()).filePath(name)) : QString();
}

void SaveLocationRequests::showName(const QUrl& folder, const QString& name) {
    const QString typed = name.trimmed();
    if (name.isEmpty()) {
        setProblem(NameProblem::empty, QString());
        return;
    }
    // The last segment is the file's name: "sub/..." is a name of dots too.
    const QString last = typed.section(u'/', -1);
    if (typed.isEmpty() || (last.trimmed().isEmpty() && !last.isEmpty())) {
        setProblem(NameProblem::onlyBlanks, QString());
        return;
    }
    if (last.isEmpty()) {
        setProblem(NameProblem::empty, QString());
        return;
    }
    if (std::all_of(last.cbegin(), last.cend(), [](QChar c) { return c == u'.'; })) {
        setProblem(NameProblem::onlyDots, QString());
        return;
    }
    const QString file = fileFor(folder, typed);
    if (!file.isEmpty() && QFileInfo(file).isDir()) {
        setProblem(NameProblem::folderNamed, QFileInfo(file).fileName());
        return;
    }
    setProblem(NameProblem::none, QString());
}

void SaveLocationRequests::save(const QUrl& folder, const QString& name) {
    if (!pending()) {
        return;
    }
    showName(folder, name);
    if (m_problem != NameProblem::none) {
        return;
    }
    const QString typed = name.trimmed();
    if (QDir::isAbsolutePath(typed)) {
        answer(QUrl::fromLocalFile(typed));
    } else if (folder.isLocalFile()) {
        answer(QUrl::fromLocalFile(QDir(folder.toLocalFile()).filePath(typed)));
    }
}

void SaveLocationRequests::take(const QString& path) {
    const QString file = withExtension(path);
    const QFileInfo info(file);
    // A folder is no file to replace: the dialog stays open and says so.
    if (info.isDir()) {
        setProblem(NameProblem::folderNamed, info.fileName());
        return;
    }
    if (info.exists() || info.isSymLink()) {
        setReplacing(file);
        return;
    }
    settle(file);
}

void SaveLocationRequests::setProblem(NameProblem problem, const QString& name) {
    if (m_problem == problem && m_problemName == name) {
        return;
    }
    m_problem = problem;
    m_problemName = name;
    emit nameProblemChanged();
}

void SaveLocationRequests::replace() {
    const QString file = m_replacing;
    if (!pending() || file.isEmpty()) {
        return;
    }
    setReplacing(QString());
    settle(file);
}

void SaveLocationRequests::keep() { setReplacing(QString()); }

void SaveLocationRequests::setReplacing(const QString& path) {
    if (m_replacing == path) {
        return;
    }
    m_replacing = path;
    emit replaceAskedChanged();
}

QString SaveLocationRequests::replaceName() const { return QFileInfo(m_replacing).fileName(); }

QString SaveLocationRequests::replaceFolder() const {
    return m_replacing.isEmpty() ? QString() : shownFolder(m_replacing);
}

QString SaveLocationRequests::folderShownAs(const QUrl& folder) const {
    return folder.isLocalFile() ? shownFolder(QDir(folder.toLocalFile()).filePath(QStringLiteral("_"))) : QString();
}

QUrl SaveLocationRequests::parentFolder(const QUrl& folder) const {
    if (!folder.isLocalFile()) {
        return {};
    }
    QDir dir(folder.toLocalFile());
    return dir.cdUp() ? QUrl::fromLocalFile(dir.absolutePath()) : QUrl();
}

QString SaveLocationRequests::shownFolder(const QString& filePath) const {
    const QString folder = QDir::cleanPath(QFileInfo(filePath).absolutePath());
    const QString home = QDir::cleanPath(homeFolder());
    if (!home.isEmpty() && home != u"/") {
        if (folder == home) {
            return QStringLiteral("~");
        }
        if (folder.startsWith(home + u'/')) {
            return QDir::toNativeSeparators(QStringLiteral("~") + folder.mid(home.size()));
        }
    }
    return QDir::toNativeSeparators(folder);
}

} // namespace qn
