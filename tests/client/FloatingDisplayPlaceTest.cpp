// Where a floating display opens, for screens with and without room beside
// the main window.
#include <gtest/gtest.h>

#include "FloatingDisplayPlace.h"

namespace ovra {
namespace {

TEST(FloatingDisplayPlace, BesideTheWindowWhereThereIsRoomElseBesideTheImageView)
{
    const QRect screen(0, 0, 1366, 740); // below a 28-pixel panel
    const struct
    {
        const char* name;
        QRect window, image;
        QSize size;
        QRect expected;
    } cases[] = {
        {"room on the right", {0, 0, 900, 700}, {300, 80, 500, 500}, {400, 300}, {900, 0, 400, 300}},
        {"room on the left only", {500, 10, 866, 700}, {800, 80, 400, 500}, {400, 300}, {100, 10, 400, 300}},
        {"slid up to stay on the screen", {0, 500, 900, 200}, {300, 520, 500, 100}, {400, 300}, {900, 440, 400, 300}},
        {"room below only", {100, 0, 1266, 300}, {400, 80, 800, 200}, {640, 400}, {100, 300, 640, 400}},
        // The window fills the screen: the display goes over the docks
        // beside the image view, in the corner next to the image.
        {"no room: the docks' strip holds it whole",
         {0, 0, 1366, 740},
         {360, 60, 1006, 600},
         {303, 242},
         {57, 498, 303, 242}},
        // The wider strip, on the right, holds the larger display: made
        // smaller in its own shape rather than laid over the image.
        {"no room: made smaller beside the image",
         {0, 0, 1366, 740},
         {330, 90, 700, 600},
         {418, 350},
         {1030, 459, 336, 281}},
        {"no strip worth it: over the image's far corner, kept on the screen",
         {0, 0, 1366, 740},
         {330, 90, 700, 600},
         {1200, 700},
         {0, 0, 1200, 700}},
    };
    for (const auto& c : cases) {
        const QRect place = FloatingDisplayPlace(screen, c.window, c.image, c.size);
        EXPECT_EQ(place, c.expected) << c.name;
        EXPECT_TRUE(screen.contains(place)) << c.name;
    }
    // A wide screen with less room on each side of the window than the
    // display needs: beside the image view, whole.
    const QRect wide(0, 0, 1920, 1052), image(700, 120, 820, 800);
    const QRect place = FloatingDisplayPlace(wide, {363, 28, 1194, 1024}, image, {450, 360});
    EXPECT_EQ(place, QRect(250, 692, 450, 360));
    EXPECT_FALSE(place.intersects(image));
}

// The main window's frame, with a title above and a thin border below, lies
// inside the available area and centred in it; the window is made smaller
// where the screen is short, never below its least size where that fits.
TEST(FittedWindow, TheWholeFrameLiesCentredInsideTheAvailableArea)
{
    const struct
    {
        const char* name;
        QRect available;
        QSize wanted, minimum;
        QMargins frame;
        QRect expected; // without the frame
    } cases[] = {
        {"laptop, title and border", {0, 0, 1366, 768}, {1193, 728}, {560, 520}, {1, 20, 1, 5}, {86, 27, 1193, 728}},
        {"short screen: smaller", {0, 40, 1366, 728}, {1400, 900}, {560, 520}, {1, 20, 1, 5}, {1, 60, 1364, 703}},
        {"room to spare", {0, 0, 1920, 1080}, {1193, 728}, {560, 520}, {4, 30, 4, 4}, {363, 189, 1193, 728}},
        {"least size larger than the room",
         {0, 0, 800, 600},
         {1193, 728},
         {900, 700},
         {1, 20, 1, 5},
         {1, 20, 798, 575}},
    };
    for (const auto& c : cases) {
        const QRect client = FittedWindow(c.available, c.wanted, c.minimum, c.frame);
        EXPECT_EQ(client, c.expected) << c.name;
        EXPECT_TRUE(c.available.contains(client.marginsAdded(c.frame))) << c.name;
    }
}

} // namespace
} // namespace ovra
