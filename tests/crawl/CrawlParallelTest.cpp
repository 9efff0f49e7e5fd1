// The crawl run with requests fetched ahead of it (Options.Parallel): the
// same log, questions and words as one request at a time, on the fixture
// site and on random ones, against a server that serves connections at once
// and counts them; aborts while requests are ahead; documents the run no
// longer needs.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>

#include "ConcurrentSiteServer.h"
#include "FixtureSite.h"
#include "RandomSite.h"
#include "RecordedCrawl.h"
#include "NginxServer.h"
#include "TinyProxy.h"
#include "SiteServer.h"
#include "TlsCertificates.h"

namespace {

using testpeer::ConcurrentSiteServer;
using Lines = std::vector<std::string>;
using Pages = std::map<std::string, std::string>;

std::string Done(int count) {
  return "Done! (" + std::to_string(count) + " html files found...)...";
}

// What a person sees of a run.
struct Outcome {
  Lines log, questions, words;
  std::string countLabel;
};

void ExpectSame(const Outcome& parallel, const Outcome& sequential, const std::string& what) {
  EXPECT_EQ(parallel.log, sequential.log) << what;
  EXPECT_EQ(parallel.questions, sequential.questions) << what;
  EXPECT_EQ(parallel.words, sequential.words) << what;
  EXPECT_EQ(parallel.countLabel, sequential.countLabel) << what;
}

struct RunSetup {
  bool automatic = true;
  std::deque<bool> answers;
  std::string proxy;
  std::function<void(RecordedCrawl&)> prepare;  // before the run
};

Outcome RunCrawl(const std::string& start, size_t parallel, const RunSetup& setup = {}) {
  RecordedCrawl crawl;
  crawl.start.Options.Parallel = parallel;
  crawl.window.automatic = setup.automatic;
  crawl.window.answers = setup.answers;
  crawl.window.proxy = setup.proxy;
  if (setup.prepare) setup.prepare(crawl);
  crawl.Go(start);
  EXPECT_FALSE(crawl.run.Running());
  return {crawl.window.log, crawl.window.questions, crawl.Words(), crawl.window.countLabel};
}

size_t CountOf(const std::vector<std::string>& items, const std::string& item) {
  return static_cast<size_t>(std::count(items.begin(), items.end(), item));
}

TEST(CrawlParallel, TheFixtureSiteGivesTheSequentialResultsInEveryMode) {
  ConcurrentSiteServer site(testsite::FixtureSite(), 2);
  const std::string start = site.Root() + "a/index.html";
  RunSetup modes[3];
  modes[1].automatic = modes[2].automatic = false;
  modes[1].answers = {true};
  modes[2].answers = {false};
  for (const RunSetup& mode : modes) {
    const Outcome sequential = RunCrawl(start, 1, mode);
    for (size_t parallel : {2, 8}) {
      ExpectSame(RunCrawl(start, parallel, mode), sequential,
                 "parallel " + std::to_string(parallel));
    }
  }
  EXPECT_LE(site.MaxOpen(), 8);
}

// Failures, relocations (also onto pages queued ahead), "../" links,
// foreign directories answered Yes or No, refreshes and frames.
TEST(CrawlParallel, RandomSitesGiveTheSequentialResultsWithAtMostNConnections) {
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    const testsite::RandomSite random = testsite::MakeRandomSite(seed);
    ConcurrentSiteServer site(random.pages, 1);
    const std::string start = site.Root() + random.start.substr(1);
    RunSetup setup;
    setup.automatic = seed % 3 == 0;
    setup.answers = random.answers;
    const Outcome sequential = RunCrawl(start, 1, setup);
    ASSERT_EQ(site.MaxOpen(), 1) << seed;
    ExpectSame(RunCrawl(start, 8, setup), sequential, "seed " + std::to_string(seed));
    EXPECT_LE(site.MaxOpen(), 8) << seed;
  }
}

