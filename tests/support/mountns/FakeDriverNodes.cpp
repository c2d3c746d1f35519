/*
 * Covers /dev and /sys/module with tmpfs mounts for the lifetime of one object and creates in them
 * the nodes and the driver module folder a test asks for. The constructor checks for the private
 * mount namespace before it mounts anything, then fills /dev before it covers /sys/module. Two
 * flags record which mounts stand, so one unmount routine serves both a failed constructor and the
 * destructor. The public methods that create or remove a node check its name before they touch the
 * file system.
 */
#include "FakeDriverNodes.h"

#include "PrivateNamespaces.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ovra {
namespace test {
namespace {

const char* const kDev = "/dev";
const char* const kModules = "/sys/module";
const char* const kModuleDirectory = "/sys/module/usbcamdrv";
const char* const kVersionFile = "/sys/module/usbcamdrv/version";

// A name below /dev with the Linux device numbers mknod needs: {"null", 1, 3} becomes /dev/null
// with major 1 and minor 3.
struct CharacterDevice
{
    const char* name;
    unsigned major;
    unsigned minor;
};

// The nodes programs (and the sanitizers) expect in any /dev.
const CharacterDevice kStandardDevices[] = {
    {"null", 1, 3}, {"zero", 1, 5}, {"full", 1, 7}, {"random", 1, 8}, {"urandom", 1, 9}, {"tty", 5, 0},
};

// Takes errno as it stands, so it must be called before another system call can overwrite it.
std::system_error SystemError(const std::string& what)
{
    return std::system_error(errno, std::generic_category(), what);
}

// Keeps each node directly inside /dev. This matters most for RemoveNode, which deletes
// recursively: an empty name or "." would clear all of /dev, and ".." would reach its parent.
void ValidateNodeName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw std::invalid_argument("bad node name '" + name + "'");
}

void RemoveTree(const std::string& path)
{
    // lstat looks at a link itself, so a dangling link is found and unlinked, and a link to a
    // directory is not followed into it. A path that does not exist is no error.
    struct stat status = {};
    if (::lstat(path.c_str(), &status) != 0)
        return;
    // A directory is emptied first, since rmdir refuses one that still has entries.
    if (S_ISDIR(status.st_mode)) {
        if (DIR* directory = ::opendir(path.c_str())) {
            while (const struct dirent* entry = ::readdir(directory)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    RemoveTree(path + "/" + entry->d_name);
            }
            ::closedir(directory);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

void WriteFile(const std::string& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file.good())
        throw std::runtime_error("cannot write " + path);
}

} // namespace

CFakeDriverNodes::CFakeDriverNodes()
{
    // Mounting over the host's /dev or /sys is never an option.
    if (!InPrivateMountNamespace())
        throw std::runtime_error("CFakeDriverNodes needs the private mount namespace of the test main "
                                 "(link ovra_mountns_main or register the test with NETNS)");
    // The destructor does not run for an object whose constructor threw, so mounts already made
    // are undone here before the exception goes on.
    try {
        MountScratch(kDev);
        // Set before /dev is filled, so that a failing mknod still gets the mount removed.
        m_devMounted = true;
        PopulateDev();
        MountScratch(kModules);
        m_moduleMounted = true;
    } catch (...) {
        Unmount();
        throw;
    }
}

CFakeDriverNodes::~CFakeDriverNodes()
{
    Unmount();
}

void CFakeDriverNodes::Unmount() noexcept
{
    // MNT_DETACH takes the mount out of the tree even while files in it are open, where a plain
    // unmount would fail as busy. The flags are cleared afterwards, so a second call does nothing.
    if (m_moduleMounted)
        ::umount2(kModules, MNT_DETACH);
    if (m_devMounted)
        ::umount2(kDev, MNT_DETACH);
    m_moduleMounted = false;
    m_devMounted = false;
}

void CFakeDriverNodes::MountScratch(const char* target)
{
    // MS_NODEV is left out because device nodes on such a mount could not be opened.
    if (::mount("tmpfs", target, "tmpfs", MS_NOSUID, "mode=0755,size=4m") != 0)
        throw SystemError(std::string("mounting a tmpfs over ") + target);
}

void CFakeDriverNodes::PopulateDev()
{
    for (const CharacterDevice& device : kStandardDevices) {
        const std::string path = NodePath(device.name);
        // The umask cuts the mode given to mknod; the chmod that follows sets the full 0666.
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(device.major, device.minor)) != 0)
            throw SystemError("creating " + path);
        ::chmod(path.c_str(), 0666);
    }
    ::symlink("/proc/self/fd", "/dev/fd");
    ::symlink("/proc/self/fd/0", "/dev/stdin");
    ::symlink("/proc/self/fd/1", "/dev/stdout");
    ::symlink("/proc/self/fd/2", "/dev/stderr");
    ::mkdir("/dev/shm", 01777);
    ::chmod("/dev/shm", 01777);
}

std::string CFakeDriverNodes::NodePath(const std::string& name)
{
    return std::string(kDev) + "/" + name;
}

void CFakeDriverNodes::CreateNode(const std::string& name)
{
    ValidateNodeName(name);
    const std::string path = NodePath(name);
    // O_EXCL makes a name that already exists an error instead of reusing its entry.
    const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        throw SystemError("creating " + path);
    ::close(fd);
}

void CFakeDriverNodes::CreateUnopenableNode(const std::string& name)
{
    ValidateNodeName(name);
    // Opening a directory for writing fails with EISDIR, even for root.
    const std::string path = NodePath(name);
    if (::mkdir(path.c_str(), 0755) != 0)
        throw SystemError("creating " + path);
}

void CFakeDriverNodes::CreateVanishedNode(const std::string& name)
{
    ValidateNodeName(name);
    const std::string path = NodePath(name);
    // The link's target does not exist: listing /dev shows the name, while open follows the link
    // and fails with ENOENT.
    if (::symlink("/dev/.vanished-node", path.c_str()) != 0)
        throw SystemError("creating " + path);
}

void CFakeDriverNodes::RemoveNode(const std::string& name)
{
    ValidateNodeName(name);
    // Handles plain files, directories and links alike, so it removes a node whichever method
    // created it.
    RemoveTree(NodePath(name));
}

bool CFakeDriverNodes::HasNode(const std::string& name) const
{
    struct stat status = {};
    // With stat, a vanished node would count as missing, because its link leads nowhere.
    return ::lstat(NodePath(name).c_str(), &status) == 0;
}

void CFakeDriverNodes::SetDriverVersion(const std::string& text)
{
    SetDriverVersionFile(text + "\n");
}

void CFakeDriverNodes::SetDriverVersionFile(const std::string& contents)
{
    // The folder must exist before the file can be written; an existing one is accepted, so a test
    // can change the version repeatedly.
    LoadDriverModuleWithoutVersion();
    WriteFile(kVersionFile, contents);
}

void CFakeDriverNodes::LoadDriverModuleWithoutVersion()
{
    // An existing folder is kept with its contents, including a version file written earlier;
    // RemoveDriverModule clears both.
    if (::mkdir(kModuleDirectory, 0755) != 0 && errno != EEXIST)
        throw SystemError(std::string("creating ") + kModuleDirectory);
}

void CFakeDriverNodes::RemoveDriverModule()
{
    RemoveTree(kModuleDirectory);
}

} // namespace test
} // namespace ovra
