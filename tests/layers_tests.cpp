// The layers' dependencies run one way, read from every source file's
// includes: the engine reaches the machine only through pcdos.h, the
// machine includes neither the engine nor the host, what drives the machine
// (the host, the diagnostic, the benchmarks) goes through its controls in
// machine.h and never through devices.h, the devices' header among
// themselves, and SDL is known only to the host's displays. Include paths alone could not enforce it: a quoted
// include is looked up beside the including file first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Layer { Engine, Machine, Host, Other };

// The layer of a file, by its path relative to the source tree's top.
Layer layerOf(const std::string& path)
{
    if (path.rfind("pc/", 0) == 0)
        return Layer::Machine;
    if (path.rfind("host/", 0) == 0)
        return Layer::Host;
    if (path.find('/') == std::string::npos)
        return Layer::Engine;
    return Layer::Other;
}

bool isSdl(const std::string& included) { return included.rfind("SDL", 0) == 0; }

// The engine's modules, whose headers the machine must never include.
bool isEngineHeader(const std::string& included)
{
    static const char* const modules[] = {"orvane20", "tmemmgr", "tmemindex", "tstring", "tobject",
        "tptrlist", "tfile", "ttxtfile", "tevent", "tkeybrd", "ttimer", "tscreen"};
    for (const char* module : modules)
        if (included == std::string(module) + ".h")
            return true;
    return false;
}

// Whether a file of the tree may include that header (as written between
// the quotes or angle brackets).
bool allowed(const std::string& file, const std::string& included)
{
    if (isSdl(included))
        return file.rfind("host/display_", 0) == 0;
    Layer to = layerOf(included);
    if (included == "pc/devices.h")
        return layerOf(file) == Layer::Machine;
    switch (layerOf(file)) {
    case Layer::Engine:
        return (to != Layer::Machine || included == "pc/pcdos.h") && to != Layer::Host;
    case Layer::Machine: return to != Layer::Host && !isEngineHeader(included);
    default: return true;
    }
}

// The header a line includes ("#include <x>" or "#include "x"", spaces
// allowed around the '#'), or nothing.
std::string includedBy(const std::string& line)
{
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#')
        return "";
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0)
        return "";
    at = line.find_first_of("<\"", at + 7);
    if (at == std::string::npos)
        return "";
    std::size_t end = line.find_first_of(">\"", at + 1);
    return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

TEST(Layers, RuleTellsEachWrongWay)
{
    struct {
        const char* file;
        const char* included;
        bool ok;
    } cases[] = {
        {"tkeybrd.h", "pc/pcdos.h", true},
        {"tmemmgr.cpp", "tkeybrd.h", true},
        {"tmemmgr.cpp", "pc/machine.h", false},
        {"ttimer.cpp", "pc/devices.h", false},
        {"tscreen.cpp", "host/display.h", false},
        {"pc/console.cpp", "pc/teletype.h", true},
        {"pc/console.cpp", "host/display.h", false},
        {"pc/memory.cpp", "tmemmgr.h", false},
        {"pc/cpu.cpp", "orvane20.h", false},
        {"host/power.cpp", "pc/devices.h", false},
        {"host/power.cpp", "pc/machine.h", true},
        {"bench/display_lateness_bench.cpp", "pc/devices.h", false},
        {"diagnostics/event/tstevent.cpp", "pc/devices.h", false},
        {"pc/kbc.cpp", "pc/devices.h", true},
        {"host/display_window.cpp", "SDL2/SDL.h", true},
        {"host/input.cpp", "SDL2/SDL.h", false},
        {"pc/kbc.cpp", "SDL2/SDL.h", false},
        {"tstevent.cpp", "SDL.h", false},
        {"diagnostics/event/tstevent.cpp", "pc/machine.h", true},
        {"pc/bios.cpp", "cstdint", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(allowed(c.file, c.included), c.ok) << c.file << " includes " << c.included;
}

TEST(Layers, EverySourceFileIncludesOnlyWhatItsLayerMay)
{
    const fs::path top = ORVANE_SOURCE_DIR;
    std::vector<std::string> wrong;
    unsigned files = 0;
    for (const fs::path& folder :
        {top, top / "pc", top / "host", top / "diagnostics" / "event", top / "bench"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
                continue;
            ++files;
            std::string file = fs::relative(entry.path(), top).string();
            std::ifstream in(entry.path());
            std::string line;
            for (unsigned number = 1; std::getline(in, line); ++number) {
                std::string included = includedBy(line);
                if (!included.empty() && !allowed(file, included))
                    wrong.push_back(file + ":" + std::to_string(number) + ": " + included);
            }
        }
    }
    EXPECT_GT(files, 40u) << "the tree was not found at " << top;
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

}  // namespace
