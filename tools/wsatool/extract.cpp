// wsatool extract: an archive's members as files in a folder.
#include "cli.h"
#include "commands.h"
#include "inspect/contents.h"
#include "interrupt.h"
#include "names.h"
#include "output.h"

#include "archive/mix.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Passed to UsageError for each command-line fault below. The same two lines open kHelp, so a
// change to the syntax has to be made in both.
const char kUsageLine[] =
    "Usage: wsatool extract ARCHIVE [MEMBER...] -o FOLDER [--names FILE] [--force]\n";

const char kHelp[] =
    "Usage: wsatool extract ARCHIVE [MEMBER...] -o FOLDER [--names FILE] [--force]\n"
    "\n"
    "Writes members of a game archive (PAK, MIX) as files named after them in FOLDER: the\n"
    "MEMBERs named (without regard to case; in a MIX also #XXXXXXXX, by id), or every member.\n"
    "ARCHIVE may be a member of another archive (GAME.PAK:INNER.PAK). A MIX member whose name\n"
    "is not known is written as its id and the kind its bytes show: 92FB2CDB.wsa, .pal,\n"
    ".cps, .mix, .pak or .bin.\n"
    "\n"
    "  -o FOLDER       where the files go (made if missing)\n"
    "  --names FILE    member names for MIX archives, one a line\n"
    "  --force         replace existing files\n"
    "  -h, --help      this text\n"
    "\n"
    "An existing file is left as it is unless --force, and the others are still written. A\n"
    "member whose name is not a plain file name (it holds a '/', or is . or ..) is not\n"
    "written. Each file is written under a temporary name and renamed into place. Ctrl-C,\n"
    "SIGTERM and SIGHUP stop the run between members, with status 130, 143 or 129.\n"
    "\n"
    "Exit status: 0 when every member was written, 1 when any was not, 2 for a usage error.\n";

// The file a member is written to: its name, as given on the command line or in --names for a
// MIX member; else its id and the extension of what its bytes hold.
std::string FileName(const vorn::ArchiveMember& m, const unsigned char* data)
{
    // A known name wins and the bytes are not looked at. It is returned unchecked, so the caller
    // has to put it through IsPlainFileName before building a path from it.
    if (!m.name.empty())
        return m.name;
    const char* extension = "bin";
    switch (vorn::Identify(data, m.size).kind) {
    case vorn::Holds::Wsa:
        extension = "wsa";
        break;
    case vorn::Holds::Palette:
        extension = "pal";
        break;
    case vorn::Holds::Cps:
        extension = "cps";
        break;
    case vorn::Holds::Archive:
        // Both archive kinds are identified as Holds::Archive, so a second look at the bytes tells
        // a MIX from a PAK.
        extension = vorn::LooksLikeMix(data, m.size) ? "mix" : "pak";
        break;
    case vorn::Holds::Other:
        break;
    }
    return vorn::FormatMixId(m.id) + "." + extension;
}

