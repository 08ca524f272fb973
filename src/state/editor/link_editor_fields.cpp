#include "state/editor/link_editor_fields.h"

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
    m_settingTitle = true;
    m_title = text;
    emit textsChanged();
    m_settingTitle = false;
    emit textsChanged();
}

bool LinkEditorFields::titleFillWanted(const QString& title, const QString& url) {
    const QUrl parsed(url.trimmed());
    // A title made from the host names it as it is shown, or (made before) as Qt spells it.
    const bool titleOpen = title.isEmpty() || (!parsed.host().isEmpty() && (title.compare(parsed.host(), Qt::CaseInsensitive) == 0 ||
                                                                          title.compare(webUrlDisplayHost(parsed), Qt::CaseInsensitive) == 0));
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

namespace {

// How many characters an edit put in at once: a paste, a drop, a text an input method commits.
qsizetype insertedAtOnce(const QString& before, const QString& after) {
    qsizetype head = 0;
    while (head < before.size() && head < after.size() && before.at(head) == after.at(head)) {
        ++head;
    }
    qsizetype tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before.at(before.size() - 1 - tail) == after.at(after.size() - 1 - tail)) {
        ++tail;
    }
    return after.size() - head - tail;
}

} // namespace

void LinkEditorFields::editUrl(const QString& text) {
    if (text == m_url) {
        return;
    }
    const QString held = editorTypedText(text, kEditorMaxUrlChars, m_urlGiven);
    // An address put in at once came from elsewhere, as a given one does: the field shows it as it
    // opens and keeps it as it came. What the user types letter by letter stands as typed.
    if (insertedAtOnce(m_url, held) > 1 && isSafeWebUrl(held) && webAddressDisplayText(held) != held) {
        m_givenUrl = held;
        m_givenUrlShown = webAddressDisplayText(held);
        m_urlGiven = std::max(m_urlGiven, m_givenUrlShown.size());
        emit limitsChanged();
        m_url = m_givenUrlShown;
    } else {
        m_url = held;
    }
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
