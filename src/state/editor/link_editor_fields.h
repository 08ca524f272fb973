#pragma once

// The link editor's three text fields (title, address, description): what they hold, how long a
// text they take, and whether the user set the title. A text the editor gives a field (from the
// entry, a prefill or the page's title) is kept whole, however long; what the user types is held
// to the field's limit, and never below the length of the text the field was given.

#include "state/editor/link_editor_rules.h"

#include <QObject>
#include <QString>

#include <algorithm>

namespace qn {

class LinkEditorFields : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const QString& title() const { return m_title; }
    // The address the field stands for: the one it was given, for as long as it shows that one
    // unchanged; else what the user typed.
    QString url() const { return m_url == m_givenUrlShown ? m_givenUrl : m_url; }
    // The field's text. A given address whose characters would hide part of it (a line broken
    // before its real host) is shown as it opens, escaped, and saved as it was given.
    const QString& shownUrl() const { return m_url; }
    const QString& description() const { return m_description; }
    bool settingTitle() const { return m_settingTitle; }
    int titleMaxLength() const { return static_cast<int>(std::max<qsizetype>(kEditorMaxTitleChars, m_titleGiven)); }
    int urlMaxLength() const { return static_cast<int>(std::max<qsizetype>(kEditorMaxUrlChars, m_urlGiven)); }
    bool urlInvalid() const { return m_urlInvalid; }
    // The user typed in the title or moved its cursor: a title the user set is locked for AI.
    bool titleUserEdited() const { return m_titleUserEdited; }

    // The address and the description the editor gives the fields (the title comes with setTitle).
    void give(const QString& url, const QString& description);
    // A title the editor gives the field.
    void setTitle(const QString& text);
    // A title fetched from the page, when the title field still waits for one.
    void fillTitle(const QString& fetched);
    // The title is open for the page's title: empty, or just the address's host.
    static bool titleFillWanted(const QString& title, const QString& url);

    // What the user does.
    void editTitle(const QString& text);
    void touchTitle();
    void editUrl(const QString& text);
    void editDescription(const QString& text);
    void markUrlInvalid();

signals:
    void changed();
    void textsChanged();
    // Announced before the texts that need them, so a field takes a longer text whole.
    void limitsChanged();
    // The user changed a field.
    void edited();

private:
    QString m_title;
    QString m_url;
    QString m_givenUrl;
    QString m_givenUrlShown;
    QString m_description;
    // The lengths of the texts the fields were given.
    qsizetype m_titleGiven = 0;
    qsizetype m_urlGiven = 0;
    qsizetype m_descriptionGiven = 0;
    bool m_settingTitle = false;
    bool m_titleUserEdited = false;
    bool m_urlInvalid = false;
};

} // namespace qn
