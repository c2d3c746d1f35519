// Stands in for the device nodes of the two camera drivers and for the USB3
// Vision driver's module folder, without touching the host.
//
// The process must run in its own mount namespace (link ovra_mountns_main, or
// ovra_netns_main which creates one as well). The fixture then mounts an
// empty tmpfs over /dev (with null, zero, full, random, urandom and tty made
// anew) and one over /sys/module, and unmounts both when destroyed. Node
// files are plain files: opening them succeeds, and a test routes their
// ioctls to an in-process handler through ovra::sys (SystemCalls.h).
#pragma once

#include <string>

namespace ovra {
namespace test {

class CFakeDriverNodes
{
public:
    // Throws std::runtime_error when the calling thread is not in the private
    // mount namespace of the test main, or when a mount fails.
    CFakeDriverNodes();
    ~CFakeDriverNodes();
    CFakeDriverNodes(const CFakeDriverNodes&) = delete;
    CFakeDriverNodes& operator=(const CFakeDriverNodes&) = delete;

    // "/dev/<name>".
    static std::string NodePath(const std::string& name);

    // A node that opens for reading and writing (a plain file, mode 0666).
    void CreateNode(const std::string& name);
    // A node that exists but fails to open with an error other than ENOENT.
    void CreateUnopenableNode(const std::string& name);
    // A name that is listed but has vanished when opened (fails with ENOENT).
    void CreateVanishedNode(const std::string& name);
    void RemoveNode(const std::string& name);
    bool HasNode(const std::string& name) const;

    // Creates /sys/module/usbcamdrv with a version file holding `text` and a
    // line end.
    void SetDriverVersion(const std::string& text);
    // Same, with the file holding exactly `contents`.
    void SetDriverVersionFile(const std::string& contents);
    // The module folder without a version file.
    void LoadDriverModuleWithoutVersion();
    // Removes /sys/module/usbcamdrv: the driver is not loaded.
    void RemoveDriverModule();

private:
    void MountScratch(const char* target);
    void PopulateDev();
    void Unmount() noexcept;
    bool m_devMounted = false;
    bool m_moduleMounted = false;
};

} // namespace test
} // namespace ovra
