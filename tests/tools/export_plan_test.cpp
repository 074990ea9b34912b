// Planning an export from the command line alone: which form each input takes, the names it
// writes, and the contradictions refused as usage errors before anything is read.
#include "export_plan.h"
#include "support/named_case.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wsatool::ExportFormat;
using wsatool::ExportOptions;
using wsatool::ExportPlan;

// One command line and what planning must make of it. File names are written relative to the
// scratch folder, which the test puts in front of them.
struct PlanCase
{
    // Also becomes part of the test's name through CaseName, so it must be unique in the table and
    // hold only letters, digits and underscores, as gtest demands.
    const char* name;
    std::vector<std::string> files;
    std::string out;
    bool sheet;
    // Null when --format is not given.
    const char* format;
    // Expected: the usage error (empty: planned), else each job's form and target.
    std::string problem;
    // One entry per job in `forms` and `targets`, in the order of `files`; both stay empty for a
    // refused command line.
    std::vector<ExportFormat> forms;
    // A pattern for a single file leaves the job's target empty, hence {""}. Frames that go to a
    // folder show a star where the number goes, as in out/a-*.png.
    std::vector<std::string> targets;
};
VORN_PRINT_CASE_BY_NAME(PlanCase)

const PlanCase kPlanCases[] = {
    {"OneGif", {"a.wsa"}, "out.gif", false, nullptr, "", {ExportFormat::Gif}, {"out.gif"}},
    {"GifNameIgnoresCase",
     {"a.wsa"},
     "OUT.GIF",
     false,
     nullptr,
     "",
     {ExportFormat::Gif},
     {"OUT.GIF"}},
    {"Sheet", {"a.wsa"}, "s.png", true, nullptr, "", {ExportFormat::Sheet}, {"s.png"}},
    {"Pattern", {"a.wsa"}, "f%03d.png", false, nullptr, "", {ExportFormat::PngSequence}, {""}},
    {"Batch",
     {"x/a.wsa", "b.WSA"},
     "out/",
     false,
     "png",
     "",
     {ExportFormat::PngSequence, ExportFormat::PngSequence},
     {"out/a-*.png", "out/b-*.png"}},
    {"BatchOfSheets", {"a.wsa"}, "out/", true, nullptr, "", {ExportFormat::Sheet}, {"out/a.png"}},
    // One picture: written when the file has one frame, refused when it has more.
    {"PngWithoutSheet",
     {"a.wsa"},
     "one.png",
     false,
     nullptr,
     "",
     {ExportFormat::Sheet},
     {"one.png"}},
    {"FrameNumberInAFolder",
     {"a.wsa"},
     "run%02d/f.png",
     false,
     nullptr,
     "the frame number belongs in the file's name, not in a folder's: 'run%02d/f.png'",
     {},
     {}},
    {"PercentSignInAFolder",
     {"a.wsa"},
     "100%%/f%d.png",
     false,
     nullptr,
     "",
     {ExportFormat::PngSequence},
     {""}},
    {"SheetAsGif", {"a.wsa"}, "s.gif", true, nullptr, "--sheet writes a PNG, not 's.gif'", {}, {}},
    // For one file --format may repeat what the name says, "sheet" standing for --sheet.
    {"FormatAgreeingWithAGif",
     {"a.wsa"},
     "o.gif",
     false,
     "gif",
     "",
     {ExportFormat::Gif},
     {"o.gif"}},
    {"FormatSheetForAPng",
     {"a.wsa"},
     "s.png",
     false,
     "sheet",
     "",
     {ExportFormat::Sheet},
     {"s.png"}},
    {"FormatPngForAPattern",
     {"a.wsa"},
     "f%d.png",
     false,
     "png",
     "",
     {ExportFormat::PngSequence},
     {""}},
    {"FormatContradictingTheName",
     {"a.wsa"},
     "o.gif",
     false,
     "png",
     "--format png contradicts the output's name 'o.gif': for one file the name chooses the form "
     "(NAME.gif, NAME.png with --sheet, a pattern such as frames/f%03d.png), or end -o with / for "
     "a folder",
     {},
     {}},
    {"FormatSheetForAPattern",
     {"a.wsa"},
     "f%d.png",
     false,
     "sheet",
     "--format sheet contradicts the output's name 'f%d.png': for one file the name chooses the "
     "form (NAME.gif, NAME.png with --sheet, a pattern such as frames/f%03d.png), or end -o with / "
     "for a folder",
     {},
     {}},
    {"SheetContradictsFormat",
     {"a.wsa"},
     "o/",
     true,
     "gif",
     "--sheet contradicts --format gif",
     {},
     {}},
    {"UnknownForm",
     {"a.wsa"},
     "o.bmp",
     false,
     nullptr,
     "cannot tell the form from the name 'o.bmp': use NAME.gif, NAME.png with --sheet, a pattern "
     "such as frames/f%03d.png, or a folder ending in /",
     {},
     {}},
    {"SeveralFilesNeedAFolder",
     {"a.wsa", "b.wsa"},
     "o",
     false,
     nullptr,
     "with several files, -o names a folder (end it with /)",
     {},
     {}},
    {"NoFiles", {}, "o.gif", false, nullptr, "no input files", {}, {}},
};

