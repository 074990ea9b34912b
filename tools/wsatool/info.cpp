// wsatool info: what a WSA file holds and whether every frame decodes, as text or as JSON.
#include "cli.h"
#include "commands.h"
#include "report.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using wsatool::DamagedFrame;
using wsatool::Report;

const char kUsageLine[] = "Usage: wsatool info [--json] FILE...\n";

const char kHelp[] =
    "Usage: wsatool info [--json] FILE...\n"
    "\n"
    "Describes and checks WSA animations: the header layout, frame count, loop frame, size,\n"
    "position, delta field and the largest expanded delta, palette, frames without data, each\n"
    "frame's compressed size and the damaged frames, with a verdict: ok, damaged or invalid.\n"
    "\n"
    "  --json       one JSON document on standard output: an array with one object per file\n"
    "  -h, --help   this text\n"
    "\n"
    "Exit status: 0 when every file is ok, 1 when any is damaged or invalid, 2 for a usage "
    "error.\n";

// A JSON string. Valid UTF-8 passes through; control characters, quotes and backslashes are
// escaped; a byte that is not part of valid UTF-8 (file names are bytes) becomes \udcXX, the
// lone surrogate that Python's "surrogateescape" maps back to that byte, so
// os.fsencode(json.loads(...)) gives the file's name exactly.
std::string JsonString(const std::string& text)
{
    std::string out = "\"";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char escape[8];
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            i++;
            continue;
        }
        if (c < 0x20) {
            switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                std::snprintf(escape, sizeof escape, "\\u%04x", c);
                out += escape;
            }
            i++;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            i++;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0 (overlong forms,
        // surrogates and code points above U+10FFFF are not well-formed).
        size_t length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        bool ok = length > 0 && i + length <= n;
        for (size_t k = 1; ok && k < length; k++)
            ok = (s[i + k] & 0xC0) == 0x80;
        if (ok && length == 3)
            ok = !(c == 0xE0 && s[i + 1] < 0xA0) && !(c == 0xED && s[i + 1] >= 0xA0);
        if (ok && length == 4)
            ok = !(c == 0xF0 && s[i + 1] < 0x90) && !(c == 0xF4 && s[i + 1] >= 0x90);
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            std::snprintf(escape, sizeof escape, "\\udc%02x", c);
            out += escape;
            i++;
        }
    }
    return out + "\"";
}

template <typename T, typename Format>
std::string JsonArray(const std::vector<T>& values, Format format)
{
    std::string out = "[";
    for (size_t i = 0; i < values.size(); i++)
        out += (i ? ", " : "") + format(values[i]);
    return out + "]";
}

void PrintJson(const std::vector<Report>& reports)
{
    std::string out = "[";
    for (size_t i = 0; i < reports.size(); i++) {
        const Report& r = reports[i];
        const vorn::WsaHeader& h = r.header;
        std::vector<std::pair<const char*, std::string>> fields;
        fields.push_back({"file", JsonString(r.file)});
        fields.push_back({"verdict", JsonString(r.Verdict())});
        if (!r.valid) {
            fields.push_back({"problem", JsonString(r.problem)});
        } else {
            auto number = [](auto v) { return std::to_string(v); };
            auto boolean = [](bool b) { return std::string(b ? "true" : "false"); };
            fields.push_back({"headerLength", number(h.headerLength)});
            fields.push_back({"foundByTrying", boolean(h.foundByTrying)});
            fields.push_back({"frames", number(h.numFrames)});
            fields.push_back({"loopFrame", boolean(h.looping)});
            fields.push_back({"loopLeadsBack", r.loopChecked ? boolean(r.loopLeadsBack) : "null"});
            fields.push_back({"width", number(h.width)});
            fields.push_back({"height", number(h.height)});
            fields.push_back({"x", r.HasPosition() ? number(h.xpos) : "null"});
            fields.push_back({"y", r.HasPosition() ? number(h.ypos) : "null"});
            fields.push_back({"delta", number(h.delta)});
            fields.push_back({"largestDelta", number(r.largestDelta)});
            fields.push_back({"palette", boolean(h.hasPalette)});
            fields.push_back({"emptyFrames", JsonArray(r.empty, number)});
            fields.push_back({"frameSizes", JsonArray(r.sizes, number)});
            fields.push_back({"damagedFrames", JsonArray(r.damaged, [](const DamagedFrame& d) {
                                  return "{\"frame\": " + std::to_string(d.frame) +
                                         ", \"why\": " + JsonString(d.why) + "}";
                              })});
        }
        out += i ? ",\n  {" : "\n  {";
        for (size_t f = 0; f < fields.size(); f++)
            out += std::string(f ? ",\n    \"" : "\n    \"") + fields[f].first +
                   "\": " + fields[f].second;
        out += "\n  }";
    }
    out += reports.empty() ? "]\n" : "\n]\n";
    std::fputs(out.c_str(), stdout);
}

} // namespace

int wsatool::RunInfo(int argc, char** argv)
{
    bool json = false;
    std::vector<const char*> files;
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
                                       kUsageLine, "info");
    }
    if (files.empty())
        return wsatool::UsageError("no files given", kUsageLine, "info");

    std::vector<Report> reports;
    int status = 0;
    for (const char* file : files) {
        reports.push_back(wsatool::InspectFile(file));
        if (std::strcmp(reports.back().Verdict(), "ok") != 0)
            status = 1;
        if (!json) {
            if (reports.size() > 1)
                std::putchar('\n');
            std::fputs(wsatool::ReportText(reports.back()).c_str(), stdout);
        }
    }
    if (json)
        PrintJson(reports);
    return status;
}