// Each answer waits until all four requests have arrived: only requests
// under way at once can end the run before the server's 20 s bound.
TEST(CrawlParallel, TheNextEntriesAreFetchedWhileTheRunWaits) {
  ConcurrentSiteServer site({{"/1.html",
                              "<a href=2.html>2</a><a href=3.html>3</a><a href=4.html>4</a>"
                              "<a href=5.html>5</a><a href=6.html>6</a>"},
                             {"/2.html", "<p>zwei</p>"},
                             {"/3.html", "<p>drei</p>"},
                             {"/4.html", "<p>vier</p>"},
                             {"/5.html", "<p>f\xFCnf</p>"},
                             {"/6.html", "<p>sechs</p>"}});
  for (const char* path : {"/2.html", "/3.html", "/4.html", "/5.html"}) {
    site.HoldUntilRequested(path, {"/2.html", "/3.html", "/4.html", "/5.html"});
  }
  auto begin = std::chrono::steady_clock::now();
  Outcome outcome = RunCrawl(site.Root() + "1.html", 4);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
  EXPECT_EQ(outcome.log.back(), Done(6));
  EXPECT_EQ(outcome.words,
            (Lines{"2", "3", "4", "5", "6", "zwei", "drei", "vier", "f\xFCnf", "sechs"}));
  EXPECT_EQ(site.MaxOpen(), 4);
}

TEST(CrawlParallel, AbbrechenAbortsEveryRequestInFlight) {
  ConcurrentSiteServer site(
      {{"/1.html", "<a href=2.html>2</a><a href=3.html>3</a><a href=4.html>4</a>"},
       {"/2.html", "<p>zwei</p>"},
       {"/3.html", "<p>drei</p>"},
       {"/4.html", "<p>vier</p>"}});
  for (const char* path : {"/2.html", "/3.html", "/4.html"}) site.Stall(path);
  RunSetup setup;
  setup.prepare = [&](RecordedCrawl& crawl) {
    site.WhenRequested("/4.html", [&crawl] { crawl.run.Stop(); });
  };
  Outcome outcome = RunCrawl(site.Root() + "1.html", 4, setup);
  EXPECT_EQ(outcome.log, (Lines{site.Root() + "1.html", site.Root() + "2.html", "HTTP Fehler: 3",
                                "Error...", Done(1)}));
  // The server sees every stalled connection closed by the client.
  EXPECT_TRUE(testpeer::WaitUntil([&] { return site.Open() == 0; }, 10000)) << site.Open();
}

TEST(CrawlParallel, AktuelleDateiAbbrechenAbortsOnlyThePageTheRunWaitsFor) {
  ConcurrentSiteServer site(
      {{"/1.html", "<a href=2.html>2</a><a href=3.html>3</a><a href=4.html>4</a>"},
       {"/2.html", "<p>zwei</p>"},
       {"/3.html", "<p>drei</p>"},
       {"/4.html", "<p>vier</p>"}});
  site.Stall("/2.html");
  RunSetup setup;
  setup.prepare = [&](RecordedCrawl& crawl) {
    site.WhenRequested("/4.html", [&crawl] { crawl.run.SkipPage(); });
  };
  Outcome outcome = RunCrawl(site.Root() + "1.html", 4, setup);
  EXPECT_EQ(outcome.log,
            (Lines{site.Root() + "1.html", site.Root() + "2.html", "HTTP Fehler: 3", "Error...",
                   site.Root() + "3.html", site.Root() + "4.html", Done(3)}));
  EXPECT_EQ(outcome.words, (Lines{"2", "3", "4", "drei", "vier"}));
  // Nothing was fetched twice: the pages ahead went on.
  const std::vector<std::string> requested = site.Requested();
  EXPECT_EQ(CountOf(requested, "/3.html"), 1u);
  EXPECT_EQ(CountOf(requested, "/4.html"), 1u);
}

// The run reaches the relocation first: its request stops at the page that
// is fetched ahead, whose document becomes the relocated page's, and the run
// then skips that page as fetched; it is asked for once. The end of the run
// leaves more documents fetched ahead unused.
TEST(CrawlParallel, DocumentsTheRunNoLongerNeedsAreDropped) {
  const Pages pages = {{"/1.html", "<a href=r.html>r</a><a href=x.html>x</a><a href=y.html>y</a>"},
                       {"/r.html", "HTTP/1.0 301 Moved\r\nLocation: x.html\r\n\r\n"},
                       {"/x.html", "<p>Ziel</p>"},
                       {"/y.html", "<p>Ypsilon</p>"}};
  ConcurrentSiteServer site(pages);
  const std::string start = site.Root() + "1.html";
  const Outcome sequential = RunCrawl(start, 1);
  EXPECT_EQ(sequential.log,
            (Lines{start, site.Root() + "r.html", site.Root() + "y.html", Done(3)}));
  const size_t before = CountOf(site.Requested(), "/x.html");
  ExpectSame(RunCrawl(start, 4), sequential, "relocation");
  EXPECT_EQ(CountOf(site.Requested(), "/x.html") - before, 1u);

  RunSetup limited;
  limited.prepare = [](RecordedCrawl& crawl) { crawl.start.Options.MaxPages = 2; };
  const Outcome sequentialLimited = RunCrawl(start, 1, limited);
  EXPECT_EQ(sequentialLimited.log.back(), Done(2));
  ExpectSame(RunCrawl(start, 4, limited), sequentialLimited, "max pages");
}

