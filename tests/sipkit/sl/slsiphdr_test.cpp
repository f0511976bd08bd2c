// Typed headers and the header table.
#include "SLParam.h"
#include "SLSipHdrTable.h"
#include "sl_fixture.h"

namespace {

class SLSipHdrTest : public SLLayerTest {
protected:
  SLGenHdr *hdr(const std::string &line) {
    SLGenHdr *h = nullptr;
    EXPECT_EQ(0, SLGenHdrParse(&h, line.data(), line.size())) << line;
    gens.push_back(h);
    return h;
  }
  std::string text(SLGenHdr *g) {
    gens.push_back(g);
    return g ? encodeToString([&](char *b, size_t *s) { return SLGenHdrEncode(g, b, s); }) : "<none>";
  }
  void TearDown() override {
    for (auto *g : gens) SLGenHdrDestroy(g);
    SLLayerTest::TearDown();
  }
  std::vector<SLGenHdr *> gens;
};

TEST_F(SLSipHdrTest, ViaItemsKeepIpv6HostsPortsAndRport) {
  SLSipHdrVia *via = nullptr;
  ASSERT_EQ(0, SLSipHdrViaParse(&via, hdr("Via: SIP/2.0/UDP [2001:db8::9]:5070;rport;branch=z9hG4bK1;x=y, SIP/2.0/TCP h2")));
  SLSipHdrViaItem *top = SLSipHdrViaGetHeadItem(via);
  EXPECT_STREQ("2001:db8::9", SLSipHdrViaItemGetSentByHost(top));
  EXPECT_EQ(5070, SLSipHdrViaItemGetSentByPort(top));
  ASSERT_NE(nullptr, SLSipHdrViaItemGetRPort(top));
  EXPECT_EQ(-1, *SLSipHdrViaItemGetRPort(top));
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrViaEncode(&g, via));
  EXPECT_EQ("Via: SIP/2.0/UDP [2001:db8::9]:5070;branch=z9hG4bK1;rport\r\nVia: SIP/2.0/TCP h2", text(g));
  SLSipHdrViaDestroy(via);
  for (const char *bad : {"Via: SIP/2.0/UDP h:65536", "Via: SIP/2.0/UDP [::1]:65536", "Via: SIP/2.0/UDP h;ttl=0001",
                          "Via: SIP/2.0/UDP h;ttl=256", "Via: SIP/2.0/UDP h;rport=x", "Via: SIP/2.0 h", "Via: SIP/2.0/UDP"}) {
    via = nullptr;
    EXPECT_EQ(kHdrSyntax, SLSipHdrViaParse(&via, hdr(bad))) << bad;
    EXPECT_EQ(nullptr, via);
  }
}

TEST_F(SLSipHdrTest, ViaSentByComparison) {
  SLSipHdrViaItem *a, *b, *c, *d, *e;
  ASSERT_EQ(0, SLSipHdrViaItemCreate(&a, "SIP", "2.0", "TLS", "Host", 0));
  ASSERT_EQ(0, SLSipHdrViaItemCreate(&b, "SIP", "2.0", "TLS", "host", 5061));
  ASSERT_EQ(0, SLSipHdrViaItemCreate(&c, "SIP", "2.0", "UDP", "host", 0));
  ASSERT_EQ(0, SLSipHdrViaItemCreate(&d, "SIP", "2.0", "UDP", "host", 5060));
  ASSERT_EQ(0, SLSipHdrViaItemCreate(&e, nullptr, nullptr, nullptr, "host", 0));
  EXPECT_TRUE(SLSipHdrViaItemCompareSentBy(a, b));
  EXPECT_TRUE(SLSipHdrViaItemCompareSentBy(c, d));
  EXPECT_FALSE(SLSipHdrViaItemCompareSentBy(a, c));
  EXPECT_FALSE(SLSipHdrViaItemCompareSentBy(e, e));
  for (auto *i : {a, b, c, d, e}) SLSipHdrViaItemDestroy(i);
}

