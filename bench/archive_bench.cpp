// Reading every member of an archive one by one, as a batch over a bare archive does: with the
// archive file read once and kept, and read again for each member. The archive holds many small
// members beside one large one, the shape of a game's archive of animations and music.
#include "archive/input.h"
#include "support/pak_fixture.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kLargeMember = 16 << 20;

// A PAK file of `count` members of 4 KB called M0.WSA, M1.WSA, ... and one of 16 MB, written
// once to a temporary file that is removed when the program ends.
const std::string& ArchiveFile(size_t count)
{
    static std::string path;
    static size_t written = 0;
    if (written == count)
        return path;
    std::vector<std::pair<std::string, Bytes>> members;
    for (size_t i = 0; i < count; i++)
        members.push_back({"M" + std::to_string(i) + ".WSA", Bytes(4096, 1)});
    members.push_back({"MUSIC.BIN", Bytes(kLargeMember, 2)});
    const Bytes bytes = Pak(members);
    if (path.empty()) {
        char pattern[] = "/tmp/vorn_archive_bench_XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        close(fd);
        path = pattern;
        std::atexit([] { std::remove(path.c_str()); });
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
    written = count;
    return path;
}

void ReadEveryMember(benchmark::State& state, bool keep)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const std::string& archive = ArchiveFile(count);
    for (auto _ : state) {
        vorn::KeptArchives kept;
        std::vector<unsigned char> member;
        std::string problem;
        for (size_t i = 0; i < count; i++)
            if (!vorn::ReadInput(archive + ":M" + std::to_string(i) + ".WSA", 1 << 20, &member,
                                 &problem, keep ? &kept : nullptr)) {
                state.SkipWithError(problem.c_str());
                return;
            }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(ReadEveryMember, KeptArchive, true)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadEveryMember, ArchiveReadEachTime, false)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

} // namespace
