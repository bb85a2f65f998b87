// Every picture the program loads by identifier is compiled in, parses cleanly with Qt's SVG
// renderer (a broken reference or a parse error only warns and draws less), has the size its
// window expects, and actually paints at 1x and 2x.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QStringList>
#include <QSvgRenderer>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/cachehome.h"

namespace {

struct PictureCase {
    const char* name;
    int width;
    int height;
};

void PrintTo(const PictureCase& c, std::ostream* out) {
    *out << c.name << ".svg";
}

// Toolbar buttons are 30 by 30, so their bitmaps are 24 by 24; the drive-info marks sit beside
// a text line; track icons are 32 by 32 and are scaled to 16 by 16 for mini icons.
const PictureCase kPictures[] = {
    {"5000", 24, 24},    {"5001", 24, 24},      {"5002", 24, 24}, {"5003", 24, 24},
    {"5103", 24, 24},    {"1400", 16, 16},      {"1401", 16, 16}, {"1402", 16, 16},
    {"1403", 400, 240},  {"product", 400, 240}, {"800", 32, 32},  {"805", 32, 32},
    {"quillet", 64, 64},
};

QStringList g_warnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

// Share of pixels with some opacity: a picture whose shapes were dropped comes out empty.
double CoveredShare(const QImage& image) {
    long covered = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                ++covered;
    return double(covered) / (double(image.width()) * image.height());
}

class PictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureTest, LoadsCleanlyAtItsSizeAndPaintsAtOneAndTwoTimes) {
    const PictureCase& c = GetParam();
    const QString path = QStringLiteral(":/pictures/%1.svg").arg(QLatin1String(c.name));
    g_warnings.clear();
    QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    QSvgRenderer renderer(path);
    std::vector<double> shares;
    for (int scale : {1, 2}) {
        QImage image(c.width * scale, c.height * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        renderer.render(&painter);
        painter.end();
        shares.push_back(CoveredShare(image));
    }
    qInstallMessageHandler(previous);

    ASSERT_TRUE(renderer.isValid()) << path.toStdString();
    EXPECT_EQ(renderer.defaultSize(), QSize(c.width, c.height)) << path.toStdString();
    EXPECT_TRUE(g_warnings.isEmpty())
        << path.toStdString() << ": " << g_warnings.join(QStringLiteral("; ")).toStdString();
    for (double share : shares)
        EXPECT_GT(share, 0.2) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureTest, ::testing::ValuesIn(kPictures),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing compiled in that the table does not know, so a renamed file cannot go unnoticed.
TEST(PictureSet, ResourceHoldsExactlyTheKnownPictures) {
    QSet<QString> expected;
    for (const PictureCase& c : kPictures)
        expected << QString::fromLatin1(c.name) + ".svg";
    const QStringList present = QDir(QStringLiteral(":/pictures")).entryList(QDir::Files);
    EXPECT_EQ(QSet<QString>(present.begin(), present.end()), expected);
}

}  // namespace

int main(int argc, char** argv) {
    // Test discovery runs the program without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testfiles::UsePrivateCacheHomes();
    return RUN_ALL_TESTS();
}
