// Where a floating display opens, for screens with and without room beside
// the main window.
#include <gtest/gtest.h>

#include "FloatingDisplayPlace.h"

namespace ovra {
namespace {

TEST(FloatingDisplayPlace, BesideTheWindowWhereThereIsRoomElseOverTheImage)
{
    const QRect screen(0, 0, 1366, 740); // below a 28-pixel panel
    const struct
    {
        const char* name;
        QRect window, image;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"room on the right", {0, 0, 900, 700}, {300, 80, 500, 500}, {400, 300}, {900, 0}},
        {"room on the left only", {500, 10, 866, 700}, {800, 80, 400, 500}, {400, 300}, {100, 10}},
        {"slid up to stay on the screen", {0, 500, 900, 200}, {300, 520, 500, 100}, {400, 300}, {900, 440}},
        {"room below only", {100, 0, 1266, 300}, {400, 80, 800, 200}, {640, 400}, {100, 300}},
        {"no room: over the image", {0, 0, 1366, 740}, {330, 90, 700, 600}, {418, 350}, {330, 90}},
        {"no room, larger than the image: kept on the screen",
         {0, 0, 1366, 740},
         {330, 90, 700, 600},
         {1200, 700},
         {166, 40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FloatingDisplayPlace(screen, c.window, c.image, c.size), c.expected) << c.name;
}

} // namespace
} // namespace ovra
