// The least a Qt Widgets program does before its main window is mapped: a frame with a menu
// bar, a toolbar and a 12-row, 5-column tree view. bench/startup.py times it beside quillet to
// show what the toolkit itself costs on this machine.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QStandardItemModel>
#include <QToolBar>
#include <QTreeView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Qt baseline"));
    window.menuBar()->addMenu(QStringLiteral("&File"));
    window.addToolBar(QStringLiteral("Tools"))->addAction(QStringLiteral("WAV"));
    auto* model = new QStandardItemModel(12, 5, &window);
    for (int row = 0; row < 12; ++row)
        model->setItem(row, 0, new QStandardItem(QStringLiteral("Audio - Track  %1").arg(row + 1)));
    auto* view = new QTreeView;
    view->setModel(model);
    window.setCentralWidget(view);
    window.resize(640, 480);
    window.show();
    return app.exec();
}
