// The update check's protocol shared by the update job, change user info and the manual
// download: the credentials body and what a reply means.
#include <gtest/gtest.h>

#include "job/UpdateProtocol.h"

namespace kivra {
namespace {

// CredentialsBody percent-escapes each reserved character as its byte: the & in the serial becomes
// %26, and the = and % in the password become %3D and %25.
TEST(UpdateProtocolTest, BodiesCarryTheEscapedCredentialsAndTheClientVersion) {
    EXPECT_EQ(CredentialsBody(u"12&3", u"p=w%"), u"serial=12%263&pwd=p%3Dw%25");
    EXPECT_EQ(UpdateRequestBody(u"1", u"2", false, false), u"serial=1&pwd=2&clientversion=310");
    // The two flags insert notify=1 and batch=1, in that order, between the credentials and
    // clientversion=310.
    EXPECT_EQ(UpdateRequestBody(u"1", u"2", true, true),
              u"serial=1&pwd=2&notify=1&batch=1&clientversion=310");
}

TEST(UpdateProtocolTest, RepliesAreClassifiedByTheirFirstBytes) {
    // Only the http prefix counts as a client update here. "I" alone is Malformed while "I: ..."
    // is Incorrect, and the file-list reply is built with length 4 so its zero bytes stay in the
    // string.
    const struct {
        std::string reply;
        UpdateReply kind;
    } cases[] = {
        {"Client Update: http://srv/UPDATE", UpdateReply::ClientUpdate},
        {"Client Update: https://srv/UPDATE", UpdateReply::Malformed},
        {"Client", UpdateReply::Malformed},
        {"", UpdateReply::Malformed},
        {"I", UpdateReply::Malformed},
        {"I: no such serial", UpdateReply::Incorrect},
        {std::string("L\0\0\1", 4), UpdateReply::FileList},
        {"P: pending", UpdateReply::Pending},
        {"U: register", UpdateReply::Unregistered},
        {"u1", UpdateReply::Invalid},
        {"Xyz", UpdateReply::Invalid},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyUpdateReply(c.reply), c.kind) << c.reply;
    }
    // The address is whatever follows the "Client Update: " prefix.
    EXPECT_EQ(ClientUpdateAddress("Client Update: http://srv/UPDATE"), "http://srv/UPDATE");
}

}  // namespace
}  // namespace kivra
