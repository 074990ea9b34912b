// wsatool list: the members of archives, where each lies and what it holds, as text or JSON.
#include "cli.h"
#include "commands.h"
#include "contents.h"
#include "json.h"
#include "output.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kUsageLine[] = "Usage: wsatool list [--json] ARCHIVE...\n";

const char kHelp[] =
    "Usage: wsatool list [--json] ARCHIVE...\n"
    "\n"
    "Lists the members of game archives (PAK): each member's offset, size and name, and what\n"
    "it holds: a WSA file with its layout, a palette, an archive, or other. ARCHIVE may be a\n"
    "member of another archive (GAME.PAK:INNER.PAK).\n"
    "\n"
    "  --json       one JSON document on standard output: an array with one object per archive\n"
    "  -h, --help   this text\n"
    "\n"
    "Exit status: 0 when every archive was read, 1 when any could not be, 2 for a usage "
    "error.\n";

struct Listing
{
    std::string file;
    std::string problem; // when the archive could not be read
    std::string description;
    std::vector<vorn::ArchiveMember> members;
    std::vector<wsatool::Contents> contents;
};

Listing Read(const std::string& path)
{
    Listing listing;
    listing.file = path;
    wsatool::LoadedArchive loaded;
    if (!wsatool::LoadArchive(path, &loaded, &listing.problem))
        return listing;
    listing.description = loaded.archive.description;
    listing.members = loaded.archive.members;
    for (const vorn::ArchiveMember& m : listing.members)
        listing.contents.push_back(wsatool::Identify(loaded.data.data() + m.offset, m.size));
    return listing;
}

void PrintText(const Listing& l)
{
    const size_t n = l.members.size();
    std::printf("%s: %s, %zu member%s\n", l.file.c_str(), l.description.c_str(), n,
                n == 1 ? "" : "s");
    size_t width = 4;
    for (const vorn::ArchiveMember& m : l.members)
        width = std::max(width, wsatool::MemberLabel(m).size());
    if (n > 0)
        std::printf("  %10s %10s  %-*s  %s\n", "offset", "size", static_cast<int>(width), "name",
                    "holds");
    for (size_t i = 0; i < n; i++)
        std::printf("  %10zu %10zu  %-*s  %s\n", l.members[i].offset, l.members[i].size,
                    static_cast<int>(width), wsatool::MemberLabel(l.members[i]).c_str(),
                    l.contents[i].description.c_str());
}

void PrintJson(const std::vector<Listing>& listings)
{
    std::vector<std::string> items;
    for (const Listing& l : listings) {
        wsatool::JsonFields fields;
        fields.push_back({"file", wsatool::JsonString(l.file)});
        if (!l.problem.empty()) {
            fields.push_back({"problem", wsatool::JsonString(l.problem)});
        } else {
            fields.push_back({"kind", wsatool::JsonString(l.description)});
            std::string members = "[";
            for (size_t i = 0; i < l.members.size(); i++) {
                const vorn::ArchiveMember& m = l.members[i];
                members +=
                    (i ? ",\n      " : "\n      ") +
                    wsatool::JsonLine(
                        {{"name", wsatool::JsonString(wsatool::MemberLabel(m))},
                         {"offset", std::to_string(m.offset)},
                         {"size", std::to_string(m.size)},
                         {"holds", wsatool::JsonString(wsatool::HoldsName(l.contents[i].kind))},
                         {"description", wsatool::JsonString(l.contents[i].description)}});
            }
            fields.push_back({"members", members + (l.members.empty() ? "]" : "\n    ]")});
        }
        items.push_back(wsatool::JsonObject(fields, 2));
    }
    std::fputs(wsatool::JsonDocument(items).c_str(), stdout);
}

} // namespace

int wsatool::RunList(int argc, char** argv)
{
    bool json = false;
    std::vector<std::string> files;
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        if (!args.IsOption())
            files.push_back(args.Current());
        else if (args.Is("--json"))
            json = true;
        else if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else
            return wsatool::UsageError(std::string("unknown option '") + args.Current() + "'",
                                       kUsageLine, "list");
    }
    if (files.empty())
        return wsatool::UsageError("no archives given", kUsageLine, "list");

    std::vector<Listing> listings;
    int status = 0;
    size_t printed = 0;
    for (const std::string& file : files) {
        listings.push_back(Read(file));
        const Listing& l = listings.back();
        if (!l.problem.empty()) {
            status = 1;
            if (!json)
                wsatool::ReportProblem(l.file, l.problem);
            continue;
        }
        if (!json) {
            if (printed++ > 0)
                std::putchar('\n');
            PrintText(l);
        }
    }
    if (json)
        PrintJson(listings);
    return status;
}
