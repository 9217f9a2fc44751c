// tmemindex_tests.cpp: the free-block index's row kernels, the scalar form
// against the SSE2 form on random rows. The index itself is tested through
// the memory manager (tmemmgr_tests.cpp).
#include "tmemindex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <random>

namespace {

using Code = TMemFreeIndex::Code;
using Row = std::array<Code, TMemFreeIndex::fanOut>;
using Granules = std::array<unsigned char, TMemFreeIndex::fanOut>;

// Codes drawn from a range: a narrow one makes ties and hits at the edges
// of a compare, a wide one the spread of a real tree. The index's codes
// run from 0 to 25600.
struct CodeRange {
    Code least, most;
};
constexpr CodeRange codeRanges[] = {{0, 1}, {0, 3}, {16380, 16390}, {0, 25600}, {25590, 25600}};
constexpr int rowsPerRange = 2000;

Row randomRow(std::mt19937& rng, const CodeRange& range)
{
    std::uniform_int_distribution<unsigned> pick(range.least, range.most);
    Row row{};
    for (Code& code : row)
        code = static_cast<Code>(pick(rng));
    return row;
}

#ifdef __SSE2__
using Scalar = TMemFreeIndex::ScalarRows;
using Sse2 = TMemFreeIndex::Sse2Rows;

TEST(IndexRows, CodesThatReachANeedAgree)
{
    std::mt19937 rng(1994);
    for (const CodeRange& range : codeRanges) {
        std::uniform_int_distribution<unsigned> need(
            range.least > 0 ? range.least : 1, range.most + 1u);
        for (int i = 0; i < rowsPerRange; ++i) {
            Row row = randomRow(rng, range);
            auto bar = static_cast<Code>(need(rng));
            ASSERT_EQ(Scalar::AtLeast(row.data(), bar), Sse2::AtLeast(row.data(), bar))
                << "codes " << range.least << " to " << range.most << ", need " << bar;
        }
    }
}

TEST(IndexRows, LargestCodeAgrees)
{
    std::mt19937 rng(1995);
    for (const CodeRange& range : codeRanges) {
        for (int i = 0; i < rowsPerRange; ++i) {
            Row row = randomRow(rng, range);
            ASSERT_EQ(Scalar::Max(row.data()), Sse2::Max(row.data()))
                << "codes " << range.least << " to " << range.most;
        }
    }
}

// Granule entries are 0 (no block) or 1 + an offset below 128; each row
// has empty granules with the chance given.
TEST(IndexRows, FreeGranulesAgree)
{
    std::mt19937 rng(1996);
    std::uniform_int_distribution<unsigned> entry(1, 128);
    for (double emptyChance : {0.0, 0.5, 0.9, 1.0}) {
        std::bernoulli_distribution isEmpty(emptyChance);
        for (int i = 0; i < rowsPerRange; ++i) {
            Granules row{};
            for (unsigned char& granule : row)
                granule = isEmpty(rng) ? 0 : static_cast<unsigned char>(entry(rng));
            ASSERT_EQ(Scalar::FreeIn(row.data()), Sse2::FreeIn(row.data()))
                << "empty granules at a chance of " << emptyChance;
        }
    }
}
#else
TEST(IndexRows, ScalarOnlyWithoutSse2)
{
    GTEST_SKIP() << "the target has no SSE2: the index uses the scalar kernels alone";
}
#endif

}  // namespace
