/*
 * Tests how a text is found for a region code such as en_AU. RegionalizedResourceLoader turns the
 * code into folders below one common resources folder, reads the .strings tables there and caches
 * them. StringResourceLoader adds the shared and application tables to the search and returns Mac
 * Roman text. The fixture writes a small tree of tables for each test and must set the resources
 * folder before a lookup is made.
 */
#include "foundation/string_resource_loader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/regionalized_resource_loader.h"

namespace {

namespace fs = std::filesystem;

// Copies the characters, so that checks compare contents and not pointers.
std::string text(const CKVString& s) { return std::string(static_cast<const char*>(s)); }

// A resources folder with region, parent-language and application tables:
//   en_AU.lproj    the region's own texts (one that Mac Roman cannot hold)
//   english.lproj  parent texts, a shared table and numbered table 128
//   chinese.lproj, de_DE.lproj
//   Localizable.strings  the application's own table
// and, beside the resources folder, outside.lproj, which no region may reach.
class StringTablesTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/string_tables_XXXXXX";
    // mkdtemp replaces the six X in place, so pattern has to be a writable array and not a pointer
    // to a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    resources_ = root_ / "Resources";
    Write("en_AU.lproj/Localizable.strings",
          "\"greeting\" = \"G'day\";\n\"smile\" = \"\\U263A\";\n");
    // The value is missing after the equals sign, so this table does not parse.
    Write("en_AU.lproj/LocalizableShared.strings", "\"broken\" = ");
    Write("english.lproj/Localizable.strings",
          "\"greeting\" = \"Hello\";\n\"farewell\" = \"Goodbye\";\n");
    Write("english.lproj/LocalizableShared.strings",
          "\"shared_only\" = \"Shared\";\n\"farewell\" = \"Shared goodbye\";\n"
          "\"smile\" = \"fallback\";\n");
    Write("english.lproj/Str128.strings",
          "<plist><dict><key>3</key><string>Third item</string></dict></plist>");
    Write("chinese.lproj/Localizable.strings", "\"greeting\" = \"\xE4\xBD\xA0\xE5\xA5\xBD\";\n"
                                               "\"latin\" = \"Ni hao\";\n");
    Write("de_DE.lproj/Localizable.strings", "\"greeting\" = \"Hallo\";\n");
    // STRING_NOT_FOUND as a value counts as no text: looking up untranslated gives an empty
    // string.
    Write("Localizable.strings",
          "\"app_only\" = \"App\";\n\"untranslated\" = \"STRING_NOT_FOUND\";\n");
    fs::create_directories(root_ / "outside.lproj");
    std::ofstream(root_ / "outside.lproj/Localizable.strings") << "\"greeting\" = \"LEAK\";\n";
    RegionalizedResourceLoader::SetResourceFolder(resources_.string());
  }

  void TearDown() override {
    // The folder is a static setting that outlives the fixture; left alone, it would name a
    // deleted tree.
    RegionalizedResourceLoader::SetResourceFolder({});
    fs::remove_all(root_);
  }

  // Takes a path below the resources folder and creates missing folders. An existing file is
  // replaced, which the cache test uses. The stream closes at the end of its statement, so the
  // text is written out before the next call.
  void Write(const std::string& relative, const std::string& contents) {
    fs::create_directories((resources_ / relative).parent_path());
    std::ofstream(resources_ / relative, std::ios::binary) << contents;
  }

  fs::path root_;
  fs::path resources_;
};

TEST_F(StringTablesTest, PathsOfARegion) {
  RegionalizedResourceLoader loader("en_AU");
  const std::string res = resources_.string();
  EXPECT_EQ(loader.currentRegionsStringPathForTable("Localizable"),
            res + "/en_AU.lproj/Localizable.strings");
  EXPECT_EQ(loader.currentRegionsParentStringPathForTable("Localizable"),
            res + "/english.lproj/Localizable.strings");
  EXPECT_EQ(RegionalizedResourceLoader::regionIdentifiersLanguage("zh_HK"), "zh");
  EXPECT_EQ(RegionalizedResourceLoader::regionIdentifiersLanguage("en"), "en");
  EXPECT_EQ(RegionalizedResourceLoader::regionIdentifiersCountry("en_AU"), "AU");
  EXPECT_EQ(RegionalizedResourceLoader::regionIdentifiersCountry("en"), "");

  loader.setCurrentRegionIdentifier("zh_HK");
  EXPECT_EQ(loader.currentRegionsParentDirectory(), "chinese.lproj");
  // Codes with path parts, a space or no content have no folder. The last one is well formed up to
  // its newline, so a check that stops there would let it through.
  for (const char* region : {"../outside", "en_AU/../../outside", "en AU", "", "fr_FR\n"}) {
    loader.setCurrentRegionIdentifier(region);
    EXPECT_EQ(loader.currentRegionsDirectory(), std::nullopt) << region;
    EXPECT_EQ(loader.currentRegionsParentDirectory(), std::nullopt) << region;
  }
}

