// The report stylesheet's deployment over the card.
#include <filesystem>
#include <fstream>

#include "support/TempCard.h"
#include "update/StylesheetDeployment.h"

#include <gtest/gtest.h>

namespace kivra::test {
namespace {

namespace fs = std::filesystem;

TEST(StylesheetTest, MasterReplacesCopiesBelowReportsAndAppDataGetsOne) {
    TempCard card;
    card.Write("Reports/table.css", "master");
    card.Write("Reports/Daily/table.css", "old 1");
    card.Write("Reports/Daily/2024/table.css", "old 2");
    card.Write("Reports/Daily/2024/Table.css", "other case");
    card.Write("Reports/Weekly/report.html", "no sheet here");
    card.Write("Other/table.css", "outside Reports");
    const fs::path before = fs::current_path();

    DeployReportStylesheet();

    EXPECT_EQ(card.Read("Reports/table.css"), "master");
    EXPECT_EQ(card.Read("Reports/Daily/table.css"), "master");
    EXPECT_EQ(card.Read("Reports/Daily/2024/table.css"), "master");
    EXPECT_EQ(card.Read("Reports/Daily/2024/Table.css"), "other case");
    EXPECT_FALSE(card.Exists("Reports/Weekly/table.css"));
    EXPECT_EQ(card.Read("Other/table.css"), "outside Reports");
    EXPECT_EQ(card.Read("AppData/DIZ/Reports/table.css"), "master");
    EXPECT_EQ(fs::current_path(), before);
    // Copies are put in place by rename: no temporary file stays behind.
    for (const auto& item : fs::recursive_directory_iterator(card.root())) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".~")) << item.path();
    }
}

TEST(StylesheetTest, WithoutMasterOnlyTheFoldersAreMade) {
    TempCard card;
    card.Write("Reports/Sub/table.css", "kept");
    card.Write("AppData/DIZ/Reports/table.css", "kept too");
    DeployReportStylesheet();
    EXPECT_EQ(card.Read("Reports/Sub/table.css"), "kept");
    EXPECT_EQ(card.Read("AppData/DIZ/Reports/table.css"), "kept too");

    TempCard empty;
    DeployReportStylesheet();
    EXPECT_TRUE(fs::is_directory(empty.root() / "AppData/DIZ/Reports"));
    EXPECT_FALSE(empty.Exists("AppData/DIZ/Reports/table.css"));
}

// Links on the card lead nowhere: a linked folder is not walked and a linked AppData is not
// written through.
TEST(StylesheetTest, LinksOutOfTheCardAreNotWrittenThrough) {
    TempCard card;
    const fs::path outside = card.root().parent_path() / "outside";
    fs::create_directories(outside / "DIZ/Reports");
    std::ofstream(outside / "table.css") << "foreign";
    std::ofstream(outside / "DIZ/Reports/table.css") << "foreign";
    card.Write("Reports/table.css", "master");
    fs::create_directory_symlink(outside, card.root() / "Reports/linked");
    fs::create_directory_symlink(outside, card.root() / "AppData");

    DeployReportStylesheet();

    std::ifstream first(outside / "table.css");
    std::ifstream second(outside / "DIZ/Reports/table.css");
    std::string a, b;
    std::getline(first, a);
    std::getline(second, b);
    EXPECT_EQ(a, "foreign");
    EXPECT_EQ(b, "foreign");
    fs::remove_all(outside);
}

// A linked AppData that leads off the card gets no folders either, not only no file.
TEST(StylesheetTest, LinkedAppDataGetsNoFoldersOffTheCard) {
    TempCard card;
    const fs::path outside = card.root().parent_path() / "bare";
    fs::create_directory(outside);
    card.Write("Reports/table.css", "master");
    fs::create_directory_symlink(outside, card.root() / "AppData");

    DeployReportStylesheet();

    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
}

// A Reports folder, or its table.css, that is a link off the card is not read: nothing from
// outside the card is copied onto it.
TEST(StylesheetTest, MasterBehindALinkOffTheCardIsNotRead) {
    for (const bool linkTheFolder : {true, false}) {
        SCOPED_TRACE(linkTheFolder ? "Reports is a link" : "Reports/table.css is a link");
        TempCard card;
        const fs::path outside = card.root().parent_path() / "elsewhere";
        fs::create_directories(outside);
        std::ofstream(outside / "table.css") << "from outside the card";
        if (linkTheFolder) {
            fs::create_directory_symlink(outside, card.root() / "Reports");
        } else {
            fs::create_directories(card.root() / "Reports");
            fs::create_symlink(outside / "table.css", card.root() / "Reports/table.css");
        }
        card.Write("AppData/DIZ/Reports/table.css", "kept");
        DeployReportStylesheet();
        EXPECT_EQ(card.Read("AppData/DIZ/Reports/table.css"), "kept");
    }
}

}  // namespace
}  // namespace kivra::test