TEST_F(SLSipHdrTest, ContactParametersAndWildcard) {
  SLSipHdrContact *c = nullptr;
  ASSERT_EQ(0, SLSipHdrContactParse(&c, hdr("Contact: \"A\" <sip:a@h>;q=0.5;expires=60;methods=\"INVITE,BYE,FOO\";+sip.x=\"y\", <sip:b@h>")));
  SLSipHdrContactItem *i = SLSipHdrContactGetHeadItem(c);
  EXPECT_STREQ("0.5", SLSipHdrContactItemGetQValue(i));
  ASSERT_NE(nullptr, SLSipHdrContactItemGetDeltaSeconds(i));
  EXPECT_EQ(60u, SLSipHdrDeltaSecondsGetValue(SLSipHdrContactItemGetDeltaSeconds(i)));
  EXPECT_TRUE(SLSipHdrContactItemIsParamExist(i, "methods"));
  EXPECT_TRUE(SLSipHdrContactItemIsParamExist(i, "+sip.x"));
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrContactEncode(&g, c));
  EXPECT_EQ("Contact: \"A\" <sip:a@h>;q=0.5;expires=60;methods=\"INVITE,BYE\";+sip.x=\"y\",<sip:b@h>", text(g));
  SLSipHdrContactDestroy(c);
  ASSERT_EQ(0, SLSipHdrContactParse(&c, hdr("Contact: *")));
  g = nullptr;
  ASSERT_EQ(0, SLSipHdrContactEncode(&g, c));
  EXPECT_EQ("Contact: *", text(g));
  SLSipHdrContactDestroy(c);
  for (const char *q : {"0", "0.5", "1.000", "1.", "0.123"}) {
    c = nullptr;
    EXPECT_EQ(0, SLSipHdrContactParse(&c, hdr(std::string("Contact: <sip:a@h>;q=") + q))) << q;
    SLSipHdrContactDestroy(c);
  }
  for (const char *q : {"1.5", "0.1234", "2", "", "1.001"}) {
    c = nullptr;
    std::string line = std::string("Contact: <sip:a@h>;q") + (*q ? "=" : "") + q;
    EXPECT_EQ(kHdrSyntax, SLSipHdrContactParse(&c, hdr(line))) << line;
  }
}

TEST_F(SLSipHdrTest, CSeqAndMethods) {
  SLSipHdrCSeq *a = nullptr, *b = nullptr;
  ASSERT_EQ(0, SLSipHdrCSeqParse(&a, hdr("CSeq: 4711 FOO")));
  EXPECT_EQ(0, SLSipHdrCSeqGetMethod(a));
  EXPECT_STREQ("FOO", SLSipHdrCSeqGetMethodStr(a));
  ASSERT_EQ(0, SLSipHdrCSeqParse(&b, hdr("CSeq: 4711 foo")));
  EXPECT_FALSE(SLSipHdrCSeqIsEqual(a, b));
  SLSipHdrCSeqDestroy(a);
  SLSipHdrCSeqDestroy(b);
  for (const char *bad : {"CSeq: 1", "CSeq: x1 INVITE", "CSeq: 4294967296 INVITE", "CSeq: 1x INVITE"}) {
    a = nullptr;
    EXPECT_EQ(kHdrSyntax, SLSipHdrCSeqParse(&a, hdr(bad))) << bad;
  }
  EXPECT_EQ(0, SLSipHdrGetMethod("invite"));
  EXPECT_EQ(SL_METHOD_PUBLISH, SLSipHdrGetMethod("PUBLISH"));
  EXPECT_EQ(nullptr, SLSipHdrGetMethodStr(18));
  EXPECT_EQ(kHdrInvalid, SLSipHdrCSeqCreate(&a, 1, 0, nullptr));
}

