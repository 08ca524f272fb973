#pragma once

#include "services/launcher/url_launcher.h"

#include <QList>

#include <functional>

namespace qn::test {

// Records the addresses it is asked to open; answers `opens`. onOpen runs for each address (a test
// plays the browser there).
class FakeUrlLauncher final : public UrlLauncher {
public:
    QCoro::Task<bool> openUrl(QUrl url) override {
        opened.append(url);
        if (onOpen) {
            onOpen(url);
        }
        co_return opens;
    }
    // Only files the desktop launcher would open are recorded and answered with `opens`.
    QCoro::Task<bool> openLocalFile(QString path) override {
        if (!DesktopUrlLauncher::openableLocalFile(path)) {
            co_return false;
        }
        openedFiles.append(path);
        co_return opens;
    }

    QList<QUrl> opened;
    QList<QString> openedFiles;
    bool opens = true;
    std::function<void(const QUrl&)> onOpen;
};

} // namespace qn::test
