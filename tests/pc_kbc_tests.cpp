// The keyboard controller: one byte per IRQ 1, in order, through port 60h;
// the control value at port 61h.
#include "pc/machine.h"
#include "pc/pcdos.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> received;
bool sendEoi = true;

void readingHandler()
{
    received.push_back(inp(KBC_DATA_PORT));
    if (sendEoi)
        outp(PIC_COMMAND_PORT, PIC_EOI);
}

class KbcTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PC_Reset();
        received.clear();
        sendEoi = true;
        _dos_setvect(PC_VECTOR_KEYBOARD, readingHandler);
    }
};

TEST_F(KbcTest, EachByteIsOneInterruptInOrder)
{
    KBC_Send({0xE0, 0x2A, 0xE0, 0x48});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0xE0, 0x2A, 0xE0, 0x48}));
    EXPECT_EQ(PIC_EoiCount(), 4u);
}

TEST_F(KbcTest, BytesWaitInTheQueueWhileInterruptsAreOff)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t b = 1; b <= 40; ++b)
        bytes.push_back(b);
    _disable();
    KBC_Send(bytes);
    EXPECT_TRUE(received.empty());
    _enable();
    EXPECT_EQ(received, bytes);
}

TEST_F(KbcTest, NextByteWaitsForTheEndOfInterrupt)
{
    sendEoi = false;
    KBC_Send({0x1E, 0x9E});
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x1E}));
    sendEoi = true;
    outp(PIC_COMMAND_PORT, PIC_EOI);
    EXPECT_EQ(received, (std::vector<std::uint8_t>{0x1E, 0x9E}));
}

TEST_F(KbcTest, ControlPortKeepsWhatIsWritten)
{
    std::uint8_t v = inp(KBC_CONTROL_PORT);
    outp(KBC_CONTROL_PORT, v | 0x82);
    EXPECT_EQ(inp(KBC_CONTROL_PORT), v | 0x82);
    outp(KBC_CONTROL_PORT, (v | 0x82) & 0x7F);
    EXPECT_EQ(inp(KBC_CONTROL_PORT), (v | 0x82) & 0x7F);
}

TEST_F(KbcTest, StatusShowsAnUnreadByte)
{
    _disable();
    KBC_Send(0x1E);
    _dos_setvect(PC_VECTOR_KEYBOARD, [] {
        received.push_back(inp(0x64) & 1);
        inp(KBC_DATA_PORT);
        received.push_back(inp(0x64) & 1);
        outp(PIC_COMMAND_PORT, PIC_EOI);
    });
    _enable();
    EXPECT_EQ(received, (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(KbcTest, PortWritesAreRecordedInOrder)
{
    PC_ClearPortWrites();
    outp(PIT_COMMAND_PORT, 0x34);
    outp(PIT_CHANNEL0_PORT, 0xAE);
    outp(PIT_CHANNEL0_PORT, 0x4D);
    std::vector<PC_PortWrite> writes = PC_PortWrites();
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0].port, PIT_COMMAND_PORT);
    EXPECT_EQ(writes[0].value, 0x34);
    EXPECT_EQ(writes[2].port, PIT_CHANNEL0_PORT);
    EXPECT_EQ(writes[2].value, 0x4D);
    PC_ClearPortWrites();
    EXPECT_TRUE(PC_PortWrites().empty());
}

}  // namespace
