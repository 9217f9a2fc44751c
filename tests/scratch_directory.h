// scratch_directory.h: the one way a test makes a directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// A fresh directory under /tmp, removed with everything in it when the test
// is done with it. When none can be made the constructor throws, which ends
// the test (or the fixture's construction) as a failure that says why.
class ScratchDirectory {
public:
    ScratchDirectory() : path(make()) {}
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // The host path of name inside it.
    std::string file(const std::string& name) const { return path + "/" + name; }
    bool has(const std::string& name) const { return std::filesystem::exists(file(name)); }
    std::string read(const std::string& name) const
    {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out << bytes;
        EXPECT_TRUE(out.good()) << file(name) << " not written";
    }
    void makeDirectory(const std::string& name) const
    {
        EXPECT_TRUE(std::filesystem::create_directory(file(name))) << file(name);
    }

    const std::string path;

private:
    static std::string make()
    {
        std::string pattern = "/tmp/orvane-test-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            throw std::runtime_error(pattern + " not made: " + std::strerror(errno));
        return name.data();
    }
};