// A name that stays inside the folder it is written to.
bool IsPlainFileName(const std::string& name)
{
    // The name is appended to the folder's path as it stands: a '/' would lead into another
    // folder, and . and .. name folders themselves. Names that merely begin with a dot, such as .a
    // or ..., pass.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

// Works in stages, so that most failures come before the disk is touched: read the command line,
// load the archive, name its members, find every member asked for, and only then make the folder
// and write. After that point a failure concerns one member: it sets the status to 1 and the loop
// goes on.
int wsatool::RunExtract(int argc, char** argv)
{
    auto usage = [](const std::string& text) {
        return wsatool::UsageError(text, kUsageLine, "extract");
    };
    std::vector<std::string> names;
    std::string folder, namesFile;
    bool haveFolder = false, haveNames = false, force = false;
    wsatool::ArgScanner args(argc, argv);
    // Options and names may come in any order; the first argument that is not an option is the
    // archive, the others are members. An option given twice keeps its last value.
    while (args.Next()) {
        const char* value = nullptr;
        std::string missing;
        if (!args.IsOption())
            names.push_back(args.Current());
        else if (args.Is("--force"))
            force = true;
        else if (args.Is("-h") || args.Is("--help")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (args.Takes("-o", &value, &missing)) {
            // Takes has recognised the option even when its value is absent; value is then still
            // null and missing holds the text to report.
            if (!value)
                return usage(missing);
            folder = value;
            haveFolder = true;
        } else if (args.Takes("--names", &value, &missing)) {
            if (!value)
                return usage(missing);
            namesFile = value;
            haveNames = true;
        } else
            return usage(std::string("unknown option '") + args.Current() + "'");
    }
    if (names.empty())
        return usage("no archive given");
    if (!haveFolder)
        return usage("no folder given (-o FOLDER)");
    // Must come before the prefix is built: back() needs a character to read, and an empty folder
    // plus "/" would be the root folder.
    if (folder.empty())
        return usage("the folder's name is empty");

    // A signal stops the run between members: every file is whole or not there.
    wsatool::CatchInterruptions();
    // Copied before the erase, which moves the other names down. From here names holds members
    // only, and an empty list means all of them.
    const std::string path = names[0];
    names.erase(names.begin());
    std::vector<std::string> knownNames;
    std::string problem;
    if (haveNames && !wsatool::ReadNameList(namesFile, &knownNames, &problem)) {
        wsatool::ReportProblem(namesFile, problem);
        return 1;
    }
    wsatool::NoteInput(path);
    if (haveNames)
        wsatool::NoteInput(namesFile);
    vorn::LoadedArchive loaded;
    if (!vorn::LoadArchive(path, &loaded, &problem)) {
        wsatool::ReportProblem(path, problem);
        return 1;
    }
    // The names asked for name their MIX members, and so their files, before those of the list.
    std::vector<std::string> given;
    // Ids written as #XXXXXXXX are kept out of the list of names; FindMember gets them below as
    // they were typed.
    for (const std::string& name : names) {
        uint32_t id;
        if (!vorn::ParseMixId(name, &id))
            given.push_back(name);
    }
    given.insert(given.end(), knownNames.begin(), knownNames.end());
    vorn::NameMixMembers(given, &loaded.archive);

    // The members asked for, each once, in the order given; all found before anything is
    // written.
    std::vector<const vorn::ArchiveMember*> chosen;
    // Set rather than returned at once, so that one run reports every name that is not found.
    bool missingMember = false;
    for (const std::string& name : names) {
        const vorn::ArchiveMember* member = vorn::FindMember(loaded.archive, name);
        if (!member) {
            wsatool::ReportProblem(path, "holds no member called " + name);
            // Compares members, not spellings: one member asked for by its name and again by its
            // id is written once, instead of colliding with itself in taken and turning the status
            // to 1.
            missingMember = true;
        } else if (std::find(chosen.begin(), chosen.end(), member) == chosen.end()) {
            chosen.push_back(member);
        }
    }
    if (missingMember)
        return 1;
    // Tests names, since an empty chosen could not tell the two cases apart. The pointers lead
    // into loaded.archive.members, which must not change until the loop below is done.
    if (names.empty())
        for (const vorn::ArchiveMember& m : loaded.archive.members)
            chosen.push_back(&m);

    wsatool::MadeFolders made;
    if (!wsatool::MakeFolders(folder, &problem, &made)) {
        wsatool::ReportProblem(folder, problem);
        return 1;
    }
    // Both out and out/ give the prefix out/.
    const std::string prefix = folder.back() == '/' ? folder : folder + "/";
    int status = 0;
    std::map<std::string, std::string> taken; // file written, the member it holds
    size_t done = 0;
    for (const vorn::ArchiveMember* m : chosen) {
        // Looked at before done is raised, so done counts the members already dealt with: a signal
        // during the fourth of 10 is seen with done at 4 and reports 6 of 10. One that arrives
        // during the last member is not looked at here, and the run ends with its usual status.
        if (const int signal = wsatool::Interruption()) {
            std::fprintf(stderr, "wsatool: interrupted by %s; %zu of %zu members not written\n",
                         strsignal(signal), chosen.size() - done, chosen.size());
            return wsatool::InterruptedStatus(signal);
        }
        done++;
        const std::string label = FileName(*m, loaded.data->data() + m->offset);
        const std::string subject = path + ":" + vorn::MemberLabel(*m);
        if (!IsPlainFileName(label)) {
            wsatool::ReportProblem(subject, "its name is not a plain file name; not written");
            status = 1;
            continue;
        }
        const std::string target = prefix + label;
        // emplace leaves an existing entry alone, so it->second is the member that claimed the
        // file first. Without this check, two members of one name would overwrite each other under
        // --force. The claim stands even if the first member's write fails.
        auto [it, fresh] = taken.emplace(target, subject);
        if (!fresh) {
            wsatool::ReportProblem(subject, "its file " + target + " would be that of " +
                                                it->second + "; not written");
            status = 1;
            continue;
        }
        if (!wsatool::WriteFileSafely(target, loaded.data->data() + m->offset, m->size, force,
                                      &problem)) {
            wsatool::ReportProblem(target, problem);
            status = 1;
        }
    }
    return status;
}
