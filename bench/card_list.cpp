// The link card list: a window with a list view of 100,000 entries in the normal card layout,
// scrolled from top to bottom at a fixed step, one step per frame; beside it, in the same run, the
// same list view whose delegate is a plain two-line text. Reports frames per second and the worst
// frame time of each, per round.
//
// Run by hand from a Release build, under Xvfb for the default renderer:
//   cmake --preset bench && cmake --build build/bench --target card_list
//   xvfb-run -a -s "-screen 0 1280x800x24" build/bench/bench/card_list [rounds] [entries] [step]
// With QT_QPA_PLATFORM=offscreen it measures the software renderer instead.

#include "core/utils/favicon_disk_cache.h"
#include "screens/components/favicon/favicon_fetcher.h"
#include "services/favicon/favicon_service.h"
#include "state/components/favicon_icons.h"
#include "screens/theme/app_fonts.h"
#include "screens/window/root_window.h"

#include <QAbstractListModel>
#include <QGuiApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace qn;

namespace {

constexpr int kDomains = 50;

QString domainOf(int row) { return QStringLiteral("site%1.example.com").arg(row % kDomains); }

// Generated rows with the roles the card reads; nothing is stored per row.
class BenchLinkModel : public QAbstractListModel {
public:
    enum Role { Title = Qt::UserRole + 1, StoredTitle, Url, SourceType, CreatedAt, AiState, Private, Tags, Category,
                LocalPath, SyncBlocked };