TEST_F(SLSipHdrTest, FromTagsAndDisplayNames) {
  SLSipHdrFrom *f = nullptr, *g = nullptr;
  ASSERT_EQ(0, SLSipHdrFromParseHdr(&f, hdr("From: \"Alice A\" <sip:a@h>;tag=AbC;x=1"), "From"));
  ASSERT_EQ(0, SLSipHdrFromParseHdr(&g, hdr("From: \"alice a\" <sip:a@H>;tag=abc"), "From"));
  EXPECT_STREQ("\"Alice A\"", SLSipHdrFromGetDisplayName(f));
  EXPECT_TRUE(SLSipHdrFromIsEqualTag(f, g));
  EXPECT_FALSE(SLSipHdrFromIsEqualDisplayName(f, g));
  EXPECT_TRUE(SLSipHdrFromIsEqualUri(f, g));
  SLGenHdr *out = nullptr;
  ASSERT_EQ(0, SLSipHdrFromEncodeHdr(&out, f, "To"));
  EXPECT_EQ("To: \"Alice A\" <sip:a@h>;tag=AbC", text(out));
  SLSipHdrFromDestroy(f);
  SLSipHdrFromDestroy(g);
  f = nullptr;
  EXPECT_EQ(0, SLSipHdrFromParseHdr(&f, hdr("From: <sip:a@h>;tag=" + std::string(256, 't')), "From"));
  SLSipHdrFromDestroy(f);
  f = nullptr;
  EXPECT_EQ(kHdrSyntax, SLSipHdrFromParseHdr(&f, hdr("From: <sip:a@h>;tag=" + std::string(257, 't')), "From"));
  EXPECT_EQ(kHdrInvalid, SLSipHdrFromParseHdr(&f, hdr("To: <sip:a@h>"), "From"));
}

TEST_F(SLSipHdrTest, AuthenticationHeaders) {
  SLSipHdrAuth *a = nullptr;
  ASSERT_EQ(0, SLSipHdrAuthParse(&a, hdr("WWW-Authenticate: Digest realm=\"atlanta.example.com\", qop=\"auth\", nonce=\"ea9c8e88\", stale=FALSE, algorithm=MD5"),
                                 "WWW-Authenticate", SL_AUTH_KIND_CHALLENGE));
  SLSipHdrAuthItem *i = SLSipHdrAuthGetHeadItem(a);
  EXPECT_STREQ("Digest", SLSipHdrAuthItemGetAuthScheme(i));
  EXPECT_STREQ("\"atlanta.example.com\"", SLSipHdrAuthItemGetParamValue(i, "realm")) << "kept in wire form";
  EXPECT_EQ(0, SLSipHdrAuthItemGetStale(i));
  EXPECT_EQ(0, SLSipHdrAuthItemSetNC(i, 10));
  EXPECT_EQ(10u, SLSipHdrAuthItemGetNC(i));
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrAuthEncode(&g, a, "WWW-Authenticate"));
  EXPECT_EQ("WWW-Authenticate: Digest realm=\"atlanta.example.com\",qop=\"auth\",nonce=\"ea9c8e88\",stale=FALSE,algorithm=MD5,nc=0000000a",
            text(g));
  SLSipHdrAuthDestroy(a);
  a = nullptr;
  ASSERT_EQ(0, SLSipHdrAuthParse(&a, hdr("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="), "Authorization",
                                 SL_AUTH_KIND_CREDENTIALS));
  SLParamList *ps = SLSipHdrAuthItemGetParamList(SLSipHdrAuthGetHeadItem(a));
  ASSERT_NE(nullptr, ps->head);
  EXPECT_STREQ("QWxhZGRpbjpvcGVuIHNlc2FtZQ==", ps->head->name);
  g = nullptr;
  ASSERT_EQ(0, SLSipHdrAuthEncode(&g, a, "Authorization"));
  EXPECT_EQ("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", text(g));
  SLSipHdrAuthDestroy(a);
}

TEST_F(SLSipHdrTest, DialogIdentifiers) {
  SLSipHdrReplaces *r = nullptr;
  ASSERT_EQ(0, SLSipHdrReplacesParse(&r, hdr("Replaces: 98732@sip.example.com;from-tag=r33th4x0r;to-tag=ff87ff;early-only")));
  EXPECT_STREQ("98732", SLSipHdrCallIdGetLocalId(SLSipHdrReplacesGetCallId(r)));
  EXPECT_STREQ("ff87ff", SLSipHdrReplacesGetToTag(r));
  EXPECT_TRUE(SLSipHdrReplacesIsParamExist(r, "early-only"));
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrReplacesEncode(&g, r));
  EXPECT_EQ("Replaces: 98732@sip.example.com;early-only;to-tag=ff87ff;from-tag=r33th4x0r", text(g));
  SLSipHdrReplacesDestroy(r);
  r = nullptr;
  EXPECT_EQ(kHdrSyntax, SLSipHdrReplacesParse(&r, hdr("Replaces: 1@h;to-tag=a")));
  SLSipHdrCallId *cid = nullptr;
  ASSERT_EQ(0, SLSipHdrCallIdCreate(&cid, "x", nullptr));
  g = nullptr;
  ASSERT_EQ(0, SLSipHdrReplacesEncodeParts(&g, cid, nullptr, "", nullptr));
  EXPECT_EQ("Replaces: x;to-tag=0;from-tag=0", text(g));
  SLSipHdrCallIdDestroy(cid);
}

