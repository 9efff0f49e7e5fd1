// tirasel-cli with web archives: a run recorded with --warc and replayed
// with --from-warc writes the same log and list, one request at a time or
// several; without a URL every HTML answer is harvested; archives that
// cannot be read or written end the run before its first request.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "ConcurrentSiteServer.h"
#include "FixtureSite.h"
#include "RandomSite.h"
#include "TempDirectory.h"
#include "WarcReader.h"

namespace {

using clitest::Result;
using clitest::RunCli;
using testpeer::ConcurrentSiteServer;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void ExpectSameOutput(const Result& replayed, const Result& live, const std::string& what) {
  EXPECT_EQ(replayed.status, live.status) << what;
  EXPECT_EQ(replayed.err, live.err) << what;
  EXPECT_EQ(replayed.out, live.out) << what;
}

TEST(CliArchive, ARecordedRunReplaysWithTheSameLogAndList) {
  testsupport::TempDirectory dir("tirasel-cli-warc");
  for (std::uint64_t seed : {3, 4}) {
    const testsite::RandomSite random = testsite::MakeRandomSite(seed);
    ConcurrentSiteServer site(random.pages);
    const std::string start = site.Root() + random.start.substr(1);
    const std::string archive =
        (dir.Path() / ("lauf" + std::to_string(seed) + ".warc.gz")).string();
    const Result live = RunCli({"--parallel", "4", "--warc", archive, start});
    ASSERT_EQ(live.status, 0) << live.err;
    const size_t requests = site.Requested().size();
    for (const char* parallel : {"1", "4"}) {
      ExpectSameOutput(RunCli({"--parallel", parallel, "--from-warc", archive, start}), live,
                       "seed " + std::to_string(seed) + ", parallel " + parallel);
    }
    EXPECT_EQ(site.Requested().size(), requests);  // a replay asks nobody
  }
}

TEST(CliArchive, WithoutAUrlEveryHtmlAnswerIsHarvested) {
  ConcurrentSiteServer site(testsite::FixtureSite());
  testsupport::TempDirectory dir("tirasel-cli-warc");
  const std::string archive = (dir.Path() / "lauf.warc.gz").string();
  ASSERT_EQ(RunCli({"--warc", archive, site.Root() + "a/index.html"}).status, 0);
  const Result harvest = RunCli({"--from-warc", archive, "--count"});
  EXPECT_EQ(harvest.status, 0) << harvest.err;
  EXPECT_TRUE(Contains(harvest.err, site.Root() + "a/index.html\n")) << harvest.err;
  EXPECT_TRUE(Contains(harvest.err, "Done! (7 html files found...)...")) << harvest.err;
  EXPECT_TRUE(Contains(harvest.out, "\nHallo, 1\n")) << harvest.out;
  // The missing page was a 404: no HTML answer to harvest.
  EXPECT_FALSE(Contains(harvest.err, "missing.html")) << harvest.err;
}

// Nothing is asked of the site when an archive cannot be read or written.
TEST(CliArchive, AnArchiveThatCannotBeUsedIsAUsageError) {
  ConcurrentSiteServer site(testsite::FixtureSite());
  testsupport::TempDirectory dir("tirasel-cli-warc");
  const std::string start = site.Root() + "a/index.html";
  const Result missing = RunCli({"--from-warc", (dir.Path() / "fehlt.warc.gz").string(), start});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Contains(missing.err, "tirasel-cli: --from-warc: ")) << missing.err;
  const Result unwritable = RunCli({"--warc", dir.Path().string(), start});
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_TRUE(Contains(unwritable.err, "tirasel-cli: --warc: ")) << unwritable.err;
  EXPECT_TRUE(site.Requested().empty());
  EXPECT_EQ(RunCli({"--from-warc"}).status, 2);
}

// The archive notes the run's arguments, but no password: those went only
// to the site (in the requests' Authorization lines) and to the proxy.
TEST(CliArchive, TheArchiveNotesTheArgumentsWithoutPasswords) {
  ConcurrentSiteServer site(std::map<std::string, std::string>{{"/1.html", "<p>Geheim</p>"}});
  testsupport::TempDirectory dir("tirasel-cli-warc");
  const std::string archive = (dir.Path() / "lauf.warc.gz").string();
  const std::string start = "http://anna:adresspw@127.0.0.1:" + site.PortText() + "/1.html";
  ASSERT_EQ(
      RunCli({"--auth=anna:optionpw", "--proxy-auth", "paul:proxypw", "--warc", archive, start})
          .status,
      0);
  TWarcReader reader(archive, 1 << 20, nullptr);
  TWarcRecord record;
  ASSERT_TRUE(reader.Next(record));
  EXPECT_EQ(record.Type, "warcinfo");
  for (const char* secret : {"adresspw", "optionpw", "proxypw"}) {
    EXPECT_FALSE(Contains(record.Block, secret)) << record.Block;
  }
  EXPECT_TRUE(Contains(record.Block, "--auth=... --proxy-auth ... --warc")) << record.Block;
  EXPECT_TRUE(Contains(record.Block, "http://127.0.0.1:" + site.PortText() + "/1.html"))
      << record.Block;
}

}  // namespace