// A page the server refused (a status of 400 or more) is asked for once in
// a run, whatever links to it later; one whose connection failed is tried
// three times at most. Its later entries are skipped without a log line.
TEST(CrawlParallel, AFailedPageIsAskedForAgainOnlyWhereThatMayHelp) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(testpeer::UnusedPort()) + "/";
  std::string links;
  for (int i = 0; i < 5; ++i) links += "<a href=f.html>f</a><a href=" + refused + ">weg</a>";
  ConcurrentSiteServer site({{"/1.html", links + "<a href=2.html>2</a>"},
                             {"/2.html", "<a href=f.html>wieder</a>" + links},
                             {"/f.html", "HTTP/1.0 503 Busy\r\n\r\n"}});
  const std::string start = site.Root() + "1.html";
  RunSetup setup;
  setup.automatic = false;
  setup.answers = {true};  // into the refusing server's directory
  const Outcome sequential = RunCrawl(start, 1, setup);
  EXPECT_EQ(sequential.log,
            (Lines{start, site.Root() + "f.html", "Error...", refused, "HTTP Fehler: 10061",
                   "Error...", refused, "HTTP Fehler: 10061", "Error...", refused,
                   "HTTP Fehler: 10061", "Error...", site.Root() + "2.html", Done(2)}));
  EXPECT_EQ(CountOf(site.Requested(), "/f.html"), 1u);
  ExpectSame(RunCrawl(start, 4, setup), sequential, "parallel");
  EXPECT_EQ(CountOf(site.Requested(), "/f.html"), 2u);
}

// A relocation onto a page fetched already stops there: the relocated
// entry is that page, which is not asked for again, one request at a time
// or with requests ahead.
TEST(CrawlParallel, ARelocationOntoAFetchedPageIsNotFollowed) {
  ConcurrentSiteServer site(
      {{"/1.html", "<a href=2.html>2</a><a href=r.html>r</a><a href=3.html>3</a>"},
       {"/2.html", "<p>zwei</p>"},
       {"/r.html", "HTTP/1.0 302 Found\r\nLocation: {ROOT}2.html\r\n\r\n"},
       {"/3.html", "<a href=s.html>s</a><p>drei</p>"},
       {"/s.html", "HTTP/1.0 301 Moved\r\nLocation: 1.html#oben\r\n\r\n"}});
  const std::string root = site.Root();
  for (size_t parallel : {1, 4}) {
    const size_t before = CountOf(site.Requested(), "/2.html");
    const Outcome outcome = RunCrawl(root + "1.html", parallel);
    EXPECT_EQ(outcome.log, (Lines{root + "1.html", root + "2.html", root + "r.html",
                                  root + "3.html", root + "s.html", Done(5)}))
        << parallel;
    EXPECT_EQ(CountOf(site.Requested(), "/2.html") - before, 1u) << parallel;
  }
  EXPECT_EQ(CountOf(site.Requested(), "/1.html"), 2u);
}

// With --max-pages N no more than N pages are asked for, however many
// requests may run at once.
TEST(CrawlParallel, NoMorePagesAreFetchedAheadThanTheRunMayStillTake) {
  Pages pages = {{"/1.html", ""}};
  for (int i = 2; i <= 12; ++i) {
    pages["/1.html"] += "<a href=" + std::to_string(i) + ".html>x</a>";
    pages["/" + std::to_string(i) + ".html"] = "<p>Seite</p>";
  }
  ConcurrentSiteServer site(pages);
  RunSetup limited;
  limited.prepare = [](RecordedCrawl& crawl) { crawl.start.Options.MaxPages = 3; };
  const Outcome outcome = RunCrawl(site.Root() + "1.html", 8, limited);
  EXPECT_EQ(outcome.log.back(), Done(3));
  EXPECT_EQ(site.Requested().size(), 3u);
}

