#pragma once

#include "state/files/user_folders.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qn {

// A file dialog as the window shows it: a request waits here until the window's dialog host
// answers with the chosen file or a cancel. One request at a time: a new one cancels the one
// before, and so does the host going. The dialog starts in the user's documents folder (the home
// folder while that does not exist).
class FileDialogRequests : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool pending READ pending NOTIFY requestChanged)
    Q_PROPERTY(QString dialogTitle READ dialogTitle NOTIFY requestChanged)
    // The user's documents folder, or the home folder where there is none (or it does not exist).
    Q_PROPERTY(QUrl startFolder READ startFolder NOTIFY requestChanged)
    // Set by the window's dialog host while it stands.
    Q_PROPERTY(bool hostAttached READ hostAttached WRITE setHostAttached NOTIFY hostAttachedChanged)
public:
    explicit FileDialogRequests(QObject* parent = nullptr);
    // The folders the dialogs start in come from `folders` (the desktop's where left empty).
    explicit FileDialogRequests(UserFolders folders, QObject* parent = nullptr);
    ~FileDialogRequests() override;

    bool pending() const { return m_pending; }
    const QString& dialogTitle() const { return m_title; }
    QUrl startFolder() const;
    bool hostAttached() const { return m_hostAttached; }
    void setHostAttached(bool attached);

    // The host's answers: a local file URL (anything else, or a file of a kind the request did not
    // offer, counts as a cancel), or a cancel. A bare path (no scheme, as Qt Quick's own dialog
    // answers a typed name) is a local file too; a relative one lies in `folder`, the folder the
    // dialog showed.
    Q_INVOKABLE void answer(const QUrl& file, const QUrl& folder = QUrl());
    Q_INVOKABLE void cancel();

    // The folder a dialog starts in: one that exists.
    QString documentsFolder() const;

signals:
    void requestChanged();
    void hostAttachedChanged();
    // The host opens its dialog.
    void requested();
    // A request ended (`chosen` empty: cancelled).
    void settled(quint64 request, QString chosen);

protected:
    // Whether the request offered a file like this one (every file unless a kind of request says).
    virtual bool offers(const QString& path) const;

    // Shows the dialog (the caller has checked that a host stands and set what the request
    // carries) and waits for the host's answer: the chosen path, absent when cancelled.
    QCoro::Task<std::optional<QString>> ask(QString dialogTitle);
    // What the host answered for the last request when it named something that is no local file
    // (empty otherwise): that request ended as a cancel.
    const QUrl& unusableAnswer() const { return m_unusableAnswer; }
    // The host answered with a local file the request offers: the request ends with it (a kind of
    // request may hold it back and ask first).
    virtual void take(const QString& path);
    // Ends the request waiting, with the chosen path (empty: cancelled).
    void settle(const QString& chosen);
    // The user's home folder.
    QString homeFolder() const { return m_folders.home(); }

private:

    UserFolders m_folders;
    bool m_pending = false;
    bool m_hostAttached = false;
    quint64 m_request = 0;
    QString m_title;
    QUrl m_unusableAnswer;
};

} // namespace qn