TEST_F(SLSipHdrTest, SmallFamilies) {
  SLSipHdrSessionExpires *se = nullptr;
  ASSERT_EQ(0, SLSipHdrSessionExpiresParse(&se, hdr("x: 1800;refresher=uac;other=1")));
  EXPECT_EQ(1800, SLSipHdrSessionExpiresGetDeltaSeconds(se));
  EXPECT_STREQ("uac", SLSipHdrSessionExpiresGetRefresher(se));
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrSessionExpiresEncode(&g, se));
  EXPECT_EQ("Session-Expires: 1800;refresher=uac", text(g));
  SLSipHdrSessionExpiresDestroy(se);
  SLSipHdrRAck *rack = nullptr;
  ASSERT_EQ(0, SLSipHdrRAckParse(&rack, hdr("RAck: 776656 1 INVITE")));
  EXPECT_EQ(776656u, SLSipHdrRAckGetResNo(rack));
  SLSipHdrRAckDestroy(rack);
  SLSipHdrEvent *rs = nullptr;
  ASSERT_EQ(0, SLSipHdrReferSubParse(&rs, hdr("Refer-Sub: FALSE")));
  EXPECT_EQ(0, SLSipHdrReferSubGetValue(rs));
  SLSipHdrEventDestroy(rs);
  rs = nullptr;
  EXPECT_EQ(kHdrSyntax, SLSipHdrReferSubParse(&rs, hdr("Refer-Sub: maybe")));
  SLSipHdrRetryAfter *ra = nullptr;
  ASSERT_EQ(0, SLSipHdrRetryAfterParse(&ra, hdr("Retry-After: 18000 (in a meeting);duration=3600;x=1")));
  g = nullptr;
  ASSERT_EQ(0, SLSipHdrRetryAfterEncode(&g, ra));
  EXPECT_EQ("Retry-After: 18000(in a meeting);x=1;duration=3600", text(g));
  SLSipHdrRetryAfterDestroy(ra);
  SLSipHdrTimestamp *ts = nullptr;
  ASSERT_EQ(0, SLSipHdrTimestampParse(&ts, hdr("Timestamp: 54.2  0.5")));
  EXPECT_STREQ("0.5", SLSipHdrTimestampGetDelay(ts));
  SLSipHdrTimestampDestroy(ts);
}

TEST_F(SLSipHdrTest, AddressListsReverseIntoARouteSet) {
  SLSipHdrGenericId *rr = nullptr;
  ASSERT_EQ(0, SLSipHdrGenericIdParse(&rr, hdr("Record-Route: <sip:p1;lr>, <sip:p2;lr>;x=\"q\""), "Record-Route"));
  SLSipHdrGenericIdItem *rev = nullptr;
  ASSERT_EQ(0, SLSipHdrGenericIdItemCloneReverse(&rev, SLSipHdrGenericIdGetHeadItem(rr)));
  SLSipHdrGenericId *route = nullptr;
  ASSERT_EQ(0, SLSipHdrGenericIdCreate(&route));
  SLSipHdrGenericIdAddItem(route, rev);
  SLGenHdr *g = nullptr;
  ASSERT_EQ(0, SLSipHdrGenericIdEncode(&g, route, "Route"));
  EXPECT_EQ("Route: <sip:p2;lr>;x=\"q\",<sip:p1;lr>", text(g));
  SLSipHdrGenericIdDestroy(rr);
  SLSipHdrGenericIdDestroy(route);
}

