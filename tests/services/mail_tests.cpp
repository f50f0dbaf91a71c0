// Util.SendEmail against a local SMTP server with STARTTLS and a certificate made for the test, trusted
// through the CA-file setting with certificate checks on; CheckEmail's neighbour, the address rule.
#include "services/settings.h"
#include "services/util_services.h"
#include "tests/services/services_fixture.h"
#include "tests/services/smtp_server.h"

namespace rh::testing {
namespace {

using services::UtilServices;

const std::string kUser = "sender@example.com";
const std::string kPassword = "s3cret-Pa55";
const std::string kTo = "boss@example.org";

// Each test starts its own SmtpServer, points the settings at it with useServer, sends, then reads
// from server.seen() how far the client got. The log inherited from the base fixture shows what
// was reported.
class MailTest : public ServicesTest {
protected:
    void SetUp() override {
        ServicesTest::SetUp();
        std::filesystem::create_directories(dataDir);
        caFile = (dataDir / "ca.pem").string();
        // The server presents this same certificate, so a client given the file as its CA file
        // accepts the connection.
        cert.writePem(caFile);
    }
    void TearDown() override {
        // The settings outlive the fixture, so without this the next test would inherit the local
        // host, port and CA file.
        services::configure(saved);
        ServicesTest::TearDown();
    }
    void useServer(const SmtpServer& server, const std::string& ca) {
        // Starts from the saved settings on each call, so a second call in one test carries
        // nothing over from the first. The short timeouts bound the wait if the server stops
        // answering.
        services::Settings s = saved;
        s.smtpHost = "127.0.0.1";
        s.smtpPort = server.port();
        s.smtpCaFile = ca;
        s.smtpConnectTimeoutSeconds = 5;
        s.smtpTimeoutSeconds = 10;
        services::configure(s);
    }
    bool send(const std::string& password, const std::string& subject = "Log 1", const std::string& body = "hello") {
        return UtilServices::SendEmail(kUser, password, kTo, body, subject);
    }
    // Joins the log lines that begin with "error: ", one per line; an empty result means no error
    // was logged.
    std::string errors() const {
        std::string all;
        for (const auto& l : log) {
            if (l.rfind("error: ", 0) == 0) all += l + "\n";
        }
        return all;
    }
    void expectNoSecretsLogged() {
        // Looks through the whole log, not just the errors. The rejected password "wrong-" +
        // kPassword contains kPassword, so a logged copy of either one is caught.
        for (const auto& l : log) {
            EXPECT_EQ(l.find(kPassword), std::string::npos) << l;
            EXPECT_EQ(l.find(kUser), std::string::npos) << l;
            EXPECT_EQ(l.find(kTo), std::string::npos) << l;
        }
    }