// Holds no state; it only gives the table a suite name to be instantiated under.
class ExportPlanTable : public testing::TestWithParam<PlanCase>
{
};

// Moves the case's names into a scratch folder, plans the export, then compares either the whole
// message or each job with the table, after taking the folder's path out again.
TEST_P(ExportPlanTable, DecidesEachJobOrRefusesTheCommandLine)
{
    const PlanCase& c = GetParam();
    ScratchDir dir;
    ExportOptions o;
    // The inputs are only named, never created, so these cases also show that a plan does not
    // depend on the files being there.
    for (const std::string& f : c.files)
        o.files.push_back(dir.Path(f));
    // An empty name has to stay empty: Path("") gives the scratch folder with a slash at its end,
    // which would read as a folder to write to.
    o.out = c.out.empty() ? c.out : dir.Path(c.out);
    o.haveOut = true;
    o.sheet = c.sheet;
    o.format = c.format;
    ExportPlan plan;
    std::string problem;
    const bool planned = wsatool::PlanExport(o, &plan, &problem);
    // Paths in messages are the scratch folder's; compare what follows it.
    auto local = [&](std::string text) {
        // Path("") ends in a slash, so removing it leaves a name just as the table spells it, such
        // as out/a.png.
        const std::string prefix = dir.Path("");
        // A message may hold the folder more than once, so every occurrence goes. The loop ends
        // because each pass shortens the text.
        for (size_t at; (at = text.find(prefix)) != std::string::npos;)
            text.erase(at, prefix.size());
        return text;
    };
    // Stops here on a mismatch, since what follows reads either the message or the jobs, and only
    // one of them is meaningful.
    ASSERT_EQ(planned, c.problem.empty()) << problem;
    if (!planned) {
        EXPECT_EQ(local(problem), c.problem);
        return;
    }
    // The loop below indexes the expected values by job number, so the counts must agree first.
    ASSERT_EQ(plan.jobs.size(), c.forms.size());
    for (size_t i = 0; i < plan.jobs.size(); i++) {
        EXPECT_EQ(plan.jobs[i].format, c.forms[i]) << i;
        EXPECT_EQ(local(plan.jobs[i].target), c.targets[i]) << i;
        // A plan can succeed while a single job in it is refused, so success alone does not show
        // that each job will run.
        EXPECT_TRUE(plan.jobs[i].refusal.empty()) << plan.jobs[i].refusal;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExportPlanTable, testing::ValuesIn(kPlanCases), CaseName());

// A clash of names is a matter for one job, not a usage error: planning still succeeds, the first
// input keeps the name and the later one carries the refusal.
TEST(ExportPlan, TwoInputsWithOneStemRefuseTheSecondOnly)
{
    ScratchDir dir;
    ExportOptions o;
    // Both stems are "a", and with no format given a folder gets GIFs, so both would be written to
    // out/a.gif.
    o.files = {dir.Path("x/a.wsa"), dir.Path("y/a.wsa")};
    o.out = dir.Path("out/");
    o.haveOut = true;
    ExportPlan plan;
    std::string problem;
    ASSERT_TRUE(wsatool::PlanExport(o, &plan, &problem)) << problem;
    EXPECT_TRUE(plan.toFolder);
    EXPECT_EQ(plan.makeFolder, o.out);
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_TRUE(plan.jobs[0].refusal.empty());
    EXPECT_EQ(plan.jobs[1].refusal,
              "its output " + dir.Path("out/a.gif") + " would be that of " + o.files[0]);
}

// Members go to out/ARCHIVE/MEMBER.gif, so INTRO.WSA in two archives gives two separate outputs.
TEST(ExportPlan, MembersOfArchivesNamedBareGoToAFolderPerArchive)
{
    ScratchDir dir;
    ExportOptions o;
    const std::string game = dir.Path("GAME.PAK"), other = dir.Path("x/OTHER.PAK");
    // Each entry holds the input's path, its archive, the member's name and a refusal. The last
    // one belongs to no archive and arrives already refused.
    o.inputs = {{game + ":INTRO.WSA", game, "INTRO.WSA", ""},
                {game + ":END.WSA", game, "END.WSA", ""},
                {other + ":INTRO.WSA", other, "INTRO.WSA", ""},
                {other + ":intro.wsa", other, "intro.wsa", ""},
                {dir.Path("EMPTY.PAK"), "", "", "is an archive that holds no WSA file"}};
    // `files` and `inputs` run in parallel, one entry of each per input.
    for (const auto& input : o.inputs)
        o.files.push_back(input.path);
    o.out = dir.Path("out/");
    o.haveOut = true;
    ExportPlan plan;
    std::string problem;
    ASSERT_TRUE(wsatool::PlanExport(o, &plan, &problem)) << problem;
    EXPECT_EQ(plan.makeFolder, o.out);
    // Each archive is listed once, in order of first appearance, though both have two members. The
    // refused EMPTY.PAK gets no folder.
    EXPECT_EQ(plan.archiveFolders,
              (std::vector<std::string>{dir.Path("out/GAME/"), dir.Path("out/OTHER/")}));
    ASSERT_EQ(plan.jobs.size(), 5u);
    // INTRO.gif and intro.gif differ only in case and still count as two outputs, so neither is
    // refused below.
    const char* targets[] = {"out/GAME/INTRO.gif", "out/GAME/END.gif", "out/OTHER/INTRO.gif",
                             "out/OTHER/intro.gif", "out/EMPTY.gif"};
    for (size_t i = 0; i < plan.jobs.size(); i++) {
        EXPECT_EQ(plan.jobs[i].input, o.inputs[i].path);
        EXPECT_EQ(plan.jobs[i].target, dir.Path(targets[i]));
    }
    for (size_t i = 0; i < 4; i++)
        EXPECT_EQ(plan.jobs[i].refusal, "") << i;
    // The refusal given with the input is handed on to its job, which keeps its place in the plan.
    EXPECT_EQ(plan.jobs[4].refusal, "is an archive that holds no WSA file");
}

// A single plain file may be written to a .gif name, but a single member of an archive may not:
// the archive decides, not the number of inputs.
TEST(ExportPlan, AnArchiveIsABatchEvenWithOneMember)
{
    ScratchDir dir;
    ExportOptions o;
    const std::string game = dir.Path("GAME.PAK");
    // Here `files` names the archive as typed, while `inputs` holds the member found in it.
    o.files = {game};
    o.inputs = {{game + ":INTRO.WSA", game, "INTRO.WSA", ""}};
    o.out = dir.Path("intro.gif");
    o.haveOut = true;
    ExportPlan plan;
    std::string problem;
    EXPECT_FALSE(wsatool::PlanExport(o, &plan, &problem));
    EXPECT_EQ(problem, "with an archive, -o names a folder (end it with /)");
}

TEST(ExportPlan, MemberNamedOnTheCommandLineTakesTheMembersStem)
{
    ScratchDir dir;
    // The archive must exist on disk for the colon to separate a member. Four zero bytes make a
    // directory without entries, so the stem is taken from the path's text and not from a member
    // that was found.
    const std::string game = dir.Write("GAME.PAK", {0, 0, 0, 0});
    EXPECT_EQ(wsatool::InputStem(game + ":INTRO.WSA"), "INTRO");
    EXPECT_EQ(wsatool::InputStem(game + ":INNER.PAK:DEEP.WSA"), "DEEP");
    // No such file exists, so the colon is an ordinary character of the name and only the
    // extension is dropped.
    EXPECT_EQ(wsatool::InputStem(dir.Path("NONE.PAK:X.WSA")), "NONE.PAK:X");
    EXPECT_EQ(wsatool::InputStem(dir.Path("plain.wsa")), "plain");
}

TEST(ExportPlan, PicturesArePngsWithoutSheetAndNamePngInAFolder)
{
    ScratchDir dir;
    ExportOptions o;
    const std::string pic = dir.Path("PIC.CPS");
    o.files = {pic};
    // The fifth field says what the input holds; a CPS picture is what allows a .png name here
    // without --sheet.
    o.inputs = {{pic, "", "", "", vorn::Holds::Cps}};
    o.out = dir.Path("pic.png");
    o.haveOut = true;
    ExportPlan plan;
    std::string problem;
    ASSERT_TRUE(wsatool::PlanExport(o, &plan, &problem)) << problem;
    ASSERT_EQ(plan.jobs.size(), 1u);
    EXPECT_EQ(plan.jobs[0].kind, vorn::Holds::Cps);
    EXPECT_EQ(plan.jobs[0].target, o.out);

    o.files.push_back(dir.Path("a.wsa"));
    o.inputs.push_back({dir.Path("a.wsa"), "", "", "", vorn::Holds::Wsa});
    o.out = dir.Path("out/");
    // The format applies to the animation only: beside it the picture still becomes out/PIC.png.
    o.format = "gif";
    ASSERT_TRUE(wsatool::PlanExport(o, &plan, &problem)) << problem;
    // The same plan object is used again, so a count of 2 also shows that the job of the first
    // call was replaced, not added to.
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_EQ(plan.jobs[0].target, dir.Path("out/PIC.png"));
    EXPECT_EQ(plan.jobs[1].target, dir.Path("out/a.gif"));
}

// Accepted is exactly one %d, plain or with a zero-padded width, and %% for a percent sign.
// Refused are a width without the zero, a second number, a lone percent sign, another conversion,
// no number at all, and the width 010.
TEST(ExportPlan, PatternsNumberFramesAsWritten)
{
    struct
    {
        const char* text;
        const char* frame7; // the name of frame 7, or null when refused
    } const cases[] = {
        {"f%d.png", "f7.png"}, {"f%03d.png", "f007.png"}, {"100%%-%02d.png", "100%-07.png"},
        {"f%5d.png", nullptr}, {"f%d%d.png", nullptr},    {"f.png%", nullptr},
        {"f%s.png", nullptr},  {"plain.png", nullptr},    {"f%010d.png", nullptr},
    };
    for (const auto& c : cases) {
        wsatool::FramePattern p;
        std::string problem;
        const bool ok = wsatool::ParsePattern(c.text, &p, &problem);
        ASSERT_EQ(ok, c.frame7 != nullptr) << c.text << ": " << problem;
        if (ok) {
            EXPECT_EQ(p.Name(7), c.frame7) << c.text;
        }
    }
}

// Without a column count, a row takes as many whole frames as fit in 16384 pixels: 16384 / 320
// gives 51, so 60 frames need 2 rows and 103 need 3. A frame wider than that still gets one
// column. Columns beyond the number of frames are cut, so 2 frames in 5 columns give 2 by 1.
TEST(ExportPlan, SheetGridFillsA16384PixelRowUnlessColumnsAreGiven)
{
    struct
    {
        unsigned long long count;
        // 0 when not given, which leaves the choice to the grid.
        unsigned long columns;
        unsigned long long frameWidth;
        unsigned long long wantColumns, wantRows;
    } const cases[] = {{1, 0, 320, 1, 1},    {10, 0, 320, 10, 1}, {60, 0, 320, 51, 2},
                       {103, 0, 320, 51, 3}, {7, 0, 2560, 6, 2},  {3, 0, 16384, 1, 3},
                       {3, 0, 20000, 1, 3},  {10, 3, 320, 3, 4},  {2, 5, 320, 2, 1},
                       {5, 0, 1, 5, 1}};
    for (const auto& c : cases) {
        // No case expects 0, so a result that was left unset fails.
        unsigned long long columns = 0, rows = 0;
        wsatool::SheetGrid(c.count, c.columns, c.frameWidth, &columns, &rows);
        EXPECT_EQ(columns, c.wantColumns)
            << c.count << " frames of " << c.frameWidth << ", " << c.columns;
        EXPECT_EQ(rows, c.wantRows)
            << c.count << " frames of " << c.frameWidth << ", " << c.columns;
    }
}

} // namespace
