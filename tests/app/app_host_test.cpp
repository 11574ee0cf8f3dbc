// What the host sets up from the command line before any scene runs.
#include <gtest/gtest.h>

#include "app/app_host.h"
#include "content/content.h"
#include "platform/sdk/event_sink.h"

using namespace bailo;

TEST(AppHost, TheAnalyticsAddressOfTheOptionsIsWhereEventsArePosted) {
    for (const std::string url : {"http://127.0.0.1:9/collect", ""}) {
        AppOptions o;
        o.dataDir = ::testing::TempDir() + "/host-analytics";
        o.analyticsUrl = url;
        AppHost host(o, content::install);
        ASSERT_TRUE(host.ok()) << host.error();
        EXPECT_EQ(host.engine().state<sdk::AnalyticsEventSink>().uploadUrl(), url);
    }
}
