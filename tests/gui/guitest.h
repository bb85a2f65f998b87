// Shared pieces of the GUI tests: a private working directory (the profile lives there) and
// a main window built the way the start-up builds it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "services/textstore.h"
#include "settings/profile.h"
#include "tests/support/scratch.h"
#include "ui/controls/controls.h"
#include "ui/mainwindow.h"
#include "ui/tracklist.h"

class GuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        oldCwd_ = cwd;
        ASSERT_EQ(::chdir(dir_.path().toLocal8Bit().constData()), 0);
        ::setenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit().constData(), 1);
        // The user's own store of trusted plug-ins is never touched.
        config_.emplace("XDG_CONFIG_HOME", Path("config"));
        store_ = OpenTextStore();
        SetProgramTextStore(store_);
        RegisterMainClientClass();
        RegisterCustomControls();
    }
    void TearDown() override {
        frame_.reset();
        SetProgramTextStore(nullptr);
        CloseTextStore(store_);
        config_.reset();
        [[maybe_unused]] int rc = ::chdir(oldCwd_.c_str());
    }
    std::string Path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
    void WriteText(const char* app, const char* key, const char* text) {
        HINI hini = OpenSettings(kProfileName);
        ASSERT_NE(hini, 0u);
        ASSERT_TRUE(WriteSetting(hini, app, key, text, 0));
        CloseSettings(hini);
    }
    void WriteInt(const char* app, const char* key, std::int32_t value) {
        HINI hini = OpenSettings(kProfileName);
        ASSERT_NE(hini, 0u);
        ASSERT_TRUE(WriteSetting(hini, app, key, &value, 4));
        CloseSettings(hini);
    }
    // Nothing a test does reaches a server beyond this machine: no lookup goes online by itself
    // after a scan, and MusicBrainz and its cover images stay off unless the test points them
    // at a server of its own on 127.0.0.1.
    void KeepLookupsLocal() {
        WriteInt("CDDB", "AutoLookup", 0);
        WriteInt("MusicBrainz", "Use", 0);
        WriteInt("CoverArt", "Use", 0);
    }
    // Builds the frame and its client as start-up steps 7 and 13 do, and shows it at the size.
    MainClient* MakeMainWindow(int width = 600, int height = 500) {
        frame_ = std::make_unique<MainFrame>();
        EXPECT_TRUE(frame_->BuildMenuBar());
        MainClient* client = frame_->Client();
        EXPECT_NE(client, nullptr);
        if (client == nullptr || !client->BuildControls())
            return nullptr;
        SetUpTrackList(client->Tracks());
        frame_->resize(width, height);
        frame_->show();
        QApplication::processEvents();
        return client;
    }

    QTemporaryDir dir_;
    std::optional<testfiles::EnvValue> config_;
    std::string oldCwd_;
    TextStore* store_ = nullptr;
    std::unique_ptr<MainFrame> frame_;
};

// Acts on the modal window from a timer that fires inside its modal loop, until `act` says it
// is done.
inline void WhenModal(std::function<bool(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal != nullptr && act(modal)) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}