class SLSipHdrTableTest : public SLSipHdrTest {
protected:
  SLGenHdrList *list(const std::string &block) {
    SLGenHdrList *l = nullptr;
    EXPECT_EQ(0, SLGenHdrListCreate(&l));
    EXPECT_EQ(0, SLGenHdrListParse(l, block.data(), block.size()));
    lists.push_back(l);
    return l;
  }
  void TearDown() override {
    SLSipHdrTableClear(&table);
    for (auto *l : lists) SLGenHdrListDestroy(l);
    SLSipHdrTest::TearDown();
  }
  SLSipHdrTable table{};
  std::vector<SLGenHdrList *> lists;
};

TEST_F(SLSipHdrTableTest, ParsesCompactAndLongFormsIntoTheSameSlots) {
  ASSERT_EQ(0, SLSipHdrTableParse(&table, list("f: <sip:a@h>;tag=1\r\nt: <sip:b@h>\r\ni: x@y\r\nk: 100rel\r\nSupported: timer\r\n"
                                                 "Request-Disposition: proxy\r\nP-Access-Network-Info: 3GPP-UTRAN-TDD; utran-cell-id-3gpp=23456789ABCDE\r\n")));
  EXPECT_STREQ("1", SLSipHdrFromGetTag(table.From));
  EXPECT_STREQ("x", SLSipHdrCallIdGetLocalId(table.CallId));
  SLSipHdrOptTag *t = SLSipHdrOptTagListGetHeadOptTag(table.Supported);
  ASSERT_NE(nullptr, t);
  EXPECT_STREQ("100rel", SLSipHdrOptTagGetValue(t));
  EXPECT_STREQ("timer", SLSipHdrOptTagGetValue(SLSipHdrOptTagGetNext(t)));
  EXPECT_NE(nullptr, table.RequestDisposition);
  EXPECT_STREQ("3GPP-UTRAN-TDD", SLSipHdrPAccessNetworkInfoGetAccessType(table.PAccessNetworkInfo));
}

TEST_F(SLSipHdrTableTest, EmptyHeadersAndFailures) {
  ASSERT_EQ(0, SLSipHdrTableParse(&table, list("From:\r\nSupported:\r\n")));
  EXPECT_EQ(nullptr, table.From);
  ASSERT_NE(nullptr, table.Supported);
  EXPECT_EQ(nullptr, SLSipHdrOptTagListGetHeadOptTag(table.Supported));
  EXPECT_EQ(kHdrInvalid, SLSipHdrTableParse(&table, list("P-Access-Network-Info:\r\n")));
  EXPECT_EQ(kHdrSyntax, SLSipHdrTableParse(&table, list("From: <sip:a@h>\r\nCSeq: abc\r\n")));
  EXPECT_EQ(nullptr, table.From) << "a failing slot clears the whole table";
}

TEST_F(SLSipHdrTableTest, EncodingOrderAndWireHeadersWin) {
  ASSERT_EQ(0, SLSipHdrTableParse(&table, list("Via: SIP/2.0/UDP a\r\nMax-Breadth: 60\r\nFrom: <sip:a@h>\r\n"
                                                 "Content-Type: text/plain\r\nCSeq: 1 MESSAGE\r\nAccept: text/plain\r\n")));
  SLGenHdrList *out = list("Via: SIP/2.0/TCP kept\r\nUser-Agent: u\r\n");
  ASSERT_EQ(0, SLSipHdrTableEncode(&table, out));
  EXPECT_EQ("Max-Breadth: 60\r\nFrom: <sip:a@h>\r\nCSeq: 1 MESSAGE\r\nVia: SIP/2.0/TCP kept\r\nUser-Agent: u\r\n"
            "Accept: text/plain\r\nContent-Type: text/plain\r\n",
            encodeToString([&](char *b, size_t *s) { return SLGenHdrListEncode(out, b, s); }));
  SLSipHdrTable copy{};
  ASSERT_EQ(0, SLSipHdrTableCopy(&copy, &table));
  EXPECT_EQ(60u, SLSipHdrMaxBreadthGetDigit(copy.MaxBreadth));
  SLSipHdrTableClear(&copy);
}

}  // namespace
