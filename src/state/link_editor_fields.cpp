/*
 * Holds the title, address and description of one link while it is edited, and keeps text put in
 * by the program apart from text typed by the user. Given text is stored whole and its length
 * remembered; typed text passes through editorTypedText with a limit and that length. Signals
 * report new limits, new texts, user edits and the invalid mark.
 */
#include "state/link_editor_fields.h"

#include "core/constants/app_constants.h"
#include "core/utils/web_url_policy.h"

#include <QUrl>

namespace qn {

void LinkEditorFields::give(const QString& url, const QString& description) {
    m_givenUrl = url;
    m_givenUrlShown = webAddressDisplayText(url);
    m_url = m_givenUrlShown;
    m_description = description;
    m_urlGiven = m_url.size();
    m_descriptionGiven = m_description.size();
    emit limitsChanged();
}

// A title the field is given is kept whole: titles arrive longer than the user may type.
void LinkEditorFields::setTitle(const QString& text) {
    m_titleGiven = text.size();
    emit limitsChanged();
    // While this flag is up, touchTitle() ignores calls, so handlers of the first textsChanged()
    // do not mark the title as edited by the user.
    m_settingTitle = true;
    m_title = text;
    emit textsChanged();
    m_settingTitle = false;
    emit textsChanged();
}

bool LinkEditorFields::titleFillWanted(const QString& title, const QString& url) {
    const QString host = QUrl(url.trimmed()).host();
    const bool titleOpen = title.isEmpty() || (!host.isEmpty() && title.compare(host, Qt::CaseInsensitive) == 0);
    return titleOpen && isSafeWebUrl(url);
}

void LinkEditorFields::fillTitle(const QString& fetched) {
    if (fetched.trimmed().isEmpty() || !titleFillWanted(m_title.trimmed(), url().trimmed())) {
        return;
    }
    // Given like a stored title, not typed: it stays whole, and the field's limit is only for typing.
    setTitle(fetched.trimmed());
}

void LinkEditorFields::editTitle(const QString& text) {
    if (text == m_title) {
        return;
    }
    m_title = editorTypedText(text, kEditorMaxTitleChars, m_titleGiven);
    m_titleUserEdited = true;
    emit textsChanged();
    emit edited();
}

void LinkEditorFields::touchTitle() {
    if (!m_settingTitle) {
        m_titleUserEdited = true;
    }
}

void LinkEditorFields::editUrl(const QString& text) {
    if (text == m_url) {
        return;
    }
    m_url = editorTypedText(text, kEditorMaxUrlChars, m_urlGiven);
    // A real change of the address withdraws the invalid mark; equal text has already returned
    // above and leaves it standing.
    if (m_urlInvalid) {
        m_urlInvalid = false;
        emit changed();
    }
    emit textsChanged();
    emit edited();
}

void LinkEditorFields::editDescription(const QString& text) {
    if (text == m_description) {
        return;
    }
    m_description = editorTypedText(text, AppConstants::kMaxContentChars, m_descriptionGiven);
    emit textsChanged();
    emit edited();
}

void LinkEditorFields::markUrlInvalid() {
    m_urlInvalid = true;
    emit changed();
}

} // namespace qn
