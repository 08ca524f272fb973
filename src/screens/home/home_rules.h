#pragma once

// The home screen's rules that need no window: the window of built cards, the addresses the home
// screen opens on the product web site, and the texts chosen from what it shows.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace qn {

// How many cards the home list builds: a window at the start of the list, widened by a step when
// the user scrolls near the end of what is built, and started again for a different list.
struct LinkListWindow {
    static constexpr int kStep = 50;
    // Within this many pixels of the end of the built part the window widens.
    static constexpr double kWidenDistance = 480;

    // Cards built for a window over `linkCount` links.
    static int built(int window, int linkCount);
    // The window after a scroll to `offset` of `maxExtent` (the largest offset): widened by a step
    // (never past the links) once the offset is within kWidenDistance of the end.
    static int afterScroll(int window, int linkCount, double offset, double maxExtent);
    // Offsets below are measured from the start of the first card, where the cards built so far
    // take `cardsExtent` and the rows after them count at `rowHeight` a row (the scroll bar stands
    // for the whole list so).
    // The row at `offset` when it lies past the cards, else -1 (the cards hold the place).
    static int rowAtOffset(double offset, double cardsExtent, int built, int linkCount, double rowHeight);
    // The window with cards down to `end`: a step past the row there (never past the links, never
    // narrower).
    static int reaching(int window, int linkCount, double end, double cardsExtent, int built, double rowHeight);
};

// What tells one list from another for the window: its length and its first and last ids.
struct LinkListIdentity {
    int count = 0;
    QString firstId;
    QString lastId;

    // A list counts as a different one when the length, the first id (both lists non-empty) or
    // the last id differs.
    bool differsFrom(const LinkListIdentity& other) const;
};

// Where the home list stood, by its entries rather than its rows, so that it is found again after
// entries came or went while the list was out of sight: the entry at the view's top (and how far
// the view stood into it) and the current entry, each with its neighbours. An entry that has gone
// meanwhile leaves its place to the one that took it (the one after it), or to the one before it
// when it was the last.
class LinkListPlace {
public:
    LinkListPlace() = default;
    // The place in the list of `ids`: the rows at the view's top and of the current entry (-1 none).
    LinkListPlace(const QStringList& ids, int topRow, double intoTop, int currentRow);

    bool isEmpty() const { return m_top.id.isEmpty() && m_current.id.isEmpty(); }
    // The rows in the list of `ids` now; -1 when neither the entry nor a neighbour is listed.
    int topRowIn(const QStringList& ids) const { return m_top.rowIn(ids); }
    int currentRowIn(const QStringList& ids) const { return m_current.rowIn(ids); }
    // How far below the top row's start the view stood (negative: above it, in the list's margin).
    double intoTop() const { return m_intoTop; }

private:
    struct Anchor {
        QString id;
        QString after;
        QString before;

        Anchor() = default;
        Anchor(const QStringList& ids, int row);
        int rowIn(const QStringList& ids) const;
    };

    Anchor m_top;
    Anchor m_current;
    double m_intoTop = 0;
};

// The product web site's pages. `site` is the site's base address (a build setting).
QUrl releaseNotesUri(const QString& site, const QString& languageCode);
QUrl shareHelpPageUri(const QString& site, const QString& languageCode);

// The address of a download page in the user's language: a page whose last path segment is "apps"
// becomes "/<language>/apps" (its "lang" query value dropped); another page gets "lang" added
// unless it has one. None for anything that is not a web address.
std::optional<QUrl> localizedAppsDownloadUrl(const QString& downloadUrl, const QString& languageCode);

// The store link opens only for these schemes.
bool isOpenableStoreLink(const QUrl& link);

// The clipboard prompt's preview: the address when there is one, else the text, cut to 57
// characters and "..." when longer than 60.
QString clipboardPreviewText(const QString& url, const QString& rawText);

// Whether an entry has a text worth reading aloud: not a file capture, and a description of at
// least 40 characters or a summary (both trimmed).
bool hasReadAloudText(const QString& sourceType, const QString& description, const QString& summary);

} // namespace qn
