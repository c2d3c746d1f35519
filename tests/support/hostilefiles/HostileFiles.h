// A private temporary folder holding paths that are no usable user file:
// a FIFO (whose blocking open or read never returns), a directory, a
// sparse file far larger than its bound, and /dev/null as a device. Removed
// with everything in it when the object goes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovra_test {

class CHostileFiles
{
public:
    CHostileFiles()
    {
        std::string pattern = ::testing::TempDir() + "ovra-hostile-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_root = pattern;
    }
    ~CHostileFiles()
    {
        if (!m_root.empty())
            std::system(("rm -rf '" + m_root + "'").c_str());
    }
    CHostileFiles(const CHostileFiles&) = delete;
    CHostileFiles& operator=(const CHostileFiles&) = delete;

    std::string Path(const std::string& name) const { return m_root + "/" + name; }

    std::string Fifo(const std::string& name) const
    {
        const std::string path = Path(name);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
        return path;
    }
    std::string Directory(const std::string& name) const
    {
        const std::string path = Path(name);
        EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        return path;
    }
    std::string Regular(const std::string& name, const std::string& text) const
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A sparse file: its size costs no disk space.
    std::string Oversized(const std::string& name, off_t size) const
    {
        const std::string path = Regular(name, "<");
        EXPECT_EQ(::truncate(path.c_str(), size), 0) << path;
        return path;
    }
    static std::string Device() { return "/dev/null"; }

private:
    std::string m_root;
};

} // namespace ovra_test
