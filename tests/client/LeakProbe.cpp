// A program that leaks one QObject on purpose, under Qt's offscreen platform:
// the leak check at its exit must report it through the suppressions the
// sanitizer tests run with. A suppression that hid Qt's part of the object
// would hide the object itself, and every such leak of ours with it.
#include <QGuiApplication>
#include <QObject>

namespace {

class CLeakedOnPurpose : public QObject
{
};

__attribute__((noinline)) void LeakAnObject()
{
    static_cast<void>(new CLeakedOnPurpose);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    LeakAnObject();
    return 0;
}
