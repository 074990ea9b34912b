// wsatool list: the members of archives, where each lies and what it holds, as text or JSON.
#include "cli.h"
#include "commands.h"
#include "inspect/contents.h"
#include "json.h"
#include "names.h"
#include "output.h"

#include "archive/mix.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Reads the named archives one after another into listings, which say where the members lie and
// what their bytes were identified as. A listing is printed as a table straight away or, for JSON,
// kept until the whole array can be written. A non-empty `problem` marks a listing that could not
// be read: it sets the exit status to 1, its other fields are not used for output, and the run
// goes on with the next archive.
const char kUsageLine[] = "Usage: wsatool list [--json] [--names FILE] ARCHIVE...\n";

const char kHelp[] =
    "Usage: wsatool list [--json] [--names FILE] ARCHIVE...\n"
    "\n"
    "Lists the members of game archives (PAK, MIX): each member's offset, size and name, and\n"
    "what it holds: a WSA file with its layout, a CPS picture, a palette, an archive, or other.\n"
    "ARCHIVE may be a member of another archive (GAME.PAK:INNER.PAK). MIX archives store no\n"
    "names, only ids made from them: their members are listed by id, with the names that\n"
    "--names gives, and the archive's layout (older, newer, encrypted, with digest) and\n"
    "whether its digest matches its body.\n"
    "\n"
    "  --json          one JSON document on standard output: an array with one object per\n"
    "                  archive\n"
    "  --names FILE    member names for MIX archives, one a line\n"
    "  -h, --help      this text\n"
    "\n"
    "Exit status: 0 when every archive was read, 1 when any could not be, 2 for a usage "
    "error.\n";

struct Listing
{
    std::string file;
    std::string problem; // when the archive could not be read
    // Serves both outputs: the first line of the table and the JSON field `kind`.
    std::string description;
    bool mix = false;
    vorn::MixInfo mixInfo; // for a MIX archive
    std::vector<vorn::ArchiveMember> members;
    // Runs parallel to `members`: `contents[i]` tells what `members[i]` holds, and both printers
    // rely on the shared index.
    std::vector<vorn::Contents> contents;
};

// Never fails outright: when loading goes wrong the listing comes back with just its path and the
// problem, and the caller must test `problem` before using the rest.
Listing Read(const std::string& path, const std::vector<std::string>& names)
{
    Listing listing;
    listing.file = path;
    vorn::LoadedArchive loaded;
    if (!vorn::LoadArchive(path, &loaded, &listing.problem))
        return listing;
    listing.description = loaded.archive.description;
    listing.mix = loaded.archive.kind == vorn::ArchiveKind::Mix;
    if (listing.mix) {
        // Read again for the digest's verdict, which finding members does without.
        vorn::Archive again;
        // `again` is dropped afterwards; what counts is `mixInfo`. The problem text goes into the
        // listing too, so anything written there makes the caller treat the archive as unread.
        vorn::ReadMix(loaded.data->data(), loaded.data->size(), &again, &listing.mixInfo,
                      &listing.problem);
        // The names are put into the loaded archive, so this must come before its members are
        // copied into the listing.
        vorn::NameMixMembers(names, &loaded.archive);
    }
    listing.members = loaded.archive.members;
    // Offsets count from the first byte of the loaded data. `loaded` ends with this function, so
    // identifying has to happen here.
    for (const vorn::ArchiveMember& m : listing.members)
        listing.contents.push_back(vorn::Identify(loaded.data->data() + m.offset, m.size));
    return listing;
}

// Goes over the members twice, once to find the widest name and once to print, because the column
// width must be known before the heading is written.
void PrintText(const Listing& l)
{
    const size_t n = l.members.size();
    // The strings made inside this call live until it returns, which is what keeps their c_str()
    // pointers usable. The digest is added for a MIX archive that has one, so other kinds end
    // after the member count.
    std::printf("%s: %s, %zu member%s%s\n", vorn::Printable(l.file).c_str(), l.description.c_str(),
                n, n == 1 ? "" : "s",
                l.mix && l.mixInfo.digest != vorn::MixDigest::None
                    ? (", " + vorn::DescribeDigest(l.mixInfo.digest)).c_str()
                    : "");
    // A MIX member's name is known only when given; its id is shown in a column of its own.
    auto name = [&l](const vorn::ArchiveMember& m) {
        // Used for measuring as well as printing, so the "-" of a nameless member is counted like
        // any other name.
        return !l.mix ? vorn::MemberLabel(m) : m.name.empty() ? "-" : m.name;
    };
    // Starts at the length of the heading "name": with names of 2 and 3 characters the column
    // stays 4 wide, with one of 12 it becomes 12.
    size_t width = 4;
    for (const vorn::ArchiveMember& m : l.members)
        width = std::max(width, name(m).size());
    // An archive without members gets the summary line and no heading. The id heading must be as
    // wide as a formatted id plus the two spaces that follow it in the rows, or the columns shift.
    if (n > 0)
        std::printf("  %s%10s %10s  %-*s  %s\n", l.mix ? "id        " : "", "offset", "size",
                    static_cast<int>(width), "name", "holds");
    for (size_t i = 0; i < n; i++) {
        const vorn::ArchiveMember& m = l.members[i];
        std::printf("  %s%10zu %10zu  %-*s  %s\n",
                    l.mix ? (vorn::FormatMixId(m.id) + "  ").c_str() : "", m.offset, m.size,
                    static_cast<int>(width), name(m).c_str(), l.contents[i].description.c_str());
    }
}

