// Reading MIX archives: the directory alone (what finding a member costs, digest unchecked) and
// the directory with the SHA-1 digest of the body checked (what a listing costs), for an
// encrypted archive of many members; and looking members up by name.
#include "archive/archive.h"
#include "archive/mix.h"
#include "support/mix_fixture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// `count` members of `memberSize` bytes each, named M0.WSA, M1.WSA, ...
Bytes LargeArchive(size_t count, size_t memberSize)
{
    std::vector<MixFixtureMember> members;
    for (size_t i = 0; i < count; i++)
        members.push_back({vorn::MixId("M" + std::to_string(i) + ".WSA"),
                           Bytes(memberSize, static_cast<unsigned char>(i))});
    return BuildMix(members, {true, true, true, {}});
}

void ReadDirectory(benchmark::State& state)
{
    const Bytes file = LargeArchive(static_cast<size_t>(state.range(0)), 4096);
    for (auto _ : state) {
        vorn::Archive archive;
        std::string problem;
        benchmark::DoNotOptimize(
            vorn::ReadMix(file.data(), file.size(), &archive, nullptr, &problem));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(ReadDirectory)->Arg(100)->Arg(4000);

void ReadDirectoryAndCheckDigest(benchmark::State& state)
{
    const Bytes file = LargeArchive(static_cast<size_t>(state.range(0)), 4096);
    for (auto _ : state) {
        vorn::Archive archive;
        vorn::MixInfo info;
        std::string problem;
        benchmark::DoNotOptimize(
            vorn::ReadMix(file.data(), file.size(), &archive, &info, &problem));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(ReadDirectoryAndCheckDigest)->Arg(4000);

void FindEveryMemberByName(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const Bytes file = LargeArchive(count, 16);
    vorn::Archive archive;
    std::string problem;
    vorn::ReadMix(file.data(), file.size(), &archive, nullptr, &problem);
    for (auto _ : state)
        for (size_t i = 0; i < count; i++)
            benchmark::DoNotOptimize(vorn::FindMember(archive, "M" + std::to_string(i) + ".WSA"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(FindEveryMemberByName)->Arg(1000);

} // namespace
