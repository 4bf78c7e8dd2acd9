// URLs and the workspace's URL opening.
#include <gtest/gtest.h>

#include "os/workspace.h"
#include "support/host.h"

namespace {

using os::URL;

// Checks the URL type from both ends, then the workspace that opens URLs. Texts go through
// withString, which gives a URL or nothing; paths go through fileURLWithPath, which escapes what a
// URL cannot hold, and path() undoes the escapes. Opened URLs are read back from the state the
// headless desktop reports.
struct Parse {
  const char *text;
  bool valid;
};

class URLParse : public testing::TestWithParam<Parse> {};

TEST_P(URLParse, AcceptsOnlyASchemeAndPrintableAscii) {
  auto url = URL::withString(GetParam().text);
  EXPECT_EQ(url.has_value(), GetParam().valid) << GetParam().text;
  if (url) {
    EXPECT_EQ(url->absoluteString(), GetParam().text);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, URLParse,
                         testing::Values(Parse{"x-apple.systempreferences:com.example?Privacy_ScreenCapture", true},
                                         Parse{"https://example.com/a?b=c#d", true}, Parse{"file:///tmp/a", true},
                                         Parse{"", false}, Parse{":no-scheme", false}, Parse{"1http://x", false},
                                         Parse{"no scheme here", false}, Parse{"ht tp://x", false},
                                         Parse{"http://a b", false}, Parse{"http://x\n", false},
                                         Parse{"http://ä", false}, Parse{"relative/path", false}));

TEST(FileURL, APathComesBackUnchangedThroughItsEscapes) {
  // Each path after the first holds something that has to be escaped: spaces, a % that would
  // itself start an escape, and # and ?, which would end the path, next to a letter outside ASCII.
  for (std::string path : {"/tmp/plain.png", "/Users/anna/Bilder/Sommer 2024 (1).png", "/tmp/100%.png",
                           "/tmp/grün#?.png"}) {
    auto url = URL::fileURLWithPath(path);
    EXPECT_TRUE(url.isFileURL());
    EXPECT_TRUE(url.absoluteString().starts_with("file:///")) << url.absoluteString();
    // withString refuses spaces and non-ASCII text, so this fails if such a character is left
    // unescaped.
    EXPECT_TRUE(URL::withString(url.absoluteString())) << url.absoluteString();
    EXPECT_EQ(url.path(), path);
  }
}

TEST(FileURL, LastPathComponentAndOtherSchemes) {
  EXPECT_EQ(URL::fileURLWithPath("/a/b/vt-wallpaper-solid.png").lastPathComponent(), "vt-wallpaper-solid.png");
  EXPECT_EQ(URL::fileURLWithPath("/a/b/").lastPathComponent(), "b");
  EXPECT_EQ(URL::withString("file://localhost/a/x%20y.png")->path(), "/a/x y.png");
  auto web = URL::withString("HTTPS://example.com/a.png");
  ASSERT_TRUE(web);
  EXPECT_FALSE(web->isFileURL());
  EXPECT_EQ(web->scheme(), "https");
  // Empty although the text goes on with /a.png: path() gives nothing for this web URL.
  EXPECT_EQ(web->path(), "");
}

TEST(Workspace, EveryOpenedURLIsListedInOrder) {
  auto workspace = os::Workspace::sharedWorkspace();
  EXPECT_EQ(workspace, os::Workspace::sharedWorkspace());
  EXPECT_TRUE(vt::test::stateJson()["openedURLs"].empty());
  EXPECT_TRUE(workspace->openURL(*URL::withString("https://example.com/help")));
  EXPECT_TRUE(workspace->openURL(*URL::withString("mailto:a@example.com")));
  // The same URL a second time is listed again, not merged.
  EXPECT_TRUE(workspace->openURL(*URL::withString("https://example.com/help")));
  EXPECT_EQ(vt::test::stateJson()["openedURLs"],
            nlohmann::json::array({"https://example.com/help", "mailto:a@example.com", "https://example.com/help"}));
}

} // namespace