// A page that moved to another host is harvested, but only the start page's
// relocation extends the site: the other host's links are not followed in
// automatic mode, links back into the site are.
TEST(CrawlParallel, OnlyARelocatedStartPageExtendsTheSite) {
  ConcurrentSiteServer elsewhere(
      {{"/neu/seite.html", "<p>fremd</p><a href=mehr.html>m</a><a href=../x.html>x</a>"},
       {"/neu/mehr.html", "<p>mehr</p>"}});
  ConcurrentSiteServer site({{"/a/1.html", "<a href=weg.html>weg</a><a href=2.html>2</a>"},
                             {"/a/weg.html", "HTTP/1.0 301 Moved\r\nLocation: " + elsewhere.Root() +
                                                 "neu/seite.html\r\n\r\n"},
                             {"/a/2.html", "<p>zwei</p>"}});
  const std::string root = site.Root();
  const Outcome sequential = RunCrawl(root + "a/1.html", 1);
  EXPECT_EQ(sequential.log,
            (Lines{root + "a/1.html", root + "a/weg.html", root + "a/2.html", Done(3)}));
  EXPECT_EQ(sequential.words, (Lines{"weg", "2", "fremd", "m", "x", "zwei"}));
  ExpectSame(RunCrawl(root + "a/1.html", 4), sequential, "parallel");
  EXPECT_EQ(CountOf(elsewhere.Requested(), "/neu/mehr.html"), 0u);

  // Asked, the user may still follow them.
  RunSetup asking;
  asking.automatic = false;
  asking.answers = {true, false};
  const Outcome asked = RunCrawl(root + "a/1.html", 1, asking);
  EXPECT_EQ(asked.questions.size(), 2u);
  EXPECT_EQ(asked.log, (Lines{root + "a/1.html", root + "a/weg.html", root + "a/2.html",
                              elsewhere.Root() + "neu/mehr.html", Done(4)}));
}

// The figure of a site where every page links one missing page.
TEST(CrawlParallel, AMissingPageLinkedFromEveryPageIsAskedForOnce) {
  Pages pages;
  for (int i = 0; i < 200; ++i) {
    pages["/" + std::to_string(i) + ".html"] =
        "<a href=fehlt.html>x</a><a href=" + std::to_string(i + 1) + ".html>weiter</a>";
  }
  ConcurrentSiteServer site(pages);
  for (size_t parallel : {1, 4}) {
    const size_t before = CountOf(site.Requested(), "/fehlt.html");
    const Outcome outcome = RunCrawl(site.Root() + "0.html", parallel);
    EXPECT_EQ(outcome.log.back(), Done(200)) << parallel;
    EXPECT_EQ(CountOf(site.Requested(), "/fehlt.html") - before, 1u) << parallel;
  }
}

// The client keeps the user information of an address for the requests
// after it: a page fetched ahead without it is fetched again.
TEST(CrawlParallel, CredentialsOfAnAddressReachTheRequestsAfterIt) {
  ConcurrentSiteServer site(
      Pages{{"/2.html", "<p>zwei</p>"}, {"/3.html", "<p>drei</p>"}, {"/4.html", "<p>vier</p>"}});
  const std::string withUser = "http://anna:geheim@127.0.0.1:" + site.PortText() + "/2.html";
  ConcurrentSiteServer start(
      Pages{{"/1.html", "<a href=\"" + withUser + "\">2</a><a href=\"" + site.Root() +
                            "3.html\">3</a><a href=\"" + site.Root() + "4.html\">4</a>"}});
  site.RequireAuthorization("/3.html");
  site.RequireAuthorization("/4.html");
  RunSetup setup;
  setup.automatic = false;
  setup.answers = {true, true};
  const Outcome sequential = RunCrawl(start.Root() + "1.html", 1, setup);
  EXPECT_EQ(sequential.log.back(), Done(4));
  ExpectSame(RunCrawl(start.Root() + "1.html", 4, setup), sequential, "credentials");
}