    TestCertificate cert;
    std::string caFile;
    // Initialised when the fixture is constructed, before useServer can change the settings.
    services::Settings saved = services::settings();
};

TEST_F(MailTest, AcceptedOverTlsWithTheMessageAsWritten) {
    SmtpServer server(cert, kUser, kPassword);
    useServer(server, caFile);
    std::string body = "line one\n.\nline \xe4\xb8\xad three";
    EXPECT_TRUE(eval<bool>("CS.Util.SendEmail('" + kUser + "', '" + kPassword + "', '" + kTo +
                           "', 'line one\\n.\\nline \\u{4e2d} three', 'Crash \\u{4e2d}')"));
    auto seen = server.seen();
    EXPECT_TRUE(seen.tls);
    EXPECT_TRUE(seen.authed);
    EXPECT_EQ(seen.from, "<" + kUser + ">");
    EXPECT_EQ(seen.to, "<" + kTo + ">");
    EXPECT_NE(seen.data.find("From: <" + kUser + ">\n"), std::string::npos) << seen.data;
    EXPECT_NE(seen.data.find("To: <" + kTo + ">\n"), std::string::npos);
    // The subject "Crash " plus U+4E2D is 6 + 3 = 9 bytes, which gives 12 base64 characters and no
    // padding.
    EXPECT_NE(seen.data.find("Subject: =?UTF-8?B?Q3Jhc2gg5Lit?=\n"), std::string::npos) << seen.data;
    // The body travels in base64: decoded it is the text given.
    std::string b64 = seen.data.substr(seen.data.find("\n\n") + 2);
    // The encoded body is broken into lines; the newlines are taken out so that the decoder gets
    // one unbroken block.
    std::string joined;
    for (char ch : b64) {
        if (ch != '\n') joined += ch;
    }
    std::string decoded(joined.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(joined.data()), static_cast<int>(joined.size()));
    ASSERT_GT(n, 0);
    // EVP_DecodeBlock counts padding as decoded zero bytes, so the length must be reduced by the
    // number of trailing '=' signs. Here 25 body bytes become 36 characters, n is 27 and pad is 2,
    // which leaves 25.
    size_t pad = joined.size() - joined.find_last_not_of('=') - 1;
    EXPECT_EQ(decoded.substr(0, static_cast<size_t>(n) - pad), body);
    EXPECT_EQ(errors(), "");
}

TEST_F(MailTest, FailuresReturnFalseAndLogWithoutAddressesOrPassword) {
    const std::string prefix = "error: [邮件发送失败：[From:*** To: *** smtp:127.0.0.1] Error:";
    {
        SmtpServer server(cert, kUser, kPassword);
        useServer(server, caFile);
        EXPECT_FALSE(send("wrong-" + kPassword));
        EXPECT_TRUE(server.seen().authAttempted);
        EXPECT_FALSE(server.seen().authed);
    }
    {
        SmtpServer server(cert, kUser, kPassword, SmtpServer::Mode::Close);
        useServer(server, caFile);
        EXPECT_FALSE(send(kPassword));
        // A single connection shows that the client does not try again after the server hangs up.
        EXPECT_EQ(server.seen().connections, 1);
    }
    std::string e = errors();
    size_t count = 0;
    // Counts the prefix wherever it occurs; moving on by one character keeps find from returning
    // the same match again. Two failed sends must give two messages.
    for (size_t at = e.find(prefix); at != std::string::npos; at = e.find(prefix, at + 1)) ++count;
    EXPECT_EQ(count, 2u) << e;
    expectNoSecretsLogged();
}

// The password never travels in the clear: without STARTTLS, or with a certificate nobody vouches for, the
// client stops before it authenticates.
TEST_F(MailTest, TlsIsRequiredAndTheCertificateChecked) {
    {
        SmtpServer server(cert, kUser, kPassword, SmtpServer::Mode::NoStartTls);
        useServer(server, caFile);
        EXPECT_FALSE(send(kPassword));
        EXPECT_FALSE(server.seen().authAttempted);
    }
    {
        // An unrelated certificate as the CA file: the server's own is then signed by nobody the
        // client knows.
        TestCertificate other;
        std::string otherCa = (dataDir / "other.pem").string();
        other.writePem(otherCa);
        SmtpServer server(cert, kUser, kPassword);
        useServer(server, otherCa);
        EXPECT_FALSE(send(kPassword));
        // The client did reach the server, so the failure comes from the TLS step and not from a
        // refused connection.
        EXPECT_EQ(server.seen().connections, 1);
        EXPECT_FALSE(server.seen().authAttempted);
    }
    expectNoSecretsLogged();
}

TEST_F(MailTest, HeaderInjectionAndBadAddressesRaiseBeforeAnythingIsSent) {
    SmtpServer server(cert, kUser, kPassword);
    useServer(server, caFile);
    // The doubled backslashes leave the escapes for Lua to turn into real CR and LF characters. An
    // address with a line break is reported as such rather than as a bad address, and a lone CR is
    // enough.
    expectOutcomes(lua(),
                   {
                       {"CS.Util.SendEmail('a@b.c', 'p', 'x@y.z', 'body', 'Hi\\r\\nBcc: all@y.z')", "line break"},
                       {"CS.Util.SendEmail('a@b.c\\nBcc: q@r.s', 'p', 'x@y.z', 'body', 's')", "line break"},
                       {"CS.Util.SendEmail('a@b.c', 'p', 'x@y.z\\r', 'body', 's')", "line break"},
                       {"CS.Util.SendEmail('not an address', 'p', 'x@y.z', 'body', 's')", "not a mail address"},
                       {"CS.Util.SendEmail('a@b.c', 'p', 'x@', 'body', 's')", "not a mail address"},
                   });
    EXPECT_EQ(server.seen().connections, 0);
}

// Dots may not lead the local part or stand side by side on either side of the @. A domain needs
// no dot, and an address literal in square brackets is accepted.
TEST(MailAddress, Rule) {
    struct Case {
        const char* address;
        bool ok;
    } cases[] = {
        {"a@b.c", true},         {"first.last+tag@mail.example.com", true},
        {"a@[127.0.0.1]", true}, {"a@localhost", true},
        {"@b.c", false},         {"a@", false},
        {"a b@c.d", false},      {"a..b@c.d", false},
        {".a@c.d", false},       {"a@-b.c", false},
        {"a@b..c", false},       {"a<b@c.d", false},
        {"a@b.c>", false},       {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(UtilServices::isMailAddress(c.address), c.ok) << c.address;
    // The explicit length of 7 keeps the NUL inside the string. Built from the bare literal it
    // would end at "a" and be refused merely for having no @.
    EXPECT_FALSE(UtilServices::isMailAddress(std::string("a\0b@c.d", 7)));  // NUL is no address character
}

}  // namespace
}  // namespace rh::testing