TEST_F(StringTablesTest, LookupOrderRegionParentApplication) {
  StringResourceLoader au(CKVString("en_AU"));
  EXPECT_EQ(text(au.GetResourceString(CKVString("greeting"))), "G'day");     // region
  // The parent's Localizable and shared tables both hold farewell; Localizable is asked first.
  EXPECT_EQ(text(au.GetResourceString(CKVString("farewell"))), "Goodbye");   // parent, before shared
  EXPECT_EQ(text(au.GetResourceString(CKVString("shared_only"))), "Shared"); // shared table
  EXPECT_EQ(text(au.GetResourceString(CKVString("app_only"))), "App");       // application's own
  EXPECT_EQ(text(au.GetResourceString(CKVString("untranslated"))), "");
  EXPECT_EQ(text(au.GetResourceString(CKVString("missing"))), "");
  // GetLocalizedString falls back to the key itself where GetResourceString gives an empty string.
  EXPECT_EQ(text(au.GetLocalizedString(CKVString("missing"))), "missing");
  EXPECT_EQ(text(au.GetLocalizedString(CKVString("greeting"))), "G'day");
  // Naming a table replaces the usual order, so here the shared text answers.
  EXPECT_EQ(text(au.GetResourceString(CKVString("LocalizableShared"), CKVString("farewell"))),
            "Shared goodbye");
  // Found, but not in Mac Roman: empty, and the shared table is not asked.
  EXPECT_EQ(text(au.GetResourceString(CKVString("smile"))), "");
  EXPECT_EQ(text(au.GetLocalizedString(CKVString("smile"))), "smile");

  // No zh_HK.lproj exists, so both answers come from the parent, chinese.lproj.
  StringResourceLoader hk(CKVString("zh_HK"));
  EXPECT_EQ(text(hk.GetResourceString(CKVString("latin"))), "Ni hao");
  EXPECT_EQ(text(hk.GetResourceString(CKVString("greeting"))), "");  // not Mac Roman

  // Capturing starts before the loader is built, so the message is caught whether it is written
  // then or at a lookup.
  testing::internal::CaptureStderr();
  StringResourceLoader de(CKVString("de_DE"));
  EXPECT_EQ(text(de.GetResourceString(CKVString("greeting"))), "Hallo");
  // English is not a general fallback: de has no parent, so only its own folder and the
  // application's table are left.
  EXPECT_EQ(text(de.GetResourceString(CKVString("farewell"))), "");
  EXPECT_EQ(text(de.GetResourceString(CKVString("app_only"))), "App");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("RegionalizedResourceLoader does not have a parent language for de"),
            std::string::npos);
}

TEST_F(StringTablesTest, UnsafeRegionCodesAreUnknownRegions) {
  // The last two codes begin with en, so taking the language from them unchecked would bring in
  // the greeting of english.lproj.
  for (const char* region : {"../outside", "en_AU/../../outside", "en_../../outside"}) {
    SCOPED_TRACE(region);
    // Braces matter here: with parentheses this line would declare a function with a CKVString
    // parameter named region.
    StringResourceLoader loader{CKVString(region)};
    // Neither the folder outside nor the parent language is used.
    EXPECT_EQ(text(loader.GetResourceString(CKVString("greeting"))), "");
    EXPECT_EQ(text(loader.GetResourceString(CKVString("app_only"))), "App");
  }
}

TEST_F(StringTablesTest, NumberedTables) {
  StringResourceLoader loader(CKVString("en_AU"));
  // Table 128 is the file Str128.strings and item 3 its key "3". Only the parent folder has it,
  // and it is in XML form, unlike the others.
  EXPECT_EQ(text(loader.GetResourceString(128, 3)), "Third item");

  testing::internal::CaptureStderr();
  // The table exists but lacks item 4, and the log still speaks of a missing table.
  EXPECT_EQ(text(loader.GetResourceString(128, 4)), "");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("StringResourceLoader::GetResourceString no .strings table found for table "
                     "128. This is a problem if in the server. Move over str#, create "
                     "Str128.strings file and add strings to it."),
            std::string::npos);
}

TEST_F(StringTablesTest, TablesAreReadOncePerCache) {
  RegionalizedResourceLoader loader("en_AU");
  EXPECT_EQ(loader.localizedStringForKey("greeting", "Localizable"), "G'day");
  // Later lookups come from the cache, whatever happens to the files.
  fs::remove(resources_ / "en_AU.lproj/Localizable.strings");
  EXPECT_EQ(loader.localizedStringForKey("greeting", "Localizable"), "G'day");

  // A missing file is not looked for again until the cache is flushed.
  EXPECT_EQ(loader.localizedStringForKey("late", "Late"), std::nullopt);
  Write("en_AU.lproj/Late.strings", "\"late\" = \"arrived\";");
  EXPECT_EQ(loader.localizedStringForKey("late", "Late"), std::nullopt);
  loader.flushCache();
  EXPECT_EQ(loader.localizedStringForKey("late", "Late"), "arrived");
  // The flush also dropped the table read at the start. Its file is gone by now, so the parent's
  // greeting takes over.
  EXPECT_EQ(loader.localizedStringForKey("greeting", "Localizable"), "Hello");

  StringResourceLoader front(CKVString("en_AU"));
  EXPECT_EQ(text(front.GetResourceString(CKVString("Late"), CKVString("late"))), "arrived");
  // The file changes on disk, but the table already read stays in use until FlushCache.
  Write("en_AU.lproj/Late.strings", "\"late\" = \"changed\";");
  EXPECT_EQ(text(front.GetResourceString(CKVString("Late"), CKVString("late"))), "arrived");
  front.FlushCache();
  EXPECT_EQ(text(front.GetResourceString(CKVString("Late"), CKVString("late"))), "changed");
}

TEST_F(StringTablesTest, DamagedOrOddFilesReadAsMissing) {
  // The region's shared table is malformed: the parent's shared table answers.
  RegionalizedResourceLoader loader("en_AU");
  // loadRegionStrings gives null although the parent has a table of this name, so it covers the
  // region's own folder; localizedStringForKey is what goes on to the parent.
  EXPECT_EQ(loader.loadRegionStrings("LocalizableShared"), nullptr);
  EXPECT_EQ(loader.localizedStringForKey("shared_only", "LocalizableShared"), "Shared");
  // A folder where a table file should be is not read.
  fs::create_directories(resources_ / "en_AU.lproj/Folder.strings");
  EXPECT_EQ(loader.loadRegionStrings("Folder"), nullptr);
}

}  // namespace
