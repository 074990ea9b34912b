/*
 * Turns the options of an export into a plan: one job per input, with its form, its output name or
 * pattern and, where needed, the reason it is refused. PlanExport first rejects options that
 * contradict each other, then takes one of two roads. One file with a named output goes to
 * PlanSingle, where the name chooses the form; anything else goes into a folder, where the options
 * choose the form and the input's stem gives the name. A false return ends the whole plan, while a
 * refusal inside a job concerns that job alone. On the folder road each job is compared with those
 * planned before it, so the order of the inputs decides which of two clashing jobs is refused.
 */
#include "export_plan.h"

#include "archive/input.h"
#include "archive/mix.h"
#include "cli.h"
#include "inspect/contents.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace wsatool {

// Each row pairs an option's text with a pointer to a member of ExportOptions, so code walking the
// table can reach that field in whichever options object it holds.
const ExportFlag kExportFlags[] = {
    {"--sheet", &ExportOptions::sheet},
    {"--palette-override", &ExportOptions::paletteOverride},
    {"--once", &ExportOptions::once},
    {"--transparent", &ExportOptions::transparent},
    {"--loop-frame", &ExportOptions::loopFrame},
    {"--full-range", &ExportOptions::fullRange},
    {"--force", &ExportOptions::force},
    {"--skip-existing", &ExportOptions::skipExisting},
    {"--fast", &ExportOptions::fast},
    {"--salvage", &ExportOptions::salvage},
};
const size_t kExportFlagCount = sizeof kExportFlags / sizeof kExportFlags[0];

namespace {

// Whether `name` is one of the names `pattern` gives the frames of the animation `input`: those
// of frames 0 to its frame count (a loop frame may follow the counted ones). An input that is a
// stream, which must not be read here, may have any.
bool IsFrameOf(const std::string& name, const FramePattern& pattern, const std::string& input)
{
    const size_t fixed = pattern.prefix.size() + pattern.suffix.size();
    // The name must be longer than prefix and suffix together: this leaves at least one character
    // for the number, and keeps the subtraction for the suffix from wrapping round.
    if (name.size() <= fixed || name.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
        name.compare(name.size() - pattern.suffix.size(), std::string::npos, pattern.suffix) != 0)
        return false;
    const std::string digits = name.substr(pattern.prefix.size(), name.size() - fixed);
    // Nine digits at most keep the value within a 32-bit unsigned long, so std::stoul cannot
    // throw.
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return false;
    const unsigned long frame = std::stoul(digits);
    // Naming the frame again weeds out digits the pattern would not write: with width 3,
    // ball-7.png and ball-0007.png are no frames, but ball-007.png and ball-1000.png may be.
    if (frame > 65535 || pattern.Name(static_cast<unsigned int>(frame)) != name)
        return false;
    if (vorn::IsStream(input))
        return true;
    std::vector<unsigned char> head;
    uint64_t size = 0;
    std::string problem;
    if (!vorn::ReadKeptInputHead(input, 2, &head, &size, &problem) || head.size() < 2)
        return false; // refused for that anyway
    // The file's first two bytes are its frame count, low byte first: 20 and 0 give 20, so frames
    // 0 to 20 match.
    return frame <= (static_cast<unsigned long>(head[1]) << 8 | head[0]);
}

// The length is tested first because for a shorter text the subtraction would wrap and substr
// would throw.
bool EndsWith(const std::string& text, const char* end)
{
    const size_t n = std::strlen(end);
    return text.size() >= n && vorn::SameName(text.substr(text.size() - n), end);
}

// The job for one file written to the named output `o.out`, a sheet when `sheet` is set.
bool PlanSingle(const ExportOptions& o, bool sheet, const vorn::InputFile& input, ExportJob* job,
                std::string* problem)
{
    job->input = input.path;
    job->refusal = input.problem;
    // Every kind other than Cps is planned as Wsa, so a job has one of these two from here on.
    job->kind = input.kind == vorn::Holds::Cps ? vorn::Holds::Cps : vorn::Holds::Wsa;
    // Patterns are handled before the endings, since f%03d.png also ends in .png and would
    // otherwise be taken for a single picture.
    if (o.out.find('%') != std::string::npos) {
        if (!ParsePattern(o.out, &job->pattern, problem))
            return false;
        if (!EndsWith(job->pattern.suffix, ".png")) {
            *problem = "a pattern names PNG files with a frame number, such as frames/f%03d.png, "
                       "not '" +
                       o.out + "'";
            return false;
        }
        // A slash before the number is fine, as in frames/f%d.png; one after it, as in f%d/a.png,
        // would need a folder for each frame.
        if (job->pattern.suffix.find('/') != std::string::npos) {
            *problem =
                "the frame number belongs in the file's name, not in a folder's: '" + o.out + "'";
            return false;
        }
        if (sheet) {
            *problem = "--sheet writes one PNG; a pattern names one PNG per frame";
            return false;
        }
        job->format = ExportFormat::PngSequence;
        return true;
    }
    if (EndsWith(o.out, ".gif")) {
        if (sheet) {
            *problem = "--sheet writes a PNG, not '" + o.out + "'";
            return false;
        }
        job->format = ExportFormat::Gif;
        job->target = o.out;
        return true;
    }
    if (EndsWith(o.out, ".png")) {
        // Without --sheet the name is one picture: right for one frame or a CPS picture,
        // refused for more frames.
        job->format = ExportFormat::Sheet;
        job->target = o.out;
        // The frame count has not been read at this point, so the text is only put into the job
        // and planning succeeds. For ball.png it suggests ball-%03d.png, the four characters of
        // the ending cut off.
        if (!sheet && job->kind != vorn::Holds::Cps)
            job->onePicture = "'" + o.out +
                              "' is one picture: add --sheet for a sprite sheet of every frame, "
                              "or name one PNG per frame with a pattern such as " +
                              o.out.substr(0, o.out.size() - 4) + "-%03d.png";
        return true;
    }
    *problem = "cannot tell the form from the name '" + o.out +
               "': use NAME.gif, NAME.png with --sheet, a pattern such as frames/f%03d.png, or a "
               "folder ending in /";
    return false;
}

} // namespace

