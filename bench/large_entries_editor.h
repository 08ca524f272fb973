#pragma once

// The large entries' editor steps that change what is stored or look through the tags: the save of
// an entry with 10,000 and 100,000 tags (the time until the changed title and every tag are stored,
// beside the time one transaction takes to write that many tags and their pairings, measured in the
// same round), and the tag field's suggestions for two typed letters in the editor of entries with
// 5,000 and 20,000 chosen tags (the time until they show). For each the UI thread's longest stretch
// meanwhile is recorded by the program's probe.

#include "bench_support.h"
#include "bench_window.h"
#include "core/domain/entities/user_entity.h"
#include "database/daos/tags_dao.h"
#include "services/repositories/link_repository_impl.h"
#include "shell/app_services.h"

#include <QKeyEvent>
#include <QQuickItem>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qn::bench {

class LargeEntriesEditorSteps {
public:
    struct Probe {
        // Starts a step's watch of the UI thread.
        std::function<void()> restart;
        // Ends it, under the step's name.
        std::function<void(const std::string&)> record;
    };

    LargeEntriesEditorSteps(AppShell& shell, AppServices& services, Probe probe)
        : m_shell(shell), m_services(services), m_root(shell.window()->contentItem()), m_probe(std::move(probe)) {}

    // The entries whose tags are suggested (carrying tags of the large entries, so the catalogue
    // stays as the other steps see it), and the entry the write of the baseline pairs its tags with.
    void setUp() {
        for (const Suggested& entry : kSuggested) {
            const QString id = QString::fromLatin1(entry.id);
            runSync(m_services.linkRepository()->saveLink(entryOf(id, QStringLiteral("Chosen tags"))));
            QStringList tagIds;
            for (int i = 0; i < entry.tags; ++i) {
                tagIds << QStringLiteral("%1-%2").arg(QLatin1String(entry.tagPrefix)).arg(i);
            }
            runSyncVoid(m_services.database()->transaction(
                [id, tagIds](db::DbConnection& c) { TagsDao::setTagsForLink(c, id, tagIds); }));
        }
        runSync(m_services.linkRepository()->saveLink(entryOf(kBaselineLink, QStringLiteral("Baseline"))));
    }

