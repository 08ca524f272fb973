#pragma once

// Tests of the whole sync layer against the FakeBackend, one LayerDevice per installation, on the
// test's fake clock.

#include "layer_device.h"
#include "sync_test_fixture.h"

namespace qn::test {

class SyncLayerTest : public SyncPassTest {
protected:
    std::unique_ptr<LayerDevice> layerDevice(const QString& deviceId = QStringLiteral("device-l"),
                                             bool seed = true) {
        auto d = std::make_unique<LayerDevice>(backend->apiBase(), clock, deviceId);
        if (seed) {
            WorkspacesCompanion personal = WorkspacesCompanion::insert(QStringLiteral("personal"), kUser);
            personal.id = kPersonal;
            await(d->db->insert(personal));
            WorkspacesCompanion team = WorkspacesCompanion::insert(QStringLiteral("team"), QStringLiteral("owner-2"));
            team.id = kTeam;
            team.name = std::optional<QString>(QStringLiteral("Team"));
            await(d->db->insert(team));
        }
        return d;
    }

    std::optional<LinkEntry> rowOf(LayerDevice& d, const QString& id) { return await(d.db->linksDao().getLinkRowById(id)); }

    // A link row of the user written the way the repositories do.
    LinksCompanion layerLink(const QString& id, const QString& workspaceId, const QString& title) {
        return localLink(id, workspaceId, title);
    }

    static TagsCompanion tagRow(const QString& id, const QString& workspaceId, const QString& name) {
        TagsCompanion tag;
        tag.id = id;
        tag.userId = kUser;
        tag.workspaceId = std::optional<QString>(workspaceId);
        tag.name = name;
        return tag;
    }

    // Runs a sync run to its end, with the fake clock moved over its waits.
    void runSync(LayerDevice& d, bool force = false) { drive(syncTask(d, force)); }

    static QCoro::Task<bool> syncTask(LayerDevice& d, bool force) {
        co_await d.engine().triggerSync(force);
        co_return true;
    }
};

} // namespace qn::test