// The proxy field is read for every page: pages fetched ahead through the
// old setting are fetched again through the new one.
TEST(CrawlParallel, AProxyTypedDuringTheRunReachesThePagesAfterIt) {
  ConcurrentSiteServer site(
      {{"/1.html", "<a href=2.html>2</a><a href=3.html>3</a><a href=4.html>4</a>"},
       {"/2.html", "<p>zwei</p>"},
       {"/3.html", "<p>drei</p>"},
       {"/4.html", "<p>vier</p>"}});
  const std::string nobody = "127.0.0.1:" + std::to_string(testpeer::UnusedPort());
  RunSetup setup;
  setup.prepare = [&](RecordedCrawl& crawl) {
    crawl.window.onLog = [&crawl, &site, nobody](const std::string& line) {
      if (line == site.Root() + "3.html") crawl.window.proxy = nobody;
    };
  };
  const Outcome sequential = RunCrawl(site.Root() + "1.html", 1, setup);
  EXPECT_EQ(sequential.log.back(), Done(2));
  ExpectSame(RunCrawl(site.Root() + "1.html", 4, setup), sequential, "proxy typed");
}

// A start address without "//" makes its links name no host: each such
// page fails at once, with prefetching as without.
TEST(CrawlParallel, AnAddressWithoutHostFailsTheSameWay) {
  testpeer::SiteServer site(Pages{
      {"/index.html", "<a href=/x.html>x</a><a href=index2.html>2</a><a href=index3.html>3</a>"},
      {"/index2.html", "<p>zwei</p>"}});
  RunSetup setup;
  setup.automatic = false;
  setup.answers = {true};
  const std::string start = "127.0.0.1:" + site.PortText() + "/index.html";
  const Outcome sequential = RunCrawl(start, 1, setup);
  EXPECT_EQ(sequential.log, (Lines{start, "/x.html", "HTTP Fehler: 11001", "Error...",
                                   "index2.html", "HTTP Fehler: 11001", "Error...", "index3.html",
                                   "HTTP Fehler: 11001", "Error...", Done(1)}));
  ExpectSame(RunCrawl(start, 4, setup), sequential, "no host");
  EXPECT_EQ(site.Requested(), (Lines{"/index.html", "/index.html"}));
}

// The delay spaces the starts of all requests: five of them take at least
// four delays.
TEST(CrawlParallel, TheDelaySpacesRequestStarts) {
  ConcurrentSiteServer site(Pages{{"/1.html",
                                   "<a href=2.html>2</a><a href=3.html>3</a><a href=4.html>4</a>"
                                   "<a href=5.html>5</a>"}});
  RunSetup setup;
  setup.prepare = [](RecordedCrawl& crawl) { crawl.start.Options.DelayMs = 150; };
  auto begin = std::chrono::steady_clock::now();
  Outcome outcome = RunCrawl(site.Root() + "1.html", 4, setup);
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(600));
  EXPECT_EQ(outcome.log.back(), Done(1));
  EXPECT_EQ(site.Requested().size(), 5u);
}

// Each request fetched ahead sees the run's own settings: the proxy, and
// the trusted certificates of an https site that the plain site relocates to.
TEST(CrawlParallel, ThroughAProxyAndOverHttpsAsTheSequentialRun) {
  const auto& certs = testsupport::TestCertificates::Shared();
  testsupport::NginxServer web;
  for (const auto& [path, body] : testsite::FixtureSite()) web.AddFile(path, body);
  web.UseTls(certs.Valid().cert, certs.Valid().key);
  web.Start();
  testsupport::TinyProxy proxy;
  proxy.Start();

  RunSetup setup;
  setup.prepare = [&](RecordedCrawl& crawl) {
    crawl.start.Http.SslCAFile = certs.CaFile().string();
  };
  for (const std::string& start : {web.Url("/a/index.html"), web.TlsUrl("/a/index.html")}) {
    const Outcome sequential = RunCrawl(start, 1, setup);
    EXPECT_EQ(sequential.log.back(), Done(7)) << start;
    ExpectSame(RunCrawl(start, 4, setup), sequential, start);
  }
  setup.proxy = proxy.HostPort();
  const Outcome proxied = RunCrawl(web.Url("/a/index.html"), 1, setup);
  EXPECT_EQ(proxied.log.back(), Done(7));
  ExpectSame(RunCrawl(web.Url("/a/index.html"), 4, setup), proxied, "proxy");
}

}  // namespace