// The digest's verdict, for JSON.
const char* DigestName(vorn::MixDigest digest)
{
    // With no default case, a value not listed here would come out as "none", just as None does.
    switch (digest) {
    case vorn::MixDigest::None:
        break;
    case vorn::MixDigest::Matches:
        return "matches";
    case vorn::MixDigest::Differs:
        return "differs";
    case vorn::MixDigest::Missing:
        return "missing";
    case vorn::MixDigest::Unchecked:
        return "unchecked";
    }
    return "none";
}

// Unreadable archives keep their place in the array, with `file` and `problem` alone, so there is
// one object for each archive named.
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
            // Other archives lack these three fields altogether; they are not written as null.
            if (l.mix) {
                const vorn::MixInfo& info = l.mixInfo;
                fields.push_back(
                    {"layout", wsatool::JsonString(
                                   info.layout == vorn::MixLayout::Older ? "older" : "newer")});
                fields.push_back({"encrypted", info.encrypted ? "true" : "false"});
                fields.push_back({"digest", wsatool::JsonString(DigestName(info.digest))});
            }
            // Put together by hand because JsonArray writes on one line. Members go one a line at
            // 6 spaces, two deeper than the field that holds them, and the closing bracket returns
            // to 4; with no members the result is a plain [].
            std::string members = "[";
            for (size_t i = 0; i < l.members.size(); i++) {
                const vorn::ArchiveMember& m = l.members[i];
                wsatool::JsonFields member;
                if (l.mix) {
                    member.push_back({"id", wsatool::JsonString(vorn::FormatMixId(m.id))});
                    // Null where the table shows "-", so a reader cannot take the dash for a real
                    // name. The id identifies the member either way.
                    member.push_back(
                        {"name", m.name.empty() ? "null" : wsatool::JsonString(m.name)});
                } else {
                    member.push_back({"name", wsatool::JsonString(vorn::MemberLabel(m))});
                }
                // `holds` is made from the kind alone, for programs to compare, while
                // `description` is the text the table shows.
                member.insert(member.end(),
                              {{"offset", std::to_string(m.offset)},
                               {"size", std::to_string(m.size)},
                               {"holds", wsatool::JsonString(vorn::HoldsName(l.contents[i].kind))},
                               {"description", wsatool::JsonString(l.contents[i].description)}});
                members += (i ? ",\n      " : "\n      ") + wsatool::JsonLine(member);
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
    std::string namesFile;
    // Kept apart from the name itself, so that whether the option was given does not depend on its
    // value. Given twice, the last --names counts.
    bool haveNames = false;
    wsatool::ArgScanner args(argc, argv);
    while (args.Next()) {
        const char* value = nullptr;
        std::string missing;
        if (!args.IsOption())
            files.push_back(args.Current());
        else if (args.Is("--json"))
            json = true;
        else if (args.Takes("--names", &value, &missing)) {
            if (!value)
                return wsatool::UsageError(missing, kUsageLine, "list");
            namesFile = value;
            haveNames = true;
        } else if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else
            return wsatool::UsageError(std::string("unknown option '") + args.Current() + "'",
                                       kUsageLine, "list");
    }
    if (files.empty())
        return wsatool::UsageError("no archives given", kUsageLine, "list");

    std::vector<std::string> names;
    std::string problem;
    // Read once, before any archive is opened. A failure ends the run with no listing, and with
    // --json no document either.
    if (haveNames && !wsatool::ReadNameList(namesFile, &names, &problem)) {
        wsatool::ReportProblem(namesFile, problem);
        return 1;
    }

    std::vector<Listing> listings;
    int status = 0;
    // Counts tables printed, not archives tried: if the first archive fails, the second is printed
    // without a blank line above it and the third gets one.
    size_t printed = 0;
    for (const std::string& file : files) {
        listings.push_back(Read(file, names));
        const Listing& l = listings.back();
        // With --json the problem is not reported here, since the listing carries it into the
        // document.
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