    // The save of each large entry and the suggestions of each entry with chosen tags.
    void round(int round) {
        save(QStringLiteral("many-tags"), 10'000, "10,000 tags", round);
        save(QStringLiteral("most-tags"), 100'000, "100,000 tags", round);
        for (const Suggested& entry : kSuggested) {
            suggest(QString::fromLatin1(entry.id), entry.tags, entry.label);
        }
    }

    // The times of the steps, median (min-max) over the rounds.
    void summary() const {
        std::printf("\neditor steps, time until done in ms, median (min-max) of the rounds:\n");
        for (const auto& [step, times] : m_times) {
            std::printf("%-44s %10.1f (%8.1f-%8.1f)\n", step.c_str(), median(times),
                        *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
        }
        for (const auto& [label, ratios] : m_ratios) {
            std::printf("%-44s %10.1f (%8.1f-%8.1f)\n", label.c_str(), median(ratios),
                        *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        }
    }

private:
    struct Suggested {
        const char* id;
        int tags;
        const char* label;
        // The tags the entry carries: the first of those of a large entry.
        const char* tagPrefix;
    };
    static constexpr Suggested kSuggested[] = {{"chosen-5k", 5'000, "5,000 chosen tags", "tag"},
                                              {"chosen-20k", 20'000, "20,000 chosen tags", "tag100k"}};
    inline static const QString kBaselineLink = QStringLiteral("tag-write-baseline");

    [[noreturn]] static void fail(const char* what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    }

    static LinkEntity entryOf(const QString& id, const QString& title) {
        LinkEntity link;
        link.id = id;
        link.userId = kGuestUserId;
        link.workspaceId = kGuestUserId;
        link.url = QStringLiteral("https://example.com/editor/") + id;
        link.title = title;
        link.sourceType = QStringLiteral("manual");
        link.aiProcessingState = QStringLiteral("completed");
        link.createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600);
        link.updatedAt = link.createdAt;
        return link;
    }

    // `count` new tags and their pairings with the entry, as the tagged entries were written.
    static void writeTags(db::DbConnection& c, const QString& linkId, const QString& prefix, int count,
                          const QString& userId) {
        QStringList ids;
        ids.reserve(count);
        for (int i = 0; i < count; ++i) {
            TagsCompanion tag;
            tag.id = QStringLiteral("%1-%2").arg(prefix).arg(i);
            tag.userId = userId;
            tag.name = QStringLiteral("%1-name-%2").arg(prefix).arg(i);
            TagsDao::insertTag(c, tag);
            ids << tag.id.value();
        }
        TagsDao::setTagsForLink(c, linkId, ids);
    }

    QObject* editor() const {
        QQuickItem* view = findShown(m_root, QStringLiteral("linkEditorView"));
        return view ? view->property("editor").value<QObject*>() : nullptr;
    }

    // The entry's detail, then its editor over it with every tag in its field.
    void openEditor(const QString& id, int tags) {
        m_shell.router()->push(QStringLiteral("/link/") + id);
        if (!waitUntil([&] {
                QQuickItem* strip = findShown(m_root, QStringLiteral("detailTags"));
                return windowAtRest(m_shell) && strip && strip->property("count").toInt() == tags;
            }, 600'000)) {
            fail("a detail did not show its tags");
        }
        m_shell.router()->push(QStringLiteral("/link/") + id + QStringLiteral("/edit"));
        if (!waitUntil([&] {
                QQuickItem* view = findShown(m_root, QStringLiteral("linkEditorView"));
                QQuickItem* chips = findShown(m_root, QStringLiteral("tagChips"));
                QObject* model = chips ? chips->property("model").value<QObject*>() : nullptr;
                return windowAtRest(m_shell) && view && view->property("frameStep").toInt() == 2 && model &&
                       model->property("chipCount").toInt() == tags;
            }, 600'000)) {
            fail("the editor did not show the tags");
        }
        settle();
    }

    void backHome() {
        while (m_shell.router()->canPop()) {
            m_shell.router()->pop();
            if (!waitUntil([&] { return windowAtRest(m_shell); })) {
                fail("a screen did not close");
            }
        }
        if (!waitUntil([&] { return windowAtRest(m_shell) && findShown(m_root, QStringLiteral("homeScreen")); })) {
            fail("the home list did not show again");
        }
        settle();
    }

    static void settle() { waitUntil([] { return false; }, 300); }

    QString storedTitle(const QString& id) {
        return runSync(m_services.database()->customSelectValue(QStringLiteral("SELECT title FROM links WHERE id = ?"),
                                                                {id}))
            .toString();
    }
    int storedPairings(const QString& id) {
        return runSync(m_services.database()->customSelectValue(
                           QStringLiteral("SELECT COUNT(*) FROM link_tags WHERE link_id = ?"), {id}))
            .toInt();
    }

    // The title changed and saved: the time until the editor closes with the title and every tag
    // stored; then, beside it, one transaction writing as many new tags and their pairings.
    void save(const QString& id, int tags, const char* label, int round) {
        openEditor(id, tags);
        QObject* form = editor();
        QQuickItem* button = findShown(m_root, QStringLiteral("editorSave"));
        if (!form || !button) {
            fail("the editor has no save");
        }
        const QString title = QStringLiteral("Saved in round %1").arg(round);
        QMetaObject::invokeMethod(form, "editTitle", Q_ARG(QString, title));
        m_probe.restart();
        const BenchClock::time_point start = BenchClock::now();
        QMetaObject::invokeMethod(button, "clicked");
        if (!waitUntil([&] { return !findShown(m_root, QStringLiteral("linkEditorView")) && windowAtRest(m_shell); },
                       600'000)) {
            fail("the save did not end");
        }
        const double saved = msSince(start);
        settle();
        const std::string step = std::string("save: ") + label;
        m_probe.record(step);
        if (storedTitle(id) != title || storedPairings(id) != tags) {
            fail("the save did not store the title and every tag");
        }
        m_times[step].push_back(saved);

        const QString prefix = QStringLiteral("baseline-%1").arg(round);
        const BenchClock::time_point write = BenchClock::now();
        runSyncVoid(m_services.database()->transaction(
            [prefix, tags](db::DbConnection& c) { writeTags(c, kBaselineLink, prefix, tags, kGuestUserId); }));
        const double written = msSince(write);
        runSyncVoid(m_services.database()->transaction([prefix](db::DbConnection& c) {
            c.executeUpdate(QStringLiteral("DELETE FROM link_tags WHERE link_id = ?"), {kBaselineLink},
                            {QStringLiteral("link_tags")});
            c.deleteWhere(TagsTable::info(), QStringLiteral("id LIKE ?"), {prefix + QStringLiteral("-%")});
        }));
        m_times[std::string("one transaction writes ") + label].push_back(written);
        m_ratios[std::string("save / one transaction: ") + label].push_back(saved / written);
        std::printf("%-34s %12.1f ms to store, %.1f ms in one transaction (%.1f x)\n", step.c_str(), saved, written,
                    saved / written);
        backHome();
    }

    void type(QChar letter) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(letter));
        QCoreApplication::sendEvent(m_shell.window(), &press);
        QCoreApplication::sendEvent(m_shell.window(), &release);
    }

    // "ta" typed into the tag field: the time until the suggestions show.
    void suggest(const QString& id, int tags, const char* label) {
        openEditor(id, tags);
        QQuickItem* input = findShown(m_root, QStringLiteral("tagInput"));
        if (!input) {
            fail("the editor has no tag field");
        }
        input->forceActiveFocus();
        settle();
        m_probe.restart();
        const BenchClock::time_point start = BenchClock::now();
        type(u't');
        type(u'a');
        if (!waitUntil([&] {
                QQuickItem* box = findShown(m_root, QStringLiteral("tagSuggestions"));
                return box && box->height() > 0 && findShown(box, QStringLiteral("tagSuggestion0"));
            })) {
            fail("the suggestions did not show");
        }
        const double shown = msSince(start);
        settle();
        const std::string step = std::string("suggestions: ") + label;
        m_probe.record(step);
        m_times[step].push_back(shown);
        // The typed letters go again, so that the editor closes without a question.
        input->setProperty("text", QString());
        QMetaObject::invokeMethod(input, "textEdited");
        settle();
        backHome();
    }

    AppShell& m_shell;
    AppServices& m_services;
    QQuickItem* m_root;
    Probe m_probe;
    std::map<std::string, std::vector<double>> m_times;
    std::map<std::string, std::vector<double>> m_ratios;
};

} // namespace qn::bench
