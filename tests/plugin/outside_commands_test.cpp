// The commands that reach outside the engine, the way a script line calls them: downloads from
// a local HTTP server, documents and programs opened through a stand-in xdg-open and a
// recording program, the clipboard through SDL, and the environment queries.
#include "plugin/outside_commands.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/clipboard.h"
#include "platform/http_download.h"
#include "platform/network.h"
#include "platform/shell_open.h"
#include "plugin/plugin_resets.h"
#include "resources/code_pages.h"
#include "script/script_harness.h"
#include "settings/settings_resets.h"
#include "support/http_server.h"

namespace tsumugi::plugin {
namespace {

namespace fs = std::filesystem;
using test_support::HttpServer;

// Byte i is (i * 7 + i / 256) & 0xFF, so zero bytes and every other value appear: i = 0 gives 0, i
// = 1 gives 7, i = 256 gives 1793 & 0xFF = 1. A download that stopped at a zero byte would fail
// the size check.
std::string anyBytes(size_t n) {
  std::string body(n, '\0');
  for (size_t i = 0; i < n; ++i) body[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return body;
}

// Each test runs in a script harness with a game folder made in SetUp. The command table is the
// harness's own commands plus the "outside" family.
class OutsideCommands : public script::testing::ScriptTest {
 protected:
  void SetUp() override {
    ScriptTest::SetUp();
    makeGameFolder();
  }
  void resetLayers() override {
    core::runResets({script::scriptResets(), pluginResets(), settings::settingsResets(),
                     resourceResets(), core::coreResets()});
  }
  // The && stops the outside family from being added when the base table fails to build.
  bool buildCommands() override {
    static constexpr script::CommandFamily kFamilies[] = {{"outside", outsideCommands}};
    return ScriptTest::buildCommands() && script::buildCommandTable(kFamilies);
  }
  // Looks for the message's UTF-8 bytes in the text the command reported; the cast is needed
  // because the view holds char8_t.
  static bool says(const std::string& boxes, std::u8string_view message) {
    return boxes.find(reinterpret_cast<const char*>(message.data()), 0, message.size()) !=
           std::string::npos;
  }
  static int32_t& num(int i) { return script::variables().numberedInt(i); }
  static std::string& str(int i) { return script::variables().numberedString(i); }

  // Sets $0 to "unchanged" first, so a result of "" shows that the command wrote an empty string
  // rather than leaving $0 alone. Every download, failed or not, must also report nothing.
  std::string download(const std::string& url) {
    str(0) = "unchanged";
    EXPECT_EQ(run("fileDownload", "\"" + url + "\", $0"), "") << url;
    return str(0);
  }
};

TEST_F(OutsideCommands, DownloadsFollowTheContentLengthRule) {
  const std::string body = anyBytes(3000);
  HttpServer server({
      {"/3000", HttpServer::ok(body)},
      {"/no-length", HttpServer::ok("some text", false)},
      {"/empty", HttpServer::ok("")},
      {"/huge", {"HTTP/1.0 200 OK\r\nContent-Length: 104857600\r\n\r\nonly the start"}},
      {"/short", {"HTTP/1.0 200 OK\r\nContent-Length: 50\r\n\r\nten bytes!"}},
      {"/r1", HttpServer::redirect("/r2")},
      {"/r2", HttpServer::redirect("/r3")},
      {"/r3", HttpServer::redirect("/r4")},
      {"/r4", HttpServer::redirect("/r5")},
      {"/r5", HttpServer::redirect("/3000")},
      {"/r0", HttpServer::redirect("/r1")},
      {"/to-ftp", HttpServer::redirect("ftp://127.0.0.1/file")},
  });
  struct Case {
    std::string url;
    std::string expected;
  };
  // /r0 leads through /r1 to /r5 and on to /3000, which is six redirects. The uppercase "HTTP"
  // scheme still has to download.
  const Case cases[] = {
      {server.url("/3000"), body},
      {"HTTP://127.0.0.1:" + std::to_string(server.port()) + "/3000", body},
      {server.url("/r1"), body},  // five redirects are followed
      {server.url("/r0"), ""},    // a sixth is not
      {server.url("/to-ftp"), ""},
      {server.url("/no-length"), ""},
      {server.url("/empty"), ""},
      {server.url("/huge"), ""},  // over the 64 MiB cap: refused from its length
      {server.url("/short"), ""},
      {server.url("/missing"), ""},  // a 404 page is not the file
      {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/3000", ""},
      {"file:///etc/hostname", ""},
      {"http://", ""},
      {"not a url", ""},
  };
  // The size is compared with EXPECT_EQ and the bytes with EXPECT_TRUE, so a failure prints two
  // lengths rather than 3000 bytes of binary.
  for (const Case& c : cases) {
    const std::string got = download(c.url);
    EXPECT_EQ(got.size(), c.expected.size()) << c.url;
    EXPECT_TRUE(got == c.expected) << c.url;
  }
}

// The download must end empty, and within the test's own bound of twenty seconds.
TEST_F(OutsideCommands, AStalledServerEndsTheDownloadAfterItsTimeOut) {
  HttpServer server({{"/stall", {"", true}}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(download(server.url("/stall")), "");
  // The test's own bound, far above the two seconds without data.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// "1, %0" is wrong in both arguments but only names the first, which shows the checks run first to
// last. $0 and %0 keep their sentinels, so a refused command writes no variable.
TEST_F(OutsideCommands, ArgumentsAreCheckedInOrder) {
  struct Case {
    const char* name;
    const char* arguments;
    std::u8string_view message;
  };
  const Case cases[] = {
      {"fileDownload", "\"http://127.0.0.1/\"", u8"引数の数が不正です"},
      {"fileDownload", "1, $0", u8"第一引数が文字列ではありません"},
      {"fileDownload", "\"http://127.0.0.1/\", %0", u8"第二引数の文字列変数が不正です"},
      {"fileDownload", "1, %0", u8"第一引数が文字列ではありません"},
      {"shellExecute", "\"a\", \"b\"", u8"引数の数が不正です"},
      {"shellExecute", "1, \"b\", %0", u8"第一引数が文字列ではありません"},
      {"shellExecute", "\"a\", 2, %0", u8"第二引数が文字列ではありません"},
      {"shellExecute", "\"a\", \"b\", $0", u8"第三引数の数値変数が不正です"},
      {"isNetworkAlive", "", u8"引数の数が不正です"},
      {"isNetworkAlive", "$0", u8"第一引数の数値変数が不正です"},
  };
  for (const Case& c : cases) {
    num(0) = 77;
    str(0) = "kept";
    EXPECT_TRUE(says(run(c.name, c.arguments), c.message)) << c.name << " " << c.arguments;
    EXPECT_EQ(num(0), 77);
    EXPECT_EQ(str(0), "kept");
  }
}

// A stand-in program that writes each argument it gets on a line of `record`.
void writeRecorder(const fs::path& program, const fs::path& record) {
  // The recorder writes to record.tmp and then renames it. awaitRecord, which waits for the record
  // to exist, therefore never reads it half written.
  std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                         << record.string() << ".tmp' && mv '" << record.string() << ".tmp' '"
                         << record.string() << "'\n";
  ::chmod(program.c_str(), 0755);
}

// Polls for up to 500 × 10 ms = 5 s and returns "" if nothing appears. It deletes the record so
// the next call waits for a fresh one.
std::string awaitRecord(const fs::path& record) {
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  fs::remove(record);
  return text;
}

// SetUp puts bin_ ahead of the old PATH, so the xdg-open that is found is the recorder. TearDown
// puts PATH back before the base teardown runs.
class ShellExecute : public OutsideCommands {
 protected:
  void SetUp() override {
    OutsideCommands::SetUp();
    bin_ = scratch_ / "bin";
    fs::create_directories(bin_);
    record_ = scratch_ / "record.txt";
    writeRecorder(bin_ / "xdg-open", record_);
    const char* path = std::getenv("PATH");
    oldPath_ = path != nullptr ? path : "";
    ::setenv("PATH", (bin_.string() + ":" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", oldPath_.c_str(), 1);
    platform::reapOpenedProcesses();
    OutsideCommands::TearDown();
  }
  fs::path bin_, record_;
  std::string oldPath_;
};

TEST_F(ShellExecute, DocumentsAndUrlsOpenThroughTheDesktopHandler) {
  // The name holds shell characters. The handler must get it as one absolute path, and the
  // parameters given with a document are not passed on.
  std::ofstream(gameFolder_ / "read me; rm -rf x.txt") << "text";
  run("shellExecute", "\"read me; rm -rf x.txt\", \"ignored words\", %0");
  // Results above 32 mean success, as with the Windows ShellExecute.
  EXPECT_GT(num(0), 32);
  EXPECT_EQ(awaitRecord(record_),
            (fs::absolute(gameFolder_) / "read me; rm -rf x.txt").string() + "\n");

  // The URL reaches the handler byte for byte, with no $(...) expansion.
  run("shellExecute", "\"https://example.org/a?b=c&d=$(e)\", \"\", %0");
  EXPECT_GT(num(0), 32);
  EXPECT_EQ(awaitRecord(record_), "https://example.org/a?b=c&d=$(e)\n");
}

TEST_F(ShellExecute, ProgramsGetTheirParametersAsWords) {
  writeRecorder(gameFolder_ / "tool", record_);
  // Double quotes group words, "" gives an empty word, and quoted text joins its neighbours:
  // four"five six" becomes "fourfive six".
  run("shellExecute", "\"tool\", 'one  \"two three\" \"\" four\"five six\"', %0");
  EXPECT_GT(num(0), 32);
  EXPECT_EQ(awaitRecord(record_), "one\ntwo three\n\nfourfive six\n");

  // There is no shell here. $HOME and *.txt stay literal, single quotes do not group, so 'a b'
  // splits into 'a and b', and backslashes are kept.
  run("shellExecute", "\"tool\", \"$HOME *.txt 'a b' \\\\x\", %0");
  EXPECT_EQ(awaitRecord(record_), "$HOME\n*.txt\n'a\nb'\n\\\\x\n");
}

// A missing file and an empty name both give 2.
TEST_F(ShellExecute, AMissingFileGivesTwo) {
  run("shellExecute", "\"no such file.txt\", \"\", %0");
  EXPECT_EQ(num(0), platform::kShellFileNotFound);
  EXPECT_EQ(num(0), 2);
  run("shellExecute", "\"\", \"\", %0");
  EXPECT_EQ(num(0), 2);
}

TEST(ParameterWords, QuotesGroupAndAreRemoved) {
  struct Case {
    std::string_view text;
    std::vector<std::string> words;
  };
  // Traced example: back\"slash" keeps the backslash as text, the quote after it opens a group,
  // and the final quote closes it, giving back\slash. A quote left unclosed runs to the end.
  const Case cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"x\"a b\"y", {"xa by"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unclosed quote", {"unclosed quote"}},
      {"back\\\"slash\"", {"back\\slash"}},
      {"$(x) `y` ~ *", {"$(x)", "`y`", "~", "*"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::splitParameterWords(c.text), c.words) << c.text;
  }
}

// The script passes Shift JIS text and the clipboard must hold the same text as UTF-8. The
// clipboard needs the SDL video subsystem.
TEST_F(OutsideCommands, TheClipboardTakesTheTextAsUtf8) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  run("setClipboard", "\"" + utf8ToSjis("テキスト abc") + "\"");
  EXPECT_EQ(platform::clipboardText(), "テキスト abc");
  run("setClipboard", "\"\"");
  EXPECT_EQ(platform::clipboardText(), "");
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // Without video the clipboard cannot be opened: nothing happens, nothing is reported.
  EXPECT_EQ(run("setClipboard", "\"x\""), "");
}

// %0 starts at 5 so that each query is seen to write it. The executable directory is the absolute
// game folder with a trailing slash, and the editor commands report nothing.
TEST_F(OutsideCommands, EnvironmentQueries) {
  num(0) = 5;
  run("isNetworkAlive", "%0");
  EXPECT_EQ(num(0), platform::networkAlive() ? 1 : 0);
  num(0) = 5;
  run("getWin64", "%0");
  EXPECT_EQ(num(0), 0);
  run("getCurrentDirectory", "$0");
  EXPECT_EQ(str(0), "");  // the saves are kept in the game folder
  run("getExecutableDirectory", "$0");
  EXPECT_EQ(str(0), fs::absolute(gameFolder_).string() + "/");
  EXPECT_EQ(run("getEditorName", "1, \"x\", $3"), "");
  EXPECT_EQ(run("getEditorPath", ""), "");
}

TEST(DownloadUrls, OnlyHttpAndHttpsWithAHostPassTheChecks) {
  struct Case {
    std::string url;
    bool ok;
  };
  // The scheme may be in any case, and user info and a bracketed IPv6 host pass. An empty host, an
  // unclosed bracket, a space, CR LF, a 1024-byte host and a 1023-byte path are refused.
  const Case cases[] = {
      {"http://example.org/", true},
      {"HTTPS://example.org:8443/a?b#c", true},
      {"http://user@host/", true},
      {"http://[::1]:80/", true},
      {"ftp://example.org/", false},
      {"file:///etc/passwd", false},
      {"gopher://x/", false},
      {"http:/x", false},
      {"http://", false},
      {"http://:80/", false},
      {"http://[::1/", false},
      {"http://exa mple.org/", false},
      {"http://example.org/\r\nHost: x", false},
      {"http://" + std::string(1024, 'a') + "/", false},
      {"http://a/" + std::string(1023, 'p'), false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::checkDownloadUrl(c.url).ok(), c.ok) << c.url;
  }
}

// The cap is 10000 bytes. A 20000-byte body with no length fails with an error naming the cap,
// while a 1000-byte body with a length comes back whole.
TEST(HttpDownload, ABodyWithoutLengthStopsAtTheCap) {
  HttpServer server({{"/long", HttpServer::ok(std::string(20000, 'x'), false)},
                     {"/fits", HttpServer::ok(std::string(1000, 'x'))}});
  platform::DownloadLimits limits;
  limits.maxBytes = 10000;
  auto over = platform::httpDownload(server.url("/long"), limits);
  ASSERT_FALSE(over.ok());
  EXPECT_NE(over.error().find("larger than 10000"), std::string::npos) << over.error();
  auto fits = platform::httpDownload(server.url("/fits"), limits);
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits->size(), 1000u);
}

}  // namespace
}  // namespace tsumugi::plugin