// The width is a minimum: with width 3, frame 7 gives 007 and frame 1000 stays 1000. Width 0, from
// a plain %d, adds no zeros.
std::string FramePattern::Name(unsigned int frame) const
{
    std::string number = std::to_string(frame);
    if (number.size() < width)
        number.insert(0, width - number.size(), '0');
    return prefix + number + suffix;
}

// Goes through the text once, adding characters to whatever `part` points at: the prefix until the
// frame number is met, the suffix after it. So a%%b%03d.png gives prefix "a%b", width 3 and suffix
// ".png". `out` is set only on success.
bool ParsePattern(const std::string& text, FramePattern* out, std::string* problem)
{
    FramePattern p;
    bool found = false;
    std::string* part = &p.prefix;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '%') {
            *part += text[i];
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            *part += '%';
            i++;
            continue;
        }
        size_t j = i + 1;
        unsigned int width = 0;
        // Only a zero and one digit from 1 to 9 are taken as a width. %0d, %3d and %012d all fail
        // the test for 'd' that follows.
        if (j + 1 < text.size() && text[j] == '0' && text[j + 1] >= '1' && text[j + 1] <= '9') {
            width = static_cast<unsigned int>(text[j + 1] - '0');
            j += 2;
        }
        if (j >= text.size() || text[j] != 'd') {
            *problem = "the name '" + text +
                       "' may hold one %d or %0Nd (N from 1 to 9), and %% for a percent sign";
            return false;
        }
        if (found) {
            *problem = "the name '" + text + "' holds more than one frame number";
            return false;
        }
        found = true;
        p.width = width;
        part = &p.suffix;
        // This leaves i on the 'd', and the loop's own step moves past it.
        i = j;
    }
    if (!found) {
        *problem = "the name '" + text + "' holds no frame number (%d or %0Nd)";
        return false;
    }
    *out = p;
    return true;
}

// A single number is a range of one frame, and an empty side leaves that end open: "5" gives 5 to
// 5, "5:" gives 5 to ULONG_MAX and ":5" gives 0 to 5. An empty text, ":" alone and "7:3" are
// refused. The outputs may have changed even when the result is false.
bool ParseRange(const char* text, unsigned long* first, unsigned long* last)
{
    const char* colon = std::strchr(text, ':');
    const std::string a = colon ? std::string(text, colon) : std::string(text);
    const std::string b = colon ? std::string(colon + 1) : a;
    *first = 0;
    *last = ULONG_MAX;
    if (!a.empty() && !ParseNumber(a.c_str(), 0, 65535, first))
        return false;
    if (!b.empty() && !ParseNumber(b.c_str(), 0, 65535, last))
        return false;
    return (!a.empty() || !b.empty()) && *first <= *last;
}