    BenchLinkModel(int rows, QDateTime now) : m_rows(rows), m_now(std::move(now)) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex& index, int role) const override {
        const int row = index.row();
        switch (role) {
        case Title:
        case StoredTitle: return QStringLiteral("Saved page number %1 about something worth keeping").arg(row);
        case Url: return QStringLiteral("https://www.%1/articles/%2/a-readable-slug").arg(domainOf(row)).arg(row);
        case SourceType: return QStringLiteral("share_intent");
        case CreatedAt: return m_now.addSecs(-static_cast<qint64>(row) * 977);
        case AiState: return row % 7 == 0 ? QStringLiteral("pending") : QStringLiteral("completed");
        case Private: return row % 11 == 0;
        case Tags: {
            QVariantList tags;
            for (int i = 0; i < row % 5; ++i) {
                tags << QVariantMap{{QStringLiteral("name"), QStringLiteral("topic-%1").arg((row + i) % 40)},
                                    {QStringLiteral("linkCount"), i + 1}};
            }
            return tags;
        }
        case Category: return row % 3 == 0 ? QStringLiteral("Reading") : QString();
        case LocalPath: return QString();
        case SyncBlocked: return QVariant();
        default: return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override {
        return {{Title, "title"}, {StoredTitle, "storedTitle"}, {Url, "url"}, {SourceType, "sourceType"},
                {CreatedAt, "createdAt"}, {AiState, "aiProcessingState"}, {Private, "isPrivate"}, {Tags, "tags"},
                {Category, "categoryName"}, {LocalPath, "localMediaPath"}, {SyncBlocked, "syncBlockedReason"}};
    }

private:
    int m_rows;
    QDateTime m_now;
};

const char* const kCardList = R"(
import QtQuick
import Quorvelin
ListView {
    property var rows
    model: rows
    reuseItems: true
    delegate: LinkCard {
        required property var model
        width: ListView.view.width
        viewMode: 1
        link: model
        categoryName: model.categoryName
    }
})";

const char* const kPlainList = R"(
import QtQuick
import Quorvelin
ListView {
    property var rows
    model: rows
    reuseItems: true
    delegate: Column {
        required property string title
        required property string url
        width: ListView.view.width
        padding: 12
        Text { text: title; font.family: Theme.fontFamily; font.pixelSize: 14; color: Theme.colors.onSurface }
        Text { text: url; font.family: Theme.fontFamily; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
    }
})";

struct Result {
    double fps = 0;
    double meanMs = 0;
    double worstMs = 0;
    int frames = 0;
};

// Scrolls the list one step per frame from top to bottom and times the frames between steps.
Result scroll(QQuickWindow* window, QQuickItem* list, double step) {
    // frameSwapped comes from the render thread: its calls are queued, and one may still arrive
    // after the scroll ended, so the lambda keeps its state alive and checks the flag.
    struct State {
        std::vector<double> frames;
        QElapsedTimer sinceLast;
        bool done = false;
        double y = 0;
    };
    auto state = std::make_shared<State>();
    auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, list, [state, window, list, step] {
        auto& [frames, sinceLast, done, y] = *state;
        if (done) {
            return;
        }
        if (sinceLast.isValid()) {
            frames.push_back(static_cast<double>(sinceLast.nsecsElapsed()) / 1e6);
        }
        sinceLast.start();
        const double end = list->property("contentHeight").toDouble() - list->height();
        if (y >= end) {
            done = true;
            return;
        }
        y = std::min(end, y + step);
        list->setProperty("contentY", y);
        window->update();
    });
    window->update();
    while (!state->done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    QObject::disconnect(connection);
    const std::vector<double>& frames = state->frames;
    Result r;
    r.frames = static_cast<int>(frames.size());
    if (!frames.empty()) {
        double sum = 0;
        for (double f : frames) {
            sum += f;
            r.worstMs = std::max(r.worstMs, f);
        }
        r.meanMs = sum / static_cast<double>(frames.size());
        r.fps = 1000.0 / r.meanMs;
    }
    return r;
}

QByteArray iconBytes(int index) {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor::fromHsv(index * 7 % 360, 160, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int entries = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100000;
    const double step = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 1200.0;

    loadBundledFonts();
    QQmlEngine engine;
    prepareScreensEngine(engine);

    // Every site's icon is in the disk cache already, as after the first days of use.
    QTemporaryDir cache;
    FaviconService* favicons = &faviconIconsOf(&engine)->service();
    favicons->setCacheFolder(cache.filePath(QStringLiteral("qn_favicons")));
    favicons->setEndpoint(QUrl(QStringLiteral("http://127.0.0.1:9/favicons")));
    QDir().mkpath(favicons->cacheFolder());
    for (int i = 0; i < kDomains; ++i) {
        QFile file(favicons->cacheFolder() + QLatin1Char('/') +
                   faviconCacheFileName(QStringLiteral("site%1.example.com").arg(i), 32));
        if (file.open(QIODevice::WriteOnly)) {
            file.write(iconBytes(i));
        }
    }

    BenchLinkModel model(entries, QDateTime::currentDateTimeUtc());
    QQuickWindow window;
    window.resize(800, 800);
    window.setColor(QColor(0xF8, 0xFA, 0xFC));
    window.show();

    std::printf("card_list: %d entries, step %.0f px, %d rounds, platform %s\n", entries, step, rounds,
                qPrintable(QGuiApplication::platformName()));
    std::printf("%-6s %-6s %8s %9s %9s %8s\n", "round", "list", "frames", "fps", "mean ms", "worst ms");
    for (int round = 1; round <= rounds; ++round) {
        for (const auto& [name, source] : {std::pair{"plain", kPlainList}, std::pair{"cards", kCardList}}) {
            QQmlComponent component(&engine);
            component.setData(source, QUrl(QStringLiteral("qrc:/bench/List.qml")));
            if (component.isError()) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                return 1;
            }
            auto* list = qobject_cast<QQuickItem*>(
                component.createWithInitialProperties({{QStringLiteral("rows"), QVariant::fromValue(&model)}}));
            if (!list) {
                std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
                return 1;
            }
            list->setParentItem(window.contentItem());
            list->setSize(window.size());
            // Settle the first page before timing.
            for (int i = 0; i < 20; ++i) {
                QCoreApplication::processEvents();
            }
            const Result r = scroll(&window, list, step);
            std::printf("%-6d %-6s %8d %9.1f %9.2f %8.2f\n", round, name, r.frames, r.fps, r.meanMs, r.worstMs);
            std::fflush(stdout);
            delete list;
        }
    }
    return 0;
}
