#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <thread>

#include "guitest.h"
#include "ui/controls/browsedir.h"
#include "ui/layoutgeometry.h"
#include "ui/pictures.h"
#include "ui/productinfo.h"
#include "ui/qtprompt.h"
#include "ui/template.h"

namespace {

// The box runs its own modal loop inside the GUI thread's event handling, so the test acts on
// it through WhenModal.
void WaitForThread(std::thread& t, std::atomic<bool>& done) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    t.join();
}

TEST_F(GuiTest, WorkerBoxesAreShownOnTheGuiThreadAndBlockOnlyTheWorker) {
    QtPromptService service;
    SetPromptService(&service);
    std::atomic<int> answer{0};
    std::atomic<bool> done{false};
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int id = 0;
    WhenModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        id = ControlId(box);
        EXPECT_EQ(answer.load(), 0);  // the worker still waits
        box->button(QMessageBox::Yes)->click();
        return true;
    });
    std::thread worker([&] {
        MessageBoxRequest request;
        request.caption = "Overwrite";
        request.text = "File exists. Overwrite?";
        request.style = MB_YESNO | MB_QUERY | MB_MOVEABLE;
        request.windowId = 77;
        answer = PromptMessageBox(request);
        done = true;
    });
    WaitForThread(worker, done);
    EXPECT_EQ(answer.load(), MBID_YES);
    EXPECT_EQ(title, "Overwrite");
    EXPECT_EQ(text, "File exists. Overwrite?");
    EXPECT_EQ(icon, QMessageBox::Question);
    EXPECT_EQ(id, 77);

    std::atomic<int> chosen{-2};
    std::atomic<bool> chooserDone{false};
    int lines = 0;
    WhenModal([&](QWidget* modal) {
        auto* list = modal->findChild<QListWidget*>();
        if (list == nullptr)
            return false;
        lines = list->count();
        // Rows count from 0, so row 1 is "jazz 2 Second" and accepting must give the worker 1.
        list->setCurrentRow(1);
        qobject_cast<QDialog*>(modal)->accept();
        return true;
    });
    std::thread chooser([&] {
        ChoiceRequest request;
        request.caption = "Inexact matches";
        request.lines = {"rock 1 First", "jazz 2 Second"};
        chosen = PromptChoice(request);
        chooserDone = true;
    });
    WaitForThread(chooser, chooserDone);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(chosen.load(), 1);
    // The service is a local of this test, so its registration has to end before it does.
    SetPromptService(nullptr);
}

TEST_F(GuiTest, ProductDialogIsSizedByItsPictureAndClosesOnAClick) {
    QSize picture = PictureSize(1403);
    ProductInfoDialog* dialog = ShowStartupPicture();
    ASSERT_TRUE(dialog->Built());
    // The picture decides the size: one of 300 by 200 would give a dialog of 320 by 260.
    EXPECT_EQ(dialog->size(), QSize(picture.width() + 20, picture.height() + 60));
    QRect desktop = DesktopRect(dialog);
    LayoutRect at = QueryScreenPos(dialog);
    EXPECT_EQ(at.x, (desktop.width() - dialog->width()) / 2);
    EXPECT_EQ(at.y, (desktop.height() - dialog->height()) / 2);
    for (int id : {461, 462, 463})
        EXPECT_NE(FindControl(dialog, id), nullptr) << id;
    // The two lines span the picture's width from their position, 16 pixels high.
    QWidget* author = FindControl(dialog, 463);
    EXPECT_EQ(author->height(), 16);
    EXPECT_EQ(author->x() + author->width(), picture.width());
    EXPECT_TRUE(dialog->isVisible());
    QTest::mouseClick(dialog, Qt::LeftButton);
    // The click only hides the dialog; the object stays alive for the second dismissal, and the
    // test deletes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 5000));
    // The later dismissal by the start-up does nothing further.
    dialog->done(1);
    delete dialog;
}

// The product picture compiled in as drawn at build time is the picture its SVG file gives now:
// a stale or damaged one would show another picture at start-up than the dialog at 2x.
TEST_F(GuiTest, ProductPictureDrawnAtBuildTimeIsItsSvgFileDrawnNow) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/pictures/1403.argb")));
    const QSize size = PictureSize(1403);
    const QImage prepared =
        LoadPicture(1403).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage drawn =
        LoadPicture(1403, size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(prepared.size(), QSize(400, 240));
    EXPECT_EQ(prepared, drawn);
}

// A picture icon not drawn yet says the size the SVG icon engine would, for square and other
// asked sizes, so that a view laid out before its first paint keeps the same geometry.
TEST_F(GuiTest, PictureIconSaysTheSvgEnginesSizeBeforeItIsDrawn) {
    for (int id : {800, 5000, 1400, 1403}) {
        for (QSize asked : {QSize(32, 32), QSize(16, 16), QSize(40, 20), QSize(10, 50)}) {
            const QIcon deferred = LoadPictureIcon(id);
            const QIcon real(PicturePath(id));
            EXPECT_EQ(deferred.actualSize(asked), real.actualSize(asked)) << id;
        }
    }
}

TEST_F(GuiTest, DirectoryBrowserGivesTheStartBackWhenCancelled) {
    std::string start = Path("");
    BrowseDirInfo info;
    // The pointer refers to start's own buffer, so start must stay unchanged until the comparison
    // below.
    info.currentDirectory = start.c_str();
    WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (dialog == nullptr)
            return false;
        dialog->reject();
        return true;
    });
    // This blocks until the timer rejects the dialog.
    EXPECT_EQ(BrowseForDirectory(1, nullptr, &info), 0);
    EXPECT_STREQ(info.result, start.c_str());
}

}  // namespace