bool PlanExport(const ExportOptions& o, ExportPlan* plan, std::string* problem)
{
    *plan = ExportPlan();
    auto refuse = [&](const std::string& text) {
        *problem = text;
        return false;
    };
    if (o.files.empty())
        return refuse("no input files");
    if (!o.haveOut)
        return refuse("no output given (-o OUT)");
    if (o.out.empty())
        return refuse("the output name is empty");
    if (o.paletteOverride && !o.paletteFile)
        return refuse("--palette-override needs a palette (-p PALETTE)");
    if (o.force && o.skipExisting)
        return refuse("--force replaces existing files and --skip-existing keeps them: give one");
    if (o.fast && o.pngEffort == vorn::PngEffort::Max)
        return refuse("--fast contradicts --png-effort max");
    if (o.sheet && o.format && std::strcmp(o.format, "sheet") != 0)
        return refuse(std::string("--sheet contradicts --format ") + o.format);

    std::vector<vorn::InputFile> inputs = o.inputs;
    // When the caller has filled in no inputs, each file name becomes one with just its path set.
    if (inputs.empty())
        for (const std::string& file : o.files)
            inputs.push_back({file, "", "", ""});
    // One file to a named output, or any number into a folder; an archive is a batch however
    // many files it holds.
    bool fromArchive = false;
    for (const vorn::InputFile& input : inputs)
        fromArchive = fromArchive || !input.archive.empty();
    // back() needs a text that is not empty, which was checked above. A name without a final slash
    // also means a folder when one exists there, so the same command can take either road
    // depending on the disk.
    plan->toFolder = o.out.back() == '/' || IsFolder(o.out) || inputs.size() > 1 || fromArchive;
    if (!plan->toFolder) {
        // For one file the output's name chooses the form; --format may say the same again
        // (and "sheet" stands for --sheet), but never something else.
        bool sheet = o.sheet;
        if (o.format) {
            const bool pattern = o.out.find('%') != std::string::npos;
            const std::string format = o.format;
            // Only "png" agrees with a pattern as well as with a plain name; any format other than
            // "gif" and "png" is judged as a sheet.
            const bool agrees = format == "gif"   ? !pattern && EndsWith(o.out, ".gif")
                                : format == "png" ? EndsWith(o.out, ".png")
                                                  : !pattern && EndsWith(o.out, ".png");
            if (!agrees)
                return refuse("--format " + format + " contradicts the output's name '" + o.out +
                              "': for one file the name chooses the form (NAME.gif, NAME.png "
                              "with --sheet, a pattern such as frames/f%03d.png), or end -o "
                              "with / for a folder");
            sheet = sheet || format == "sheet";
        }
        ExportJob job;
        if (!PlanSingle(o, sheet, inputs[0], &job, problem))
            return false;
        plan->jobs.push_back(job);
        return true;
    }

    // This comes before the test for the slash, so out%d/ is refused too unless a folder of
    // exactly that name exists.
    if (o.out.find('%') != std::string::npos && !IsFolder(o.out))
        return refuse(std::string(fromArchive ? "with an archive" : "with several files") +
                      ", -o names a folder, not a pattern");
    if (!IsFolder(o.out)) {
        if (o.out.back() != '/')
            return refuse(std::string(fromArchive ? "with an archive" : "with several files") +
                          ", -o names a folder (end it with /)");
        // Set only when the folder is not there yet; on this road an empty makeFolder means that
        // it exists.
        plan->makeFolder = o.out;
    }
    std::string folder = o.out;
    if (folder.back() != '/')
        folder += '/';
    // --sheet goes first, and the check above has made sure that a --format beside it says the
    // same. With neither, the form is a GIF.
    const std::string form = o.sheet ? "sheet" : o.format ? o.format : "gif";
    std::map<std::string, std::string> taken; // output name, the input that has it
    for (const vorn::InputFile& input : inputs) {
        ExportJob job;
        job.input = input.path;
        job.refusal = input.problem;
        job.kind = input.kind == vorn::Holds::Cps ? vorn::Holds::Cps : vorn::Holds::Wsa;
        std::string inner = folder;
        if (!input.archive.empty()) {
            // Members go into a folder named after their archive: with -o out/, ball.wsa from an
            // archive whose stem is "data" becomes out/data/ball.gif. The search keeps each such
            // folder in the list once, however many members share it.
            inner += InputStem(input.archive) + "/";
            if (std::find(plan->archiveFolders.begin(), plan->archiveFolders.end(), inner) ==
                plan->archiveFolders.end())
                plan->archiveFolders.push_back(inner);
        }
        const std::string stem =
            inner + (input.archive.empty() ? InputStem(input.path) : Stem(input.member));
        if (job.kind == vorn::Holds::Cps) {
            job.format = ExportFormat::Sheet; // one picture, as a PNG
            job.target = stem + ".png";
        } else if (form == "gif") {
            job.format = ExportFormat::Gif;
            job.target = stem + ".gif";
        } else if (form == "sheet") {
            job.format = ExportFormat::Sheet;
            job.target = stem + ".png";
        } else {
            job.format = ExportFormat::PngSequence;
            job.pattern.prefix = stem + "-";
            job.pattern.width = 3;
            job.pattern.suffix = ".png";
            // The star stands for the frame number. This text is what lets `taken` notice two
            // sequences with the same stem.
            job.target = stem + "-*.png";
        }
        // emplace leaves an existing entry alone, so `it` is the first input with that name: of
        // a/ball.wsa and b/ball.wsa, both wanting out/ball.gif, the second is refused. A job
        // already refused still takes its name.
        auto [it, fresh] = taken.emplace(job.target, input.path);
        if (!fresh && job.refusal.empty())
            job.refusal = "its output " + job.target + " would be that of " + it->second;
        // A picture's PNG may have the name of one of a sequence's frames (ball-000.cps beside
        // ball.wsa): the one planned later is refused.
        for (const ExportJob& other : plan->jobs) {
            // The first reason found is kept, and stopping here also spares IsFrameOf further
            // reads. Both directions are tested below, since either the picture or the sequence
            // may have been planned first.
            if (!job.refusal.empty())
                break;
            if (job.format == ExportFormat::Sheet && other.format == ExportFormat::PngSequence &&
                IsFrameOf(job.target, other.pattern, other.input))
                job.refusal =
                    "its output " + job.target + " would be one of the frames of " + other.input;
            else if (job.format == ExportFormat::PngSequence &&
                     other.format == ExportFormat::Sheet &&
                     IsFrameOf(other.target, job.pattern, job.input))
                job.refusal =
                    "one of its frames would be " + other.target + ", the output of " + other.input;
        }
        plan->jobs.push_back(job);
    }
    // Refused jobs stay in the plan, so true does not mean that every input can be exported.
    return true;
}

