// The viewer's artwork and help: every icon the code names exists and is a
// drawn pictogram, the about box and credits carry real content, and help
// finds the user guide that ships with the program.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>

#include <cstdlib>
#include <map>
#include <set>

#include "ClientTestPaths.h"
#include "CAboutDlg.h"
#include "HelpContent.h"
#include "QtTestApp.h"

namespace ovra {
namespace {

// Every resource path ":/images/…" written in the viewer's sources.
std::set<QString> IconsNamedInSources()
{
    std::set<QString> names;
    const QRegularExpression pattern(R"(:/images/[A-Za-z0-9_.]+)");
    QDirIterator files(test::ClientSourceFolder(), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = pattern.globalMatch(text); match.hasNext();)
            names.insert(match.next().captured(0));
    }
    return names;
}

// Opaque pixels per colour, 4 bits a channel so that anti-aliasing does not
// count as colours of their own.
std::map<QRgb, int> OpaqueColours(const QImage& image)
{
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                ++counts[pixel & 0xF0F0F0];
        }
    return counts;
}

class HelpAndIcons : public ::testing::Test
{
protected:
    void SetUp() override { test::TestApp(); }
};

TEST_F(HelpAndIcons, EveryIconTheCodeNamesIsAPictogramOfAtLeastTwoColours)
{
    const std::set<QString> names = IconsNamedInSources();
    ASSERT_GE(names.size(), 25u) << "the scan found too few icon names in " << test::ClientSourceFolder().toStdString();
    std::map<QByteArray, QString> seen; // rendered pixels -> icon, so no two actions share a picture
    // A sheet of every icon at 16, 32 and 64 px, kept as an artefact for review.
    QImage sheet(120, 70 * int(names.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    int row = 0;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(QFile::exists(name)) << "missing from the resources";
        const QIcon icon(name);
        ASSERT_FALSE(icon.isNull());
        // Sharp at every size the toolbars and high-DPI screens ask for.
        for (int side : {16, 24, 32, 64})
            EXPECT_EQ(icon.pixmap(side, side).size(), QSize(side, side)) << side;
        painter.drawPixmap(2, row * 70 + 24, icon.pixmap(16, 16));
        painter.drawPixmap(22, row * 70 + 16, icon.pixmap(32, 32));
        painter.drawPixmap(58, row * 70 + 2, icon.pixmap(64, 64));
        ++row;
        const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
        const std::map<QRgb, int> colours = OpaqueColours(image);
        int opaque = 0, coloursOfWeight = 0;
        for (const auto& [colour, count] : colours) {
            opaque += count;
            coloursOfWeight += count >= 12 ? 1 : 0;
        }
        EXPECT_GE(coloursOfWeight, 2) << "a single-colour icon";
        // A shape: neither a speck nor a filled square.
        EXPECT_GT(opaque, 32 * 32 / 10);
        EXPECT_LT(opaque, 32 * 32 * 95 / 100);
        const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
        const auto [previous, added] = seen.emplace(pixels, name);
        EXPECT_TRUE(added) << "looks the same as " << previous->second.toStdString();
    }
    painter.end();
    QDir().mkpath(test::ClientArtefactsFolder());
    sheet.save(test::ClientArtefactsFolder() + "/icons.png");
}

TEST_F(HelpAndIcons, AboutBoxAndCreditsCarryNoPlaceholders)
{
    CAboutDlg box;
    QStringList texts;
    for (QLabel* label : box.findChildren<QLabel*>())
        texts << label->text() << label->toolTip();
    const QLabel* logo = box.findChild<QLabel*>("m_labelLogo");
    ASSERT_NE(logo, nullptr);
    EXPECT_FALSE(logo->pixmap(Qt::ReturnByValue).isNull());
    texts << AcknowledgementsText();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains("example", Qt::CaseInsensitive)) << text.toStdString();
    EXPECT_TRUE(box.findChild<QLabel*>("m_labelInfo")->text().contains("Opticore"));
    box.show();
    QDir().mkpath(test::ClientArtefactsFolder());
    box.grab().save(test::ClientArtefactsFolder() + "/about.png");
    for (const char* credit : {"Qt", "QCustomPlot", "OpenCV", "pugixml", "zlib", "JPEG", "Asio", "icons"})
        EXPECT_TRUE(AcknowledgementsText().contains(credit)) << credit;
}

TEST_F(HelpAndIcons, HelpOpensTheShippedGuideUnlessTheDocumentationPathIsSet)
{
    const QString guide = UserGuideIndex(test::ClientProgramFolder());
    QFile file(guide);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << guide.toStdString();
    const QString page = QString::fromUtf8(file.readAll());
    for (const char* section : {"id=\"find\"", "id=\"features\"", "id=\"acquisition\"", "id=\"processing\"",
                                "id=\"recording\"", "id=\"ip\"", "id=\"trouble\""})
        EXPECT_TRUE(page.contains(section)) << section;
    // The window does not search when it starts (the device list is empty
    // until the user asks): the guide says so and how to search.
    const QString finding = page.mid(page.indexOf("id=\"find\""), 600);
    EXPECT_FALSE(page.contains("searches for cameras when it starts"));
    EXPECT_TRUE(finding.contains("empty when the viewer starts")) << finding.toStdString();
    EXPECT_TRUE(finding.contains("Press <b>Find Devices</b>")) << finding.toStdString();

    const char* saved = std::getenv("OPTICORE_DOC_PATH");
    const QByteArray restore = saved ? QByteArray(saved) : QByteArray();
    unsetenv("OPTICORE_DOC_PATH");
    EXPECT_EQ(HelpIndexPath(), UserGuideIndex(QCoreApplication::applicationDirPath()));
    setenv("OPTICORE_DOC_PATH", "/opt/docs", 1);
    EXPECT_EQ(HelpIndexPath(), "/opt/docs/API/htmlAPI/index.html");
    if (saved)
        setenv("OPTICORE_DOC_PATH", restore.constData(), 1);
    else
        unsetenv("OPTICORE_DOC_PATH");
}

} // namespace
} // namespace ovra
