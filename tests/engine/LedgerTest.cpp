// Reading a ledger: the paths the engine will act on must lie below the game folder.
#include "engine/Ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kHash = "0123456789abcdef0123456789abcdef";

std::string LedgerWith(const std::string& record) {
    return "Varlock Tessel ledger 1\r\nname\tSky\r\norder\t1\r\n" + record + "\r\n";
}

TEST(LedgerParse, AcceptsPathsBelowTheGameFolder) {
    const auto ledger = CLedger::Parse(
        LedgerWith("place\tData/sky.pak\t" + kHash + "\toriginal\tData/sky.pak.BAK\t" + kHash));
    ASSERT_TRUE(ledger);
    ASSERT_EQ(ledger->entries.size(), 1u);
    EXPECT_EQ(ledger->entries[0].path, "Data/sky.pak");
    EXPECT_EQ(ledger->entries[0].baseLocation, "Data/sky.pak.BAK");
}

TEST(LedgerParse, RefusesPathsOutsideTheGameFolder) {
    const std::vector<std::string> outside{"../outside", "/etc/passwd", "Data//x",
                                           "Data/./x",   "Data/",       std::string("Data\0x", 6)};
    for (const std::string& path : outside) {
        EXPECT_FALSE(CLedger::Parse(LedgerWith("hide\t" + path + "\t-\tnew"))) << path;
        EXPECT_FALSE(CLedger::Parse(
            LedgerWith("place\tData/x\t" + kHash + "\toriginal\t" + path + "\t" + kHash)))
            << path;
    }
}

TEST(LedgerParse, RefusesALayerOnTheProgramsOwnFilesButKeepsOriginalsThere) {
    for (const std::string path :
         {"InstalledMods/Other/x", "instmods.ini", "Data/x.bak", "Data/VarlockQuillonBackup/x"}) {
        EXPECT_FALSE(CLedger::Parse(LedgerWith("hide\t" + path + "\t-\tnew"))) << path;
        EXPECT_TRUE(CLedger::Parse(LedgerWith("hide\tData/x\t-\toriginal\t" + path + "\t" + kHash)))
            << path;
    }
}

} // namespace