// Takes the columns asked for, or as many frames as fit in kDefaultSheetWidth, held between 1 and
// the frame count, and rounds the rows up: 10 frames in 4 columns need 13 / 4 = 3 rows. A frame
// width of 0 counts as 1 to avoid dividing by zero, and a count of 0 gives 1 column and 0 rows.
void SheetGrid(unsigned long long count, unsigned long columns, unsigned long long frameWidth,
               unsigned long long* outColumns, unsigned long long* outRows)
{
    unsigned long long c = columns ? columns : kDefaultSheetWidth / std::max(frameWidth, 1ull);
    c = std::min<unsigned long long>(std::max(c, 1ull), std::max(count, 1ull));
    *outColumns = c;
    *outRows = (count + c - 1) / c;
}

std::string Stem(const std::string& path)
{
    const size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // Only the last ending goes, so ball.old.wsa gives ball.old; a name whose only dot comes
    // first, such as .wsa, stays whole.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    // A MIX member known only by its id ("#92FB2CDB") gets the id alone, as extract gives it.
    uint32_t id;
    if (vorn::ParseMixId(name, &id))
        name.erase(0, 1);
    return name;
}

std::string InputStem(const std::string& input)
{
    std::string archive, member;
    if (!vorn::SplitArchivePath(input, &archive, &member))
        return Stem(input);
    // What follows the member's last colon names the file, so the member inner.mix:ball.wsa gives
    // "ball".
    return Stem(member.substr(member.rfind(':') == std::string::npos ? 0 : member.rfind(':') + 1));
}

// stat follows links, so a link to a folder counts as one; when stat fails for whatever reason the
// answer is false.
bool IsFolder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat looks at the link itself, so a link that leads nowhere still counts as a name in use.
bool PathExists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

} // namespace wsatool
