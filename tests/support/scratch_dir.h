// A folder of its own for one test, made under GoogleTest's temporary folder and removed with
// everything in it when the object goes. Header-only.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class ScratchDir
{
public:
    explicit ScratchDir(const std::string& prefix = "vorn")
    {
        std::string pattern = testing::TempDir() + prefix + "_XXXXXX";
        if (mkdtemp(pattern.data()))
            dir = pattern;
        else
            ADD_FAILURE() << "cannot make a folder like " << pattern;
    }
    ~ScratchDir()
    {
        if (!dir.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& Path() const { return dir; }
    // The path of `name` in the folder; the file need not exist.
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Writes `bytes` to `name` in the folder, replacing it, and returns its path.
    std::string Write(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        const std::string path = Path(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out)
            ADD_FAILURE() << "cannot write " << path;
        return path;
    }

    // The bytes of any file; empty when it cannot be read.
    static std::vector<unsigned char> Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>());
    }

    // The names of the entries of any folder, sorted.
    static std::vector<std::string> Names(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string dir;
};
