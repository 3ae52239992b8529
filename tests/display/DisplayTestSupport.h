#pragma once
// Shared fixture of the display tests: a fresh host with an active part
// document whose 3D-view scene the tests read, the add-in's application
// global pointing at it, and an NC system that is not the world system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/LSC.h"
#include "platform/host/HostApplication.h"
#include "platform/host/View3D.h"
#include "platform/os/Folders.h"
#include "shell/HostConnection.h"
#include "shell/Settings.h"

namespace displaytest {

using namespace zavek::host;

// NC origin at world (100, 50, 20); NC X along world Y, NC Y along world -X.
inline void SetTurnedLSC()
{
    const double x[3] = {0, 1, 0}, y[3] = {-1, 0, 0}, z[3] = {0, 0, 1};
    g_LSC.SetFromAxes(100, 50, 20, x, y, z);
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = ::testing::TempDir() + "displayXXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        ASSERT_NE(mkdtemp(buf.data()), nullptr);
        dir = buf.data();
        Host().Reset();
        Host().SetFolder(kFolderTemporary, dir + "/temp");
        Host().SetFolder(kFolderSettings, dir + "/settings");
        doc = Host().Documents()->Add(kDocumentPart, true);
        scene = DocumentScene(doc.Get());
        ASSERT_TRUE(scene);
        g_Api7Application = Host().Application7();
        g_Settings = SETTINGS();
        g_LSC.Clear();
    }
    void TearDown() override
    {
        g_Api7Application.Reset();
        g_LSC.Clear();
        Host().Reset();
        zavek::os::RemoveTree(dir);
    }
    const SceneObject& Only() const
    {
        EXPECT_EQ(scene->Count(), 1);
        return scene->Objects().begin()->second;
    }

    std::string dir;
    ComPtr<IDocument> doc;
    std::shared_ptr<Scene> scene;
};

} // namespace displaytest
